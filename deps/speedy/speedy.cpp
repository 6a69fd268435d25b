// The Speedy analyser.
#include "deps/speedy/speedy.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "deps/speedy/frame_spectrum.h"
#include "deps/speedy/vector_math.h"

namespace {

// Twelve steps ahead, eight behind and the current one. A tension step for t reads the spectra of
// t and t - 1, so t may trail the newest frame by at most 19 steps before t - 1 is overwritten.
constexpr int kSpectraHistory = 21;
constexpr int kEnergyHistory = 42;
constexpr int kLookAhead = 12;
constexpr int kLookBehind = 8;
// Keeps the normalisation of an all-zero spectrum from being 0/0, and the bin ratios positive and
// finite for the logarithm; ordinary values are too large to feel it.
constexpr float kEpsilon = 2.2204e-16f;
constexpr double kPi = 3.14159265358979323846;

// The % operator keeps the sign of t, so times before 0 need the correction: Slot(-1, 21) is 20.
// The look-behind and the previous frame of t = 0 rely on this.
int64_t Slot(int64_t t, int size) {
    int64_t s = t % size;
    return s < 0 ? s + size : s;
}

}  // namespace

// Working state of one stream. Frames and tension steps both advance the running averages, so
// neither can be repeated or reordered without changing later results.
struct SpeedyAnalyzer {
    int sampleRate = 0;
    int frameLength = 0;  // L
    int fftSize = 0;      // N = 2 L
    int hop = 0;
    std::vector<float> window, input, emphasized, magnitude;
    std::vector<float> fftIn;  // the windowed frame zero-padded to N
    FrameSpectrum dft;
    std::vector<std::vector<float>> spectra;  // kSpectraHistory x N, bins 0 .. N / 2 filled
    std::vector<float> normalizedCurrent, normalizedPrevious;
    // The time whose spectrum normalizedCurrent holds normalised (-1: none):
    // the next step's previous frame is this step's current one.
    int64_t normalizedTime = -1;
    std::vector<float> energies;  // kEnergyHistory
    int64_t lastTimeAdded = 0;
    float preemphasisState = 0.0f;
    // Starts above 0 because the average takes in only about 1% of a frame: from 0, a first energy
    // e would be divided by 0.01 e, a ratio near 100.
    float energyAverage = 2.14204f;
    // About 0.990 per step, a memory of roughly 100 steps, or one second at the 10 ms hop.
    float energySmoothing = std::exp(-0.01f);
    float differenceAverage = 123.837f;
    float differenceSmoothing = std::exp(-0.01f);
    float differenceOffset = 123.979f;
    float differenceCapBase = 0.971975f;
    float silenceBase = 1.41421f;
    // Above 0 means the next step has no usable predecessor, so its spectral difference counts as
    // 0.
    int firstFrameCounter = 1;
    float playedDuration = 0.0f;
    float nominalDuration = 0.0f;
    SpeedyDiagnostics diagnostics;
};

SpeedyAnalyzer* SpeedyAnalyzerCreate(int sampleRate) {
    // At 200 Hz the frame is 3 samples and the hop 2. Much lower rates would give a one-sample
    // frame, for which the window divides by l - 1 = 0.
    if (sampleRate < 200) return nullptr;
    SpeedyAnalyzer* a = new (std::nothrow) SpeedyAnalyzer;
    if (!a) return nullptr;
    try {
        a->sampleRate = sampleRate;
        // Truncated: 44100 Hz gives 661 samples (from 661.5), 48000 Hz gives 720. Doubling it
        // keeps the transform size even, as FrameSpectrum requires.
        a->frameLength = int(sampleRate * 1.5 / 100);
        a->fftSize = 2 * a->frameLength;
        a->hop = int(sampleRate / 100.0);
        const int l = a->frameLength, n = a->fftSize;
        a->window.resize(size_t(l));
        for (int j = 0; j < l; ++j)
            a->window[size_t(j)] = float(0.54 - 0.46 * std::cos(2.0 * kPi * j / double(l - 1)));
        a->input.assign(size_t(l), 0.0f);
        a->emphasized.assign(size_t(l), 0.0f);
        a->magnitude.assign(size_t(n), 0.0f);
        a->fftIn.assign(size_t(n), 0.0f);
        a->spectra.assign(kSpectraHistory, std::vector<float>(size_t(n), 0.0f));
        a->normalizedCurrent.assign(size_t(n), 0.0f);
        a->normalizedPrevious.assign(size_t(n), 0.0f);
        a->energies.assign(kEnergyHistory, 0.0f);
        if (!a->dft.Init(n, l)) {
            delete a;
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        delete a;
        return nullptr;
    }
    return a;
}

void SpeedyAnalyzerDestroy(SpeedyAnalyzer* analyzer) { delete analyzer; }

namespace {

void Preemphasis(SpeedyAnalyzer* a, float* y) {
    const int l = a->frameLength;
    const float* x = a->input.data();
    y[0] = x[0] - 0.97f * a->preemphasisState;
    int i = 1;
    // Starts at 1 so that x + i - 1 stays inside the frame. The output must be a separate array,
    // since each sample needs its unfiltered neighbour.
    for (; i + 3 < l; i += 4)
        _mm_storeu_ps(y + i, _mm_sub_ps(_mm_loadu_ps(x + i), _mm_mul_ps(_mm_set1_ps(0.97f), _mm_loadu_ps(x + i - 1))));
    for (; i < l; ++i) y[i] = x[i] - 0.97f * x[i - 1];
    // Frames overlap by 5 ms: the state is this frame's last sample, not the
    // one before the next frame.
    a->preemphasisState = x[l - 1];
}

void Spectrum(SpeedyAnalyzer* a, const float* y) {
    const int l = a->frameLength;
    // Past the frame fftIn stays zero.
    float* in = a->fftIn.data();
    const float* w = a->window.data();
    int j = 0;
    for (; j + 3 < l; j += 4) _mm_storeu_ps(in + j, _mm_mul_ps(_mm_loadu_ps(w + j), _mm_loadu_ps(y + j)));
    for (; j < l; ++j) in[j] = w[j] * y[j];
    a->dft.Run(in, a->magnitude.data());
}

void ComputeEnergy(SpeedyAnalyzer* a, int64_t t) {
    const int half = a->fftSize / 2;
    const float e = speedy_simd::SumOfSquares(a->magnitude.data(), 1, half);
    const float alpha = a->energySmoothing;
    // The average takes in this frame before the division, so a steady level tends to a ratio of 1
    // and a sudden one stays near 100 at most.
    a->energyAverage = (1.0f - alpha) * e + alpha * a->energyAverage;
    // After long silence the average decays to 0 (denormals flushed):
    // silence over silence is no energy, never 0/0.
    const float relative = a->energyAverage > 0.0f ? e / a->energyAverage : 0.0f;
    // Bounded to 0 .. 1.414, so one loud frame cannot dominate the hysteresis around it.
    a->energies[size_t(Slot(t, kEnergyHistory))] = std::sqrt(std::min(relative, 2.0f));
    a->diagnostics.energySum = e;
    a->diagnostics.relativeEnergy = relative;
}

void SpectralDifference(SpeedyAnalyzer* a, const float* current, const float* previous, int64_t t) {
    const int n = a->fftSize / 2;
    const float h = SpeedyTemporalHysteresis(a, t);
    // After a step for t - 1 the swap turns its current spectrum into this step's previous one,
    // and the old previous array is overwritten below. Any other order of times normalises the
    // previous spectrum afresh.
    if (a->normalizedTime == t - 1) std::swap(a->normalizedCurrent, a->normalizedPrevious);
    else SpeedyNormalizeSpectrum(previous, a->normalizedPrevious.data(), n);
    const float s = SpeedyNormalizeSpectrum(current, a->normalizedCurrent.data(), n);
    a->normalizedTime = t;
    // s is the sum of squares before normalising; the limit is about 0.0566.
    const bool silent = a->silenceBase * 0.04f >= s;
    const bool first = a->firstFrameCounter > 0;
    // A silent frame makes the following one count as first too, so the onset after silence is not
    // measured against near-nothing.
    a->firstFrameCounter = silent ? 1 : 0;
    SpeedyDiagnostics& d = a->diagnostics;
    d.silent = silent;
    d.hysteresis = h;
    const float alpha = a->differenceSmoothing;
    if (silent || first) {
        d.difference = 0.0f;
        d.normalizedDifference = 0.0f;
        d.cappedDifference = 0.0f;
        // The average decays as if a difference of 0 had been measured.
        a->differenceAverage = alpha * a->differenceAverage;
        return;
    }
    // One limit for both spectra, 1% of the current frame's largest bin, taken before normalising.
    const float threshold = speedy_simd::Largest(current, 1, n) / 100.0f;
    // The log ratio of the normalised bins where both spectra pass the
    // threshold, four bins at a time (the others count 0).
    const float* nc = a->normalizedCurrent.data();
    const float* np = a->normalizedPrevious.data();
    const __m128 limit = _mm_set1_ps(threshold), epsilon = _mm_set1_ps(kEpsilon);
    __m128 sums = _mm_setzero_ps();
    // Bin 0, the constant component, is left out.
    int k = 1;
    for (; k + 3 < n; k += 4) {
        const __m128 both = _mm_and_ps(_mm_cmpgt_ps(_mm_loadu_ps(current + k), limit),
                                       _mm_cmpgt_ps(_mm_loadu_ps(previous + k), limit));
        const __m128 ratio =
            _mm_div_ps(_mm_add_ps(_mm_loadu_ps(nc + k), epsilon), _mm_add_ps(_mm_loadu_ps(np + k), epsilon));
        sums = _mm_add_ps(sums, _mm_and_ps(both, speedy_simd::Abs(speedy_simd::LogPositive(ratio))));
    }
    float sum = speedy_simd::HorizontalSum(sums);
    for (; k < n; ++k)
        if (current[k] > threshold && previous[k] > threshold) {
            const __m128 ratio = _mm_set_ss((nc[k] + kEpsilon) / (np[k] + kEpsilon));
            sum += _mm_cvtss_f32(speedy_simd::Abs(speedy_simd::LogPositive(ratio)));
        }
    const float difference = sum * h;
    a->differenceAverage = (1.0f - alpha) * difference + alpha * a->differenceAverage;
    // The fixed part, about 1.24, keeps the divisor above 0 when long silence has worn the average
    // down.
    const float normalized = difference / (a->differenceOffset * 0.01f + a->differenceAverage);
    d.difference = difference;
    d.normalizedDifference = normalized;
    d.cappedDifference = std::min(normalized, 4.0f * a->differenceCapBase);
}

}  // namespace

void SpeedyAddFrame(SpeedyAnalyzer* a, const int16_t* frame, int64_t t) {
    const int l = a->frameLength;
    float* x = a->input.data();
    int i = 0;
    for (; i + 3 < l; i += 4) {
        const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame + i));
        // Each word is doubled into a 32-bit lane and shifted down arithmetically, which extends
        // its sign: 0xFFFE becomes 0xFFFEFFFE, then -2.
        const __m128i ints = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16);
        _mm_storeu_ps(x + i, _mm_mul_ps(_mm_cvtepi32_ps(ints), _mm_set1_ps(1.0f / 32768.0f)));
    }
    for (; i < l; ++i) x[i] = float(frame[i]) * (1.0f / 32768.0f);
    float* y = a->emphasized.data();
    Preemphasis(a, y);
    Spectrum(a, y);
    // The steps read the lower half (the rest mirrors it).
    const int64_t slot = Slot(t, kSpectraHistory);
    std::copy(a->magnitude.begin(), a->magnitude.begin() + a->fftSize / 2 + 1, a->spectra[size_t(slot)].begin());
    // The slot now holds another spectrum, so a normalised copy made from its old content must not
    // be reused.
    if (a->normalizedTime >= 0 && Slot(a->normalizedTime, kSpectraHistory) == slot) a->normalizedTime = -1;
    ComputeEnergy(a, t);
    a->lastTimeAdded = t;
    a->diagnostics.frameTime = t;
}

// Takes the largest energy on each side, weighted down linearly with distance, and averages the
// two sides. A lone energy of 1.2 three steps ahead gives 1.2 * 9 / 12 = 0.9 ahead, 0 behind,
// hence 0.45. The energies up to t + 12 should already be in, or the ring yields older entries.
float SpeedyTemporalHysteresis(SpeedyAnalyzer* a, int64_t t) {
    auto e = [a](int64_t k) { return a->energies[size_t(Slot(k, kEnergyHistory))]; };
    float ahead = std::max(0.0f, e(t));
    for (int k = 1; k <= kLookAhead; ++k)
        ahead = std::max(ahead, e(t + k) * float(kLookAhead - k) / float(kLookAhead));
    float behind = std::max(0.0f, e(t));
    for (int k = 1; k <= kLookBehind; ++k)
        behind = std::max(behind, e(t - k) * float(kLookBehind - k) / float(kLookBehind));
    return (ahead + behind) * 0.5f;
}

// Returns the sum of squares of the input, which the caller uses to detect silence; out has unit
// length unless the input is all zero.
float SpeedyNormalizeSpectrum(const float* spectrum, float* out, int n) {
    const float s = speedy_simd::SumOfSquares(spectrum, 1, n);
    const float scale = std::sqrt(s) + kEpsilon;
    const __m128 divisor = _mm_set1_ps(scale);
    int k = 0;
    for (; k + 3 < n; k += 4) _mm_storeu_ps(out + k, _mm_div_ps(_mm_loadu_ps(spectrum + k), divisor));
    for (; k < n; ++k) out[k] = spectrum[k] / scale;
    return s;
}

// False, with nothing changed, until the frame 12 steps after t has been added. A successful call
// moves the difference average on, so call it once per t, in rising order.
bool SpeedyComputeTension(SpeedyAnalyzer* a, int64_t t, float* tension) {
    if (t + kLookAhead > a->lastTimeAdded) return false;
    const float h = SpeedyTemporalHysteresis(a, t);
    SpectralDifference(a, a->spectra[size_t(Slot(t, kSpectraHistory))].data(),
                       a->spectra[size_t(Slot(t - 1, kSpectraHistory))].data(), t);
    // Zero at a capped difference of 1 and a hysteresis of 0.7. Total silence gives -0.25 - 0.35 =
    // -0.6; the caps hold the top near 1.08.
    const float value = (a->diagnostics.cappedDifference - 1.0f) * 0.25f + (h - 0.7f) * 0.5f;
    a->diagnostics.tension = value;
    a->diagnostics.tensionTime = t;
    *tension = value;
    return true;
}

float SpeedyComputeSpeedFromTension(float tension, float nominalSpeed, float feedbackStrength,
                                    SpeedyAnalyzer* a) {
    const float r = nominalSpeed;
    const float adjust = (1.0f - r) * tension;
    // At nominal speed 2, tension 0.5 gives 1.5 and tension -0.6 gives 2.6; at 0.5, tension 0.5
    // gives 0.25. Neither branch crosses speed 1, and at exactly 1 tension has no effect.
    float speed = r > 1.0f ? std::max(1.0f, r + adjust) : std::max(0.01f, std::min(1.0f, r - adjust));
    if (feedbackStrength > 0.0f)
        speed += std::max(0.01f, (a->playedDuration - a->nominalDuration) * feedbackStrength);
    // Each call stands for 10 ms of input, which plays for 5 ms at speed 2. Both sums grow per
    // call, so an extra call skews the feedback; nominalSpeed must be above 0.
    a->playedDuration += 0.01f / speed;
    a->nominalDuration += 0.01f / r;
    return speed;
}

int SpeedyInputFrameSize(const SpeedyAnalyzer* a) { return a->frameLength; }
int SpeedyHopSize(const SpeedyAnalyzer* a) { return a->hop; }
int SpeedyFftSize(const SpeedyAnalyzer* a) { return a->fftSize; }
const float* SpeedyMagnitudeSpectrum(const SpeedyAnalyzer* a) { return a->magnitude.data(); }
// Only the first N / 2 bins are filled. Consecutive steps swap the two arrays, so fetch the
// pointer again after each step: an old one may show the previous frame.
const float* SpeedyNormalizedSpectrum(const SpeedyAnalyzer* a) { return a->normalizedCurrent.data(); }
const SpeedyDiagnostics* SpeedyGetDiagnostics(const SpeedyAnalyzer* a) { return &a->diagnostics; }
