// The stretch engine as plain functions: its transform, its STFT and the
// time stretch and pitch shift, with no audio library involved.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "audio/stretch/stretch_engine.h"
#include "audio/stretch/stretch_fft.h"
#include "audio/stretch/stretch_stft.h"
#include "tests/audio/signal_measures.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> Noise(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = d(random);
    return v;
}

// X[k] = sum x[n] e^(-2 pi i (k + 0.5) n / N) in double precision.
std::vector<std::complex<double>> HalfBinDft(const std::vector<float>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n / 2);
    for (size_t k = 0; k < n / 2; ++k) {
        std::complex<double> sum;
        for (size_t j = 0; j < n; ++j)
            sum += double(x[j]) * std::polar(1.0, -2.0 * kPi * (double(k) + 0.5) * double(j) / double(n));
        out[k] = sum;
    }
    return out;
}

TEST(StretchFft, MatchesTheHalfBinDftAndInvertsToNTimesTheInputAtEverySize) {
    struct Case {
        size_t n;
        size_t planSteps;  // 1 for a power of two, 6 with radix 3, 8 with radix 5
    } cases[] = {{4, 1}, {12, 6}, {16, 1}, {20, 8}, {4096, 1}, {5120, 8}, {6144, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        StretchFft fft;
        fft.SetSize(c.n);
        EXPECT_EQ(fft.PlanSteps(), c.planSteps);
        std::vector<float> x = Noise(c.n, unsigned(c.n));
        std::vector<std::complex<float>> spectrum(c.n / 2);
        fft.Forward(x.data(), spectrum.data());
        std::vector<std::complex<double>> reference = HalfBinDft(x);
        double worst = 0.0, timeEnergy = 0.0, binEnergy = 0.0;
        for (size_t k = 0; k < c.n / 2; ++k) {
            worst = std::max(worst, std::abs(reference[k] - std::complex<double>(spectrum[k])));
            binEnergy += std::norm(std::complex<double>(spectrum[k]));
        }
        for (float v : x) timeEnergy += double(v) * v;
        // Single-precision error grows like sqrt(N) log N on a sum of N terms.
        EXPECT_LT(worst, 2e-6 * std::sqrt(double(c.n)) * std::log2(double(c.n)) * 4);
        // Parseval: the N/2 bins hold half of N times the energy.
        EXPECT_NEAR(2.0 * binEnergy / (double(c.n) * timeEnergy), 1.0, 1e-5);

        std::vector<float> back(c.n);
        fft.Inverse(spectrum.data(), back.data());
        for (size_t j = 0; j < c.n; ++j) ASSERT_NEAR(back[j], double(c.n) * x[j], 1e-4 * double(c.n)) << j;
    }
}

TEST(StretchFft, AnImpulseFillsEveryBinAndAHalfBinCosineOnlyItsOwn) {
    const size_t n = 6144;
    StretchFft fft;
    fft.SetSize(n);
    std::vector<float> x(n, 0.0f);
    x[0] = 1.0f;
    std::vector<std::complex<float>> spectrum(n / 2);
    fft.Forward(x.data(), spectrum.data());
    for (const auto& v : spectrum) {
        ASSERT_NEAR(v.real(), 1.0f, 1e-5f);
        ASSERT_NEAR(v.imag(), 0.0f, 1e-5f);
    }
    const size_t k0 = 100;
    for (size_t j = 0; j < n; ++j) x[j] = float(std::cos(2.0 * kPi * (double(k0) + 0.5) * double(j) / double(n)));
    fft.Forward(x.data(), spectrum.data());
    for (size_t k = 0; k < n / 2; ++k) {
        const double expected = k == k0 ? double(n) / 2.0 : 0.0;
        ASSERT_NEAR(std::abs(std::complex<double>(spectrum[k])), expected, 0.05) << k;
    }
}

TEST(StretchStft, FftSizeKaiserWindowAndLatenciesOfBothPresets) {
    struct SizeCase {
        size_t block, fft;
    } sizes[] = {{5292, 6144}, {4410, 5120}, {960, 1024}, {16, 16}, {17, 32}, {100, 128}};
    for (const SizeCase& c : sizes) EXPECT_EQ(StretchStft::ChooseFftSize(c.block), c.fft) << c.block;

    struct PresetCase {
        int block, interval;
        bool split;
        double beta;
        size_t offset;
        int inputLatency, outputLatency;
    } presets[] = {{5292, 1323, false, 5.7356, 2646, 2646, 2646}, {4410, 1764, true, 3.2758, 2205, 2205, 3969}};
    for (const PresetCase& c : presets) {
        SCOPED_TRACE(c.block);
        StretchEngine engine;
        engine.Configure(2, c.block, c.interval, c.split);
        StretchStft& stft = engine.Stft();
        EXPECT_NEAR(stft.KaiserBeta(), c.beta, 1e-4);
        EXPECT_EQ(stft.AnalysisOffset(), c.offset);
        EXPECT_EQ(engine.InputLatency(), c.inputLatency);
        EXPECT_EQ(engine.OutputLatency(), c.outputLatency);
        // The squared window summed over blocks one interval apart is 1 everywhere.
        const std::vector<float>& w = stft.Window();
        for (int i = 0; i < c.interval; ++i) {
            double sum = 0.0;
            for (int j = i; j < c.block; j += c.interval) sum += double(w[size_t(j)]) * w[size_t(j)];
            ASSERT_NEAR(sum, 1.0, 1e-6) << i;
        }
    }
}

TEST(StretchStft, AnUnchangedSpectrumReadsBackAsTheInputAndEmptySlotsReadZero) {
    const size_t block = 960, interval = 240;
    StretchStft stft;
    stft.Configure(1, 1, block, interval + 1);
    stft.SetInterval(interval);
    stft.Reset(0.1f);
    // Never covered by a block: 0 / 1e-30, not a division by zero.
    float first = -1.0f;
    stft.ReadOutput(0, 0, 1, &first);
    EXPECT_EQ(first, 0.0f);

    const size_t total = 20 * interval;
    std::vector<float> in = Noise(total, 7), out(total, 0.0f);
    for (size_t at = 0; at < total; at += interval) {
        stft.WriteInput(0, 0, interval, &in[at]);
        stft.AdvanceInput(interval);
        stft.Analyse(0, 0);
        stft.Synthesise(0);
        stft.ReadOutput(0, 0, interval, &out[at]);
        stft.MoveOutput(interval);
    }
    // Output slot i carries the input sample that lies one block minus the
    // analysis offset earlier, at unit gain once a block has been read.
    const size_t delay = block - stft.AnalysisOffset() + stft.SynthesisLatency() - interval;
    for (size_t i = block + delay; i < total; ++i) ASSERT_NEAR(out[i], in[i - delay], 1e-4) << i;

    // An interval of a whole block or more adds no earlier blocks (and does
    // not run an unsigned loop below zero).
    for (size_t wide : {block, block + 5}) {
        StretchStft other;
        other.Configure(1, 1, block, wide + 1);
        other.SetInterval(wide);
        other.Reset(0.1f);
        EXPECT_EQ(other.Products().size(), block);
    }
}

// Feeds a whole signal through an engine in refills of `chunk` input frames
// at the ratio in/out, after the pre-roll the processor makes.
struct StretchRun {
    std::vector<float> left, right;
};

StretchRun Stretch(StretchEngine& engine, const std::vector<float>& left, const std::vector<float>& right,
                   double ratio, int chunk = 1024) {
    StretchRun run;
    std::vector<float> outL(size_t(chunk / 0.1) + 4), outR(outL.size());
    double carry = 0.0;
    for (size_t at = 0; at < left.size(); at += size_t(chunk)) {
        const int n = int(std::min(left.size() - at, size_t(chunk)));
        const double exact = n / ratio + carry;
        const int out = std::max(1, int(std::floor(exact + 0.5)));
        carry = exact - out;
        const float* ins[2] = {&left[at], &right[at]};
        float* outs[2] = {outL.data(), outR.data()};
        engine.Process(ins, n, outs, out);
        run.left.insert(run.left.end(), outL.begin(), outL.begin() + out);
        run.right.insert(run.right.end(), outR.begin(), outR.begin() + out);
    }
    return run;
}

std::vector<float> Sine(size_t frames, double hz, double amplitude, double rate = 44100.0, double phase = 0.0) {
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i) v[i] = float(amplitude * std::sin(2.0 * kPi * hz * double(i) / rate + phase));
    return v;
}

TEST(StretchEngine, AtTempoOneAndNoTransposeTheOutputIsTheInputAfterTheLatency) {
    for (int preset = 0; preset < 2; ++preset) {
        SCOPED_TRACE(preset);
        StretchEngine engine;
        if (preset == 0) engine.Configure(2, 5292, 1323, false);
        else engine.Configure(2, 4410, 1764, true);
        engine.SetTransposeSemitones(0.0f, 0.0f);
        engine.Reset();
        EXPECT_EQ(engine.FrequencyMultiplier(), 1.0f);
        std::vector<float> left = Noise(44100, 1), right = Sine(44100, 440.0, 0.4);
        StretchRun run = Stretch(engine, left, right, 1.0);
        ASSERT_EQ(run.left.size(), left.size());
        // From the second block on every block sees exactly one interval:
        // nothing re-analysed, time factor 1, nothing drawn at random.
        EXPECT_EQ(engine.LastInputInterval(), preset == 0 ? 1323 : 1764);
        EXPECT_FALSE(engine.LastBlockReanalysed());
        EXPECT_FLOAT_EQ(engine.TimeFactor(), 1.0f);
        // Only the first block after the reset (input interval 1 against the
        // offset -1, so a time factor of H) drew at random.
        const uint64_t draws = engine.RandomDraws();
        EXPECT_GT(draws, 0u);
        Stretch(engine, left, right, 1.0);
        EXPECT_EQ(engine.RandomDraws(), draws);
        EXPECT_EQ(engine.PeakCount(), 0u);  // no transpose: no peak search
        const size_t latency = size_t(engine.InputLatency() + engine.OutputLatency());
        size_t off = 0;  // counted so that a NaN counts too
        for (size_t i = latency + 5292; i < left.size(); ++i)
            off += !(std::fabs(run.left[i] - left[i - latency]) < 1e-4f) + !(std::fabs(run.right[i] - right[i - latency]) < 1e-4f);
        EXPECT_EQ(off, 0u);
    }
}

TEST(StretchEngine, TransposeByAnOctaveMovesA440HzTonePeakWithinOnePercent) {
    struct Case {
        float semitones;
        double expectedHz;
    } cases[] = {{12.0f, 880.0}, {-12.0f, 220.0}, {0.0f, 440.0}};
    for (int preset = 0; preset < 2; ++preset)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "preset " << preset << " semitones " << c.semitones);
            StretchEngine engine;
            if (preset == 0) engine.Configure(2, 5292, 1323, false);
            else engine.Configure(2, 4410, 1764, true);
            engine.SetTransposeSemitones(c.semitones, 0.0f);
            engine.Reset();
            std::vector<float> tone = Sine(44100 * 2, 440.0, 0.5);
            StretchRun run = Stretch(engine, tone, tone, 1.0);
            const double peak = signal_measures::PeakFrequency(run.left, 44100, 22050, 16384, 100.0, 2000.0);
            EXPECT_NEAR(peak, c.expectedHz, c.expectedHz * 0.01);
        }
}

TEST(StretchEngine, TonalityLimitShiftsPeaksAboveItInsteadOfScalingThem) {
    StretchEngine engine;
    engine.Configure(1, 5292, 1323, false);
    // No limit: 1 cycle per sample, above every frequency.
    engine.SetTransposeSemitones(12.0f, 0.0f);
    EXPECT_EQ(engine.TonalityLimit(), 1.0f);
    const float limit = 4000.0f / 44100.0f;
    engine.SetTransposeSemitones(12.0f, limit);
    EXPECT_NEAR(engine.TonalityLimit(), limit / std::sqrt(2.0f), 1e-7);
    engine.Reset();
    // A partial at 8 kHz lies above the limit (about 2828 Hz): it moves up by
    // the limit, not to 16 kHz; one at 1 kHz doubles.
    std::vector<float> mix(44100);
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = float(0.3 * std::sin(2.0 * kPi * 1000.0 * double(i) / 44100.0) +
                       0.3 * std::sin(2.0 * kPi * 8000.0 * double(i) / 44100.0));
    std::vector<float> out(mix.size());
    const float* ins[1] = {mix.data()};
    float* outs[1] = {out.data()};
    engine.Process(ins, int(mix.size()), outs, int(mix.size()));
    const double shifted = 8000.0 + 44100.0 * double(engine.TonalityLimit());
    EXPECT_NEAR(signal_measures::PeakFrequency(out, 44100, 22050, 16384, 5000.0, 15000.0), shifted, shifted * 0.01);
    EXPECT_NEAR(signal_measures::PeakFrequency(out, 44100, 22050, 16384, 1500.0, 2500.0), 2000.0, 20.0);
}

TEST(StretchEngine, RatiosInRealArithmeticAndSlowDownsDrawRandomTimeFactors) {
    StretchEngine engine;
    engine.Configure(2, 5292, 1323, false);
    EXPECT_EQ(engine.LongStepBins(), 5u);  // round(6144 / 1323) in real arithmetic
    EXPECT_NEAR(engine.SmoothingCoefficient(), 1.0 / (1.0 + 6144.0 / 1323.0 * 0.5), 1e-6);
    engine.Reset();
    std::vector<float> tone = Sine(8192, 440.0, 0.5);
    // Four times as many frames out as in: time factor 4, draws from [0, 4).
    StretchRun run = Stretch(engine, tone, tone, 0.25);
    EXPECT_EQ(run.left.size(), tone.size() * 4);
    EXPECT_NEAR(engine.TimeFactor(), 4.0f, 0.02f);
    EXPECT_GT(engine.RandomDraws(), 0u);
    for (float v : run.left) ASSERT_TRUE(std::isfinite(v));
}

TEST(StretchEngine, EmptyCallsSilencePassThroughAndOutputCounts) {
    StretchEngine engine;
    engine.Configure(2, 5292, 1323, false);
    engine.Reset();
    std::vector<float> outL(4096, 1.0f), outR(4096, 1.0f);
    float* outs[2] = {outL.data(), outR.data()};
    // No input frames at all: output is produced, finite, and nothing divides by zero.
    engine.Process(nullptr, 0, outs, 4096);
    for (float v : outL) ASSERT_TRUE(std::isfinite(v));
    EXPECT_FALSE(engine.LastBlockHadNewSpectrum());
    // Zero output frames consume the input.
    std::vector<float> tone = Sine(1024, 440.0, 0.5);
    const float* ins[2] = {tone.data(), tone.data()};
    engine.Process(ins, 1024, outs, 0);

    // Silent calls: once 2 B silent frames have gone in, the input passes
    // straight through, cycling when more output than input is asked for.
    std::vector<float> silence(1000, 0.0f);
    silence[3] = 1e-9f;
    const float* quiet[2] = {silence.data(), silence.data()};
    for (int i = 0; i < 11; ++i) engine.Process(quiet, 1000, outs, 1000);
    EXPECT_FALSE(engine.PassingThrough());
    engine.Process(quiet, 1000, outs, 2000);
    EXPECT_TRUE(engine.PassingThrough());
    EXPECT_EQ(outL[3], 1e-9f);
    EXPECT_EQ(outL[1003], 1e-9f);
    EXPECT_EQ(outL[4], 0.0f);
    // Sound again: normal processing resumes.
    engine.Process(ins, 1024, outs, 1024);
    EXPECT_FALSE(engine.PassingThrough());
}

}  // namespace
