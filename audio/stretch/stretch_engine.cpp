// Phase-vocoder time stretch and pitch shift.
#include "audio/stretch/stretch_engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Keeps the divisions by energies finite: with both terms 0 the quotient comes out 0 instead of
// NaN. It is also the squared length below which a summed phase vector counts as having no
// direction.
constexpr float kTiny = 1e-15f;
constexpr double kTwoPi = 6.283185307179586476925286766559;

// std::random_device may throw when the system offers no source of entropy. The fixed fallback
// keeps the constructor from failing for that reason.
uint32_t OperatingSystemSeed() {
    try {
        std::random_device device;
        return device();
    } catch (...) {
        return 5489u;  // the generator's own default
    }
}

}  // namespace

// Numbers are drawn only at stretch factors above 2 (DrawTimeFactor), so below that the seed has
// no influence on the output.
StretchEngine::StretchEngine() : random_(OperatingSystemSeed()) {}

void StretchEngine::ResetBlockState() {
    // The largest size_t is at least any interval, so the next output sample starts a new block at
    // once instead of waiting for the rest of an interval.
    samplesSinceLast_ = SIZE_MAX;
    // With both counts equal, no step of an abandoned block is left to run.
    blockSteps_ = stepsDone_ = 0;
    newSpectrum_ = reanalysePrevious_ = mappedFrequencies_ = false;
    timeFactor_ = 0.0f;
}

void StretchEngine::ZeroBands() { std::fill(bands_.begin(), bands_.end(), Band{}); }

// Every buffer gets its size here, and the later code relies on those sizes: Process copies ring
// contents into the saved states in place, and indexes the band and prediction arrays as channel *
// bins + bin.
void StretchEngine::Configure(int channels, int blockSamples, int intervalSamples, bool splitComputation) {
    split_ = splitComputation;
    channels_ = size_t(std::max(channels, 0));
    block_ = size_t(std::max(blockSamples, 0));
    // An interval of at least 1 keeps the divisions by it below, and in Process, defined.
    interval_ = size_t(std::max(intervalSamples, 1));
    stft_.Configure(channels_, channels_, block_, interval_ + 1);
    stft_.SetInterval(interval_);
    stft_.Reset(0.1f);
    // Copying the whole states gives the snapshots rings of the same size as the live ones. Reset
    // and Process then copy element by element, which needs equal sizes and allocates nothing.
    savedInput_ = stft_.Input();
    savedOutput_ = stft_.Output();
    fftSize_ = stft_.FftSize();
    bins_ = stft_.Bins();
    // Both ratios are meant in real arithmetic (6144 / 1323 gives 5).
    const double binsPerInterval = double(fftSize_) / double(interval_);
    longStep_ = size_t(std::lround(binsPerInterval));
    // For 6144 / 1323 this is 1 / (1 + 4.644 * 0.5), about 0.30. More bins per interval give a
    // smaller coefficient and so a wider smoothing.
    smoothingCoefficient_ = float(1.0 / (1.0 + binsPerInterval * 0.5));
    bands_.assign(channels_ * bins_, Band{});
    predictions_.assign(channels_ * bins_, Prediction{});
    energy_.assign(bins_, 0.0f);
    smoothedEnergy_.assign(bins_, 0.0f);
    map_.assign(bins_, MapPoint{});
    peaks_.clear();
    // Two runs of peak bins have at least one other bin between them, so there are at most half as
    // many runs as bins, rounded up. FindPeaks can therefore fill this list without allocating.
    peaks_.reserve(bins_ / 2 + 1);
    ResetBlockState();
    // One before the first sample, so a first block that ends at input index 0 still sees an
    // interval of 1 and counts as having a new spectrum.
    previousInputOffset_ = -1;
    silenceCounter_ = 0;
    passingThrough_ = false;
}

void StretchEngine::SetTransposeSemitones(float semitones, float tonalityLimit) {
    // Twelve semitones double the frequency. At 0 semitones the power is exactly 1, which lets
    // Process leave out the whole peak mapping.
    const double multiplier = std::pow(2.0, double(semitones) / 12.0);
    frequencyMultiplier_ = float(multiplier);
    // Dividing by the root centres the limit between input and output: with 0.2 and a multiplier
    // of 2 the input edge is 0.141 and its output edge 0.283. Without a limit, 1.0 lies above
    // every bin's frequency, so all partials are scaled.
    tonalityLimit_ = tonalityLimit > 0.0f ? float(double(tonalityLimit) / std::sqrt(multiplier)) : 1.0f;
}

// Keeps the sizes and the transposition. The old prediction energies may stay, because Predict
// multiplies by the band outputs, which are zeroed here.
void StretchEngine::Reset() {
    stft_.Reset(0.1f);
    savedInput_.position = stft_.Input().position;
    std::copy(stft_.Input().ring.begin(), stft_.Input().ring.end(), savedInput_.ring.begin());
    savedOutput_.position = stft_.Output().position;
    std::copy(stft_.Output().ring.begin(), stft_.Output().ring.end(), savedOutput_.ring.begin());
    std::copy(stft_.Output().products.begin(), stft_.Output().products.end(), savedOutput_.products.begin());
    previousInputOffset_ = -1;
    ZeroBands();
    ResetBlockState();
    silenceCounter_ = 0;
    passingThrough_ = false;
}

int StretchEngine::InputLatency() const { return int(stft_.BlockSamples() - stft_.AnalysisOffset()); }

// With split computation the reads come from the state saved before the current block, hence one
// interval more.
int StretchEngine::OutputLatency() const { return int(stft_.SynthesisLatency() + (split_ ? interval_ : 0)); }

// toIndex counts from the start of this Process call's input, and copiedIndex_ remembers how far
// earlier copies got, so no sample is written twice.
void StretchEngine::CopyInput(const float* const* inputs, int toIndex) {
    const int count = toIndex - copiedIndex_;
    if (count <= 0) return;
    // The two analyses of a block reach back one block plus one interval at most, so older samples
    // can be dropped. With block 4096, interval 1024 and 8000 new samples, the first 2880 are
    // skipped and 5120 written.
    const int take = std::min(count, int(interval_ + block_));
    const int from = toIndex - take;
    for (size_t c = 0; c < channels_; ++c) stft_.WriteInput(c, 0, size_t(take), inputs[c] + from);
    stft_.AdvanceInput(size_t(take));
    copiedIndex_ = toIndex;
}

// Walks through the output one frame at a time. Each time an interval has passed it fixes where
// the next block's input ends and plans the block's steps; those then run at once, or spread over
// the interval, while finished samples are read out. Input left after the last block is stored at
// the end, so a call always takes in all it was given.
void StretchEngine::Process(const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) {
    if (channels_ == 0 || block_ == 0) return;
    const int in = std::max(inputSamples, 0), out = std::max(outputSamples, 0);
    copiedIndex_ = 0;

    double energy = 0.0;
    for (size_t c = 0; c < channels_; ++c)
        for (int i = 0; i < in; ++i) energy += double(inputs[c][i]) * double(inputs[c][i]);
    // The sum runs over all channels, so one sounding channel is enough to keep the processing
    // going. A call without input counts as silent too.
    if (energy < 1e-15) {
        // Processing goes on through two blocks' worth of silent input frames, so that sound still
        // held in the buffers can play out before the shortcut takes over.
        if (silenceCounter_ >= 2 * block_) {
            // The state is cleared once per silent stretch. Sound that follows then starts a block
            // on its first output sample and takes up no old phases.
            if (firstSilence_) {
                firstSilence_ = false;
                ResetBlockState();
                ZeroBands();
            }
            passingThrough_ = true;
            // The near-silent input is repeated or cut to fill the requested length, since the two
            // counts may differ.
            for (size_t c = 0; c < channels_; ++c)
                for (int i = 0; i < out; ++i) outputs[c][i] = in > 0 ? inputs[c][i % in] : 0.0f;
            CopyInput(inputs, in);
            return;
        }
        silenceCounter_ += size_t(in);
    } else {
        silenceCounter_ = 0;
        firstSilence_ = true;
    }
    passingThrough_ = false;

    const size_t h = interval_;
    for (int i = 0; i < out; ++i) {
        if (samplesSinceLast_ >= h) {
            samplesSinceLast_ = 0;
            blockSteps_ = 0;
            stepsDone_ = 0;
            // Where this block's input ends, rounded half up, in integers:
            // a float index would be off by one above 2^24.
            const int g = int((2 * int64_t(i) * in + out) / (2 * int64_t(out)));
            // The distance to the previous block's input end, which may lie in an earlier call. If
            // that block ended at 900 of 1000 samples, the offset was carried over as -100, and an
            // end at 180 now gives 280.
            const int inputInterval = g - previousInputOffset_;
            previousInputOffset_ = g;
            lastInputInterval_ = inputInterval;
            CopyInput(inputs, g);

            // The steps may run during later calls, after more input has arrived. The snapshot
            // lets all of them analyse the input as it stood when the block began.
            savedInput_.position = stft_.Input().position;
            std::copy(stft_.Input().ring.begin(), stft_.Input().ring.end(), savedInput_.ring.begin());
            // Reading continues from this copy, while the live output moves one interval on to
            // receive the new block. Half-added samples are thus never read.
            if (split_) {
                savedOutput_.position = stft_.Output().position;
                std::copy(stft_.Output().ring.begin(), stft_.Output().ring.end(), savedOutput_.ring.begin());
                std::copy(stft_.Output().products.begin(), stft_.Output().products.end(),
                          savedOutput_.products.begin());
                stft_.MoveOutput(h);
            }
            // At very slow tempos two blocks can end at the same input sample; the block then
            // reuses the spectrum it already has.
            newSpectrum_ = inputInterval > 0;
            mappedFrequencies_ = frequencyMultiplier_ != 1.0f;
            reanalysePrevious_ = false;
            const int ch = int(channels_);
            if (newSpectrum_) {
                // The phase advance must be measured over one output interval. If the input moved
                // by a clearly different amount, the last block's spectrum is not that far back,
                // so the spectrum one interval earlier is computed afresh.
                reanalysePrevious_ = std::abs(inputInterval - int(h)) > 1;
                blockSteps_ += ch + 1;
                if (reanalysePrevious_) blockSteps_ += ch + 1;
            }
            // Above 1 means slower: an interval of 1024 over 512 input samples gives 2.
            timeFactor_ = float(h) / float(std::max(1, inputInterval));
            // These counts must match the way RunBlockStep and ProcessSpectrum divide the step
            // number. A stereo block with new input, reanalysis and transposition has 3 + 3 + 18 +
            // 3 = 27 steps.
            spectralSteps_ = (newSpectrum_ ? ch + 1 : 0) + (mappedFrequencies_ ? 4 : 0) + 1 + ch + 8;
            blockSteps_ += spectralSteps_ + ch + 1;
        }
        int stepsToDo = blockSteps_;
        if (split_) {
            // The extra 0.999 makes sure that rounding down still reaches the full count on the
            // interval's last sample. With 10 steps and an interval of 4, the totals after each
            // sample are 2, 5, 8 and 10.
            const float share = float(samplesSinceLast_ + 1) / float(h) * (float(blockSteps_) + 0.999f);
            stepsToDo = std::min(blockSteps_, int(std::floor(share)));
        }
        while (stepsDone_ < stepsToDo) RunBlockStep(stepsDone_++);
        ++samplesSinceLast_;

        // With split computation the reads run one interval behind the
        // block being computed, from the saved output state.
        if (split_) {
            std::swap(savedOutput_, stft_.Output());
        }
        for (size_t c = 0; c < channels_; ++c) stft_.ReadOutput(c, 0, 1, &outputs[c][i]);
        stft_.MoveOutput(1);
        if (split_) {
            std::swap(savedOutput_, stft_.Output());
        }
    }
    // Stores the input behind the last block's end, for later blocks to analyse.
    CopyInput(inputs, in);
    // Moves the offset into the next call's coordinates, where index 0 is the sample after this
    // input.
    previousInputOffset_ -= in;
}

// Runs one numbered step by subtracting the length of each phase in turn: earlier spectrum,
// current spectrum, spectral processing, synthesis. The flags set at the block's start must stay
// unchanged until its last step, or the numbers would mean something else.
void StretchEngine::RunBlockStep(int step) {
    const int ch = int(channels_);
    int k = step;
    if (newSpectrum_ && reanalysePrevious_) {
        if (k < ch) {
            // The snapshot is swapped in only for the analysis and swapped back at once, so new
            // input keeps going into the live state.
            std::swap(savedInput_, stft_.Input());
            stft_.Analyse(size_t(k), interval_);
            std::swap(savedInput_, stft_.Input());
            return;
        }
        // Both analyses leave their result in the same spectrum buffers, so the earlier one has to
        // be put away before the current one overwrites it.
        if (k == ch) {
            for (size_t c = 0; c < channels_; ++c) {
                const std::complex<float>* s = stft_.Spectrum(c);
                for (size_t b = 0; b < bins_; ++b) BandAt(c, b).prevInput = s[b];
            }
            return;
        }
        k -= ch + 1;
    }
    if (newSpectrum_) {
        if (k < ch) {
            std::swap(savedInput_, stft_.Input());
            stft_.Analyse(size_t(k), 0);
            std::swap(savedInput_, stft_.Input());
            return;
        }
        if (k == ch) {
            for (size_t c = 0; c < channels_; ++c) {
                const std::complex<float>* s = stft_.Spectrum(c);
                for (size_t b = 0; b < bins_; ++b) BandAt(c, b).input = s[b];
            }
            return;
        }
        k -= ch + 1;
    }
    if (k < spectralSteps_) {
        ProcessSpectrum(k);
        return;
    }
    k -= spectralSteps_;
    if (k == 0) {
        for (size_t c = 0; c < channels_; ++c) {
            std::complex<float>* s = stft_.Spectrum(c);
            for (size_t b = 0; b < bins_; ++b) s[b] = BandAt(c, b).output;
        }
        return;
    }
    k -= 1;
    if (k < ch) stft_.Synthesise(size_t(k));
}

// The order matters: Predict needs the energies and the map, and AssignPhases needs the
// predictions of all channels, because it compares them bin by bin.
void StretchEngine::ProcessSpectrum(int step) {
    const int ch = int(channels_);
    int k = step;
    if (newSpectrum_) {
        if (k < ch) {
            TimeAdvance(size_t(k));
            return;
        }
        k -= ch;
    }
    if (mappedFrequencies_) {
        if (k < 4) {
            if (k == 0) SmoothEnergyStart();
            else if (k < 3) SmoothEnergyPass();
            else FindPeaks();
            return;
        }
        k -= 4;
    }
    if (k == 0) {
        if (mappedFrequencies_) {
            UpdateOutputMap();
        } else {
            // Predict interpolates these energies. With a transposition SmoothEnergyStart has
            // already set them.
            for (Band& b : bands_) b.inputEnergy = std::norm(b.input);
            IdentityMap();
        }
        return;
    }
    k -= 1;
    if (k < ch) {
        Predict(size_t(k));
        return;
    }
    k -= ch;
    if (k < 8) {
        AssignPhases(k);
        return;
    }
    k -= 8;
    // Runs last because Predict still needs the older spectrum. The next block takes this one as
    // its predecessor unless it reanalyses.
    if (newSpectrum_ && k == 0)
        for (Band& b : bands_) b.prevInput = b.input;
}

// Turns the last output and the previous input by the same angle. With the identity map the two
// turns cancel in Predict; with a transposition, an input bin's deviation from its centre
// frequency is added to the advance of the output bin it lands in. With an interval of 1024 and a
// transform of 4096, bin 0 turns by 45 degrees and bin 1 by 135.
void StretchEngine::TimeAdvance(size_t channel) {
    // The phase a component at each bin's centre gains over one interval.
    const float start = float(kTwoPi * 0.5 * double(interval_) / double(fftSize_));
    const float stepAngle = float(kTwoPi * double(interval_) / double(fftSize_));
    std::complex<float> rotation(std::cos(start), std::sin(start));
    const std::complex<float> step(std::cos(stepAngle), std::sin(stepAngle));
    Band* band = &bands_[channel * bins_];
    for (size_t b = 0; b < bins_; ++b) {
        band[b].output *= rotation;
        band[b].prevInput *= rotation;
        rotation *= step;
    }
}

void StretchEngine::SmoothEnergyStart() {
    std::fill(energy_.begin(), energy_.end(), 0.0f);
    for (size_t c = 0; c < channels_; ++c)
        for (size_t b = 0; b < bins_; ++b) {
            Band& band = BandAt(c, b);
            band.inputEnergy = std::norm(band.input);
            energy_[b] += band.inputEnergy;
        }
    // The unsmoothed sum stays in energy_, since FindPeaks compares the two.
    smoothedEnergy_ = energy_;
    smoothingState_ = 0.0f;
}

// Runs a one-pole filter down and then up the bins, so the lag of one direction offsets that of
// the other. The filter state carries over into the second call, which smooths further.
void StretchEngine::SmoothEnergyPass() {
    const float a = smoothingCoefficient_;
    float e = smoothingState_;
    for (size_t b = bins_; b-- > 0;) {
        e += (smoothedEnergy_[b] - e) * a;
        smoothedEnergy_[b] = e;
    }
    for (size_t b = 0; b < bins_; ++b) {
        e += (smoothedEnergy_[b] - e) * a;
        smoothedEnergy_[b] = e;
    }
    smoothingState_ = e;
}

// Each run of bins louder than its smoothed surroundings becomes one peak at its energy-weighted
// centre: energies 1 and 3 in bins 10 and 11 give 10.75.
void StretchEngine::FindPeaks() {
    peaks_.clear();
    const float n = float(fftSize_);
    const float m = frequencyMultiplier_, limit = tonalityLimit_;
    size_t b = 0;
    while (b < bins_) {
        if (energy_[b] > smoothedEnergy_[b]) {
            double sum = 0.0, weighted = 0.0;
            while (b < bins_ && energy_[b] > smoothedEnergy_[b]) {
                sum += energy_[b];
                weighted += double(energy_[b]) * double(b);
                ++b;
            }
            const float p = sum > 0.0 ? float(weighted / sum) : float(b - 1);
            // Bin centres lie half a bin up, so the half is added before scaling and taken off
            // after. Position 10.75 with a multiplier of 2 becomes 11.25 * 2 - 0.5 = 22.
            const float f = (p + 0.5f) / n;
            // Above the tonality limit partials are shifted, not scaled.
            const float mapped = f <= limit ? f * m : f + limit * (m - 1.0f);
            if (peaks_.size() < peaks_.capacity()) peaks_.push_back({p, mapped * n - 0.5f});
        }
        ++b;  // the bin that ended a run is not examined again
    }
}

void StretchEngine::IdentityMap() {
    for (size_t b = 0; b < bins_; ++b) map_[b] = {float(b), 1.0f};
}

// Finds for every output bin the input position to read. Around a peak the distance between the
// two is nearly constant, so a partial moves without being stretched; between peaks it blends from
// one peak's distance to the next's.
void StretchEngine::UpdateOutputMap() {
    if (peaks_.empty()) {
        IdentityMap();
        return;
    }
    const long bins = long(bins_);
    const Peak& first = peaks_.front();
    // Transposing up can put even the first peak beyond the top bin, hence the limit.
    for (long k = 0; k < std::min(long(std::ceil(first.output)), bins); ++k)
        map_[size_t(k)] = {float(k) + (first.input - first.output), 1.0f};
    for (size_t p = 0; p + 1 < peaks_.size(); ++p) {
        const Peak& lo = peaks_[p];
        const Peak& hi = peaks_[p + 1];
        const float span = hi.output - lo.output;
        const float d = (hi.input - hi.output) - (lo.input - lo.output);
        const long from = std::max(long(std::ceil(lo.output)), 0L);
        const long to = std::min(long(std::ceil(hi.output)), bins);
        for (long k = from; k < to; ++k) {
            // Peaks from 10 to 20 and from 20 to 40 have distances -10 and -20. Output bin 30 lies
            // halfway, so it reads input 30 - 10 - 5 = 15, with a slope of 1 - 6 * 0.25 * 10 / 20
            // = 0.25.
            const float w = (float(k) - lo.output) / span;
            map_[size_t(k)] = {float(k) + (lo.input - lo.output) + (3.0f - 2.0f * w) * w * w * d,
                               1.0f + 6.0f * w * (1.0f - w) * d / span};
        }
    }
    const Peak& last = peaks_.back();
    for (long k = std::max(long(std::trunc(last.output)), 0L); k < bins; ++k)
        map_[size_t(k)] = {float(k) + (last.input - last.output), 1.0f};
}

std::complex<float> StretchEngine::InterpInput(size_t channel, float x) const {
    // Rounds down for negative positions as well: -0.25 gives bin -1 with fraction 0.75, so three
    // quarters of bin 0 are still read.
    const float fl = std::floor(x);
    const long i = long(fl);
    const float f = x - fl;
    const Band* band = &bands_[channel * bins_];
    const long bins = long(bins_);
    const std::complex<float> a = (i >= 0 && i < bins) ? band[i].input : std::complex<float>();
    const std::complex<float> b = (i + 1 >= 0 && i + 1 < bins) ? band[i + 1].input : std::complex<float>();
    return a + (b - a) * f;
}

std::complex<float> StretchEngine::InterpPrevInput(size_t channel, float x) const {
    const float fl = std::floor(x);
    const long i = long(fl);
    const float f = x - fl;
    const Band* band = &bands_[channel * bins_];
    const long bins = long(bins_);
    const std::complex<float> a = (i >= 0 && i < bins) ? band[i].prevInput : std::complex<float>();
    const std::complex<float> b = (i + 1 >= 0 && i + 1 < bins) ? band[i + 1].prevInput : std::complex<float>();
    return a + (b - a) * f;
}

float StretchEngine::InterpEnergy(size_t channel, float x) const {
    const float fl = std::floor(x);
    const long i = long(fl);
    const float f = x - fl;
    const Band* band = &bands_[channel * bins_];
    const long bins = long(bins_);
    const float a = (i >= 0 && i < bins) ? band[i].inputEnergy : 0.0f;
    const float b = (i + 1 >= 0 && i + 1 < bins) ? band[i + 1].inputEnergy : 0.0f;
    return a + (b - a) * f;
}

// Carries each output bin's phase on by the advance its input made over one interval. The result
// is only an estimate; AssignPhases sets the final phase and magnitude.
void StretchEngine::Predict(size_t channel) {
    for (size_t k = 0; k < bins_; ++k) {
        const float x = map_[k].inputBin;
        Prediction& prediction = PredictionAt(channel, k);
        // Must be read before the next line replaces it with this block's energy.
        const float previousEnergy = prediction.energy;
        // The slope scales the energy by how much input an output bin covers. It can turn negative
        // between peaks at large upward shifts: at two octaves it reaches 1 - 1.5 * 0.75 = -0.125,
        // and such bins get no energy.
        prediction.energy = InterpEnergy(channel, x) * std::max(map_[k].gradient, 0.0f);
        prediction.input = InterpInput(channel, x);
        const std::complex<float> twist = prediction.input * std::conj(InterpPrevInput(channel, x));
        Band& band = BandAt(channel, k);
        band.output = band.output * twist / (std::max(previousEnergy, prediction.energy) + kTiny);
    }
}

// Above 2 the factor is spread evenly from 4 - t to t, so its mean stays at 2; a factor of 3 gives
// values from 1 to 3.
float StretchEngine::DrawTimeFactor(float t) {
    if (t <= 2.0f) return t;
    ++randomDraws_;
    // The upper 24 bits fit a float exactly, so u stays below 1.
    const float u = float(random_() >> 8) * (1.0f / 16777216.0f);
    return (4.0f - t) + u * (2.0f * t - 4.0f);
}

// Handles one eighth of the bins. The parts must run in ascending order: the bins below k already
// hold their final output, while those above still hold Predict's estimate.
void StretchEngine::AssignPhases(int part) {
    const size_t from = size_t(part) * bins_ / 8, to = size_t(part + 1) * bins_ / 8;
    const float timeFactor = std::max(0.5f, timeFactor_);
    const size_t v = longStep_;
    const float vf = float(v);
    for (size_t k = from; k < to; ++k) {
        // The choice is made anew for each bin; on equal energy the lower channel wins.
        size_t loudest = 0;
        for (size_t c = 1; c < channels_; ++c)
            if (PredictionAt(c, k).energy > PredictionAt(loudest, k).energy) loudest = c;
        const size_t b = loudest;
        const Prediction& here = PredictionAt(b, k);
        std::complex<float> phase;
        if (k >= 1) {
            const float t = DrawTimeFactor(timeFactor);
            // The input's phase difference over t bins is taken as the output's difference over
            // one bin, so the relation between neighbours follows the stretch. The long step does
            // the same over a wider distance.
            phase += BandAt(b, k - 1).output * (here.input * std::conj(InterpInput(b, map_[k].inputBin - t)));
            if (k >= v)
                phase += BandAt(b, k - v).output *
                         (here.input * std::conj(InterpInput(b, map_[k].inputBin - vf * t)));
        }
        if (k + 1 < bins_) {
            const float t = DrawTimeFactor(timeFactor);
            const Prediction& up = PredictionAt(b, k + 1);
            phase += BandAt(b, k + 1).output *
                     std::conj(up.input * std::conj(InterpInput(b, map_[k + 1].inputBin - t)));
            if (k + v < bins_) {
                const Prediction& far = PredictionAt(b, k + v);
                phase += BandAt(b, k + v).output *
                         std::conj(far.input * std::conj(InterpInput(b, map_[k + v].inputBin - vf * t)));
            }
        }
        float n = std::norm(phase);
        // The neighbours are silent or cancel out, as at bin 0 after a reset, so the bin starts
        // from the phase of its input.
        if (n <= kTiny) {
            phase = here.input;
            n = std::norm(phase) + kTiny;
        }
        // Whatever the length of the sum, the output's magnitude becomes the root of the predicted
        // energy.
        const std::complex<float> result = phase * std::sqrt(here.energy / n);
        BandAt(b, k).output = result;
        for (size_t c = 0; c < channels_; ++c) {
            if (c == b) continue;
            const Prediction& other = PredictionAt(c, k);
            // Adds the phase difference the channels had in the input: if this channel was 45
            // degrees ahead of the loudest, it stays 45 degrees ahead in the output.
            std::complex<float> locked = result * (other.input * std::conj(here.input));
            float nc = std::norm(locked);
            if (nc <= kTiny) {
                locked = other.input;
                nc = std::norm(locked) + kTiny;
            }
            BandAt(c, k).output = locked * std::sqrt(other.energy / nc);
        }
    }
}
