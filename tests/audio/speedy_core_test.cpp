// The Speedy analyser and its sonic connector as plain functions.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "deps/speedy/soniclib.h"
#include "deps/speedy/speedy.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Amplitude is a fraction of full scale and the cast drops the fraction, so 0.5 gives peaks of at
// most 16383. The offset moves the start of the tone by that many samples.
std::vector<int16_t> ToneFrame(int length, double hz, int rate, double amplitude, int offset = 0) {
    std::vector<int16_t> frame(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        frame[size_t(i)] = int16_t(amplitude * 32767.0 * std::sin(2.0 * kPi * hz * double(i + offset) / rate));
    return frame;
}

TEST(SpeedyAnalyzer, SizesAndTheSpectrumOfAFrameAtBothRates) {
    // 44.1 and 22.05 kHz go through the chirp step (661 = a prime, 330 =
    // 2 x 3 x 5 x 11) over transforms of 1024 and 512 points, 88.2 kHz
    // (1323 = 3^3 x 7^2) over 2048; 48 kHz (720) goes straight to kissfft.
    struct Case {
        int rate, frame, fft, hop;
    } cases[] = {{44100, 661, 1322, 441}, {48000, 720, 1440, 480}, {22050, 330, 660, 220}, {88200, 1323, 2646, 882}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SpeedyAnalyzer* a = SpeedyAnalyzerCreate(c.rate);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(SpeedyInputFrameSize(a), c.frame);
        EXPECT_EQ(SpeedyFftSize(a), c.fft);
        EXPECT_EQ(SpeedyHopSize(a), c.hop);
        // The magnitudes are those of the windowed, pre-emphasised frame
        // zero-padded to N.
        std::vector<int16_t> frame = ToneFrame(c.frame, 1000.0, c.rate, 0.5);
        SpeedyAddFrame(a, frame.data(), 0);
        const float* magnitude = SpeedyMagnitudeSpectrum(a);
        std::vector<double> y(size_t(c.frame));
        // The frame starts with no earlier sample, so its first value is only windowed. The
        // pre-emphasis uses the unwindowed neighbour, which is why x and not y is carried over.
        double previous = 0.0;
        for (int i = 0; i < c.frame; ++i) {
            const double x = frame[size_t(i)] / 32768.0;
            const double w = 0.54 - 0.46 * std::cos(2.0 * kPi * i / double(c.frame - 1));
            y[size_t(i)] = w * (x - 0.97 * previous);
            previous = x;
        }
        // A 1000 Hz tone falls at bin 30 (1000 x 1322 / 44100 = 29.98, and exactly 30 at 48 kHz),
        // so 29 to 31 cover the peak. Bins 0 and N/2 are the ends of the real spectrum, and N - 30
        // checks that the upper half holds the mirror image of bin 30.
        for (int k : {0, 1, 29, 30, 31, 200, c.fft / 2, c.fft - 30}) {
            std::complex<double> sum;
            for (int j = 0; j < c.frame; ++j) sum += y[size_t(j)] * std::polar(1.0, -2.0 * kPi * k * j / double(c.fft));
            // The tolerance is relative for large bins, while the added 1 keeps an absolute floor
            // of 2e-4 for bins whose exact sum is close to zero.
            EXPECT_NEAR(magnitude[k], std::abs(sum), 2e-4 * (1.0 + std::abs(sum))) << k;
        }
        SpeedyAnalyzerDestroy(a);
    }
}

TEST(SpeedyAnalyzer, TensionWaitsForTwelveLaterFramesAndSilenceHasNoSpectralDifference) {
    SpeedyAnalyzer* a = SpeedyAnalyzerCreate(44100);
    ASSERT_NE(a, nullptr);
    std::vector<int16_t> silence(661, 0);
    float tension = 0.0f;
    for (int t = 0; t < 12; ++t) {
        SpeedyAddFrame(a, silence.data(), t);
        EXPECT_FALSE(SpeedyComputeTension(a, 0, &tension)) << t;
    }
    // Frame 12 is the twelfth one after frame 0 and completes its look-ahead, so the same request
    // that failed twelve times now succeeds.
    SpeedyAddFrame(a, silence.data(), 12);
    ASSERT_TRUE(SpeedyComputeTension(a, 0, &tension));
    const SpeedyDiagnostics* d = SpeedyGetDiagnostics(a);
    EXPECT_TRUE(d->silent);
    EXPECT_EQ(d->cappedDifference, 0.0f);
    // With no spectral difference, what remains is a constant and half the distance of the
    // hysteresis from 0.7: a hysteresis of 0.5 would give -0.25 - 0.1 = -0.35.
    EXPECT_FLOAT_EQ(tension, -0.25f + (SpeedyTemporalHysteresis(a, 0) - 0.7f) * 0.5f);
    SpeedyAnalyzerDestroy(a);
}

// The cases fit nominal - tension x |nominal - 1| with a floor of 0.01. At nominal 2 and tension
// -1 that is 2 + 1 = 3; at nominal 0.25 and tension 0.5 it is 0.25 - 0.375 = -0.125, which the
// floor raises to 0.01.
TEST(SpeedyAnalyzer, SpeedFromTensionAndItsDurationFeedback) {
    SpeedyAnalyzer* a = SpeedyAnalyzerCreate(44100);
    ASSERT_NE(a, nullptr);
    struct Case {
        float tension, nominal, expected;
    } cases[] = {{0.0f, 2.0f, 2.0f}, {1.0f, 2.0f, 1.0f}, {-1.0f, 2.0f, 3.0f}, {1.0f, 0.5f, 0.01f},
                 {-1.0f, 0.5f, 1.0f}, {0.5f, 0.25f, 0.01f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SpeedyComputeSpeedFromTension(c.tension, c.nominal, 0.0f, a), c.expected)
            << c.tension << " " << c.nominal;
    // The duration feedback adds at least 0.01 whatever the tension, so it
    // never leaves the speed where the tension alone would put it.
    SpeedyAnalyzer* b = SpeedyAnalyzerCreate(44100);
    // The tension cycles through seven values from -1 to 1 in steps of a third. The feedback calls
    // go to their own analyser, so nothing it keeps between calls can reach the plain speed.
    for (int i = 0; i < 200; ++i) {
        const float tension = (i % 7) / 3.0f - 1.0f;
        const float plain = SpeedyComputeSpeedFromTension(tension, 1.5f, 0.0f, a);
        // The bound is 0.0001 below the promised 0.01 to leave room for float rounding.
        EXPECT_GE(SpeedyComputeSpeedFromTension(tension, 1.5f, 0.1f, b), plain + 0.0099f);
    }
    SpeedyAnalyzerDestroy(b);
    SpeedyAnalyzerDestroy(a);
}

TEST(SpeedyAnalyzer, LongSilenceWithDenormalsFlushedStaysFinite) {
    // The control register belongs to the thread, so a changed value would carry over into later
    // tests; the last line of the test puts the saved one back.
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040);  // flush-to-zero and denormals-are-zero
    SpeedyAnalyzer* a = SpeedyAnalyzerCreate(48000);
    ASSERT_NE(a, nullptr);
    std::vector<int16_t> silence(720, 0);
    float tension = 0.0f;
    // The energy average decays by e^-0.01 a frame: about 9000 frames take
    // it below the smallest normal float.
    for (int t = 0; t < 10000; ++t) {
        SpeedyAddFrame(a, silence.data(), t);
        if (t >= 12) {
            ASSERT_TRUE(SpeedyComputeTension(a, t - 12, &tension));
        }
        // With denormals flushed, the decayed average becomes exactly zero, and dividing by it
        // would give a NaN or an infinity. Checking each frame names the first one that fails.
        ASSERT_TRUE(std::isfinite(SpeedyGetDiagnostics(a)->relativeEnergy)) << t;
        ASSERT_TRUE(std::isfinite(tension)) << t;
    }
    // The opposite case to silence over a vanished average: a loud frame straight after it, where
    // a division by zero would give infinity.
    std::vector<int16_t> tone = ToneFrame(720, 500.0, 48000, 0.5);
    SpeedyAddFrame(a, tone.data(), 10000);
    EXPECT_TRUE(std::isfinite(SpeedyGetDiagnostics(a)->relativeEnergy));
    SpeedyAnalyzerDestroy(a);
    _mm_setcsr(saved);
}

std::vector<float> StereoTone(int frames, int rate, double hz, double amplitude) {
    std::vector<float> v(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        v[size_t(2 * i)] = v[size_t(2 * i + 1)] = float(amplitude * std::sin(2.0 * kPi * hz * i / rate));
    return v;
}

// Returns frames, not floats. Samples are appended to out without clearing it, so repeated calls
// collect one continuous stereo signal.
int ReadAll(SpeedyStream* s, std::vector<float>* out = nullptr) {
    std::vector<float> block(4096 * 2);
    int total = 0;
    for (int got; (got = SpeedyReadFloats(s, block.data(), 4096)) > 0;) {
        total += got;
        if (out) out->insert(out->end(), block.begin(), block.begin() + got * 2);
    }
    return total;
}

TEST(SpeedyConnector, NonlinearModeHandsBuffersToSonicTwelveStepsLate) {
    for (int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        SpeedyStream* s = SpeedyCreateStream(rate, 2);
        ASSERT_NE(s, nullptr);
        SpeedyEnableNonlinear(s, 1.0f);
        ASSERT_TRUE(SpeedyAllocateBuffers(s, 2048));
        EXPECT_EQ(SpeedyBufferCount(s), 14);
        // At 44.1 kHz partial is 661 % 441 = 220, so the first write is 11 x 441 + 221 = 5072
        // frames and the second brings it to 5513, where the first buffer goes to sonic.
        const int hop = SpeedySonicBufferSize(s), partial = SpeedyAnalysisFrameSize(s) % hop;
        std::vector<float> tone = StereoTone(hop * 40, rate, 300.0, 0.5);
        // A step runs once partial + 1 frames of the buffer after a frame's
        // start are in; the twelfth step is the first with its look-ahead.
        const int beforeTwelfth = 11 * hop + partial + 1;
        SpeedyWriteFloats(s, tone.data(), beforeTwelfth);
        EXPECT_EQ(SpeedyBuffersToSonic(s), 0);
        EXPECT_EQ(ReadAll(s), 0);
        SpeedyWriteFloats(s, tone.data() + 2 * beforeTwelfth, hop);
        EXPECT_EQ(SpeedyBuffersToSonic(s), 1);
        // The partly filled buffer at the end is not played.
        SpeedyFlushStream(s);
        // 5513 frames at 44.1 kHz hold 12 whole buffers, so 5292 frames must have reached sonic
        // after the flush; the other 221 are dropped.
        const int64_t written = beforeTwelfth + hop;
        EXPECT_EQ(SpeedyFramesToSonic(s), (written / hop) * hop);
        SpeedyDestroyStream(s);
    }
}

TEST(SpeedyConnector, SamplesAreClippedBeforeTheyBecomeSixteenBits) {
    SpeedyStream* s = SpeedyCreateStream(44100, 2);
    ASSERT_NE(s, nullptr);
    SpeedyEnableNonlinear(s, 1e-6f);  // the 16-bit path at (almost) speed 1
    ASSERT_TRUE(SpeedyAllocateBuffers(s, 2048));
    std::vector<float> loud(size_t(441 * 40) * 2);
    // i / 2 is the frame number, so whole frames alternate between 1.0 and 1.5 with both channels
    // equal. Unclipped, 1.5 would be about 49150, which wraps to about -16386 in 16 bits.
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 2) % 2 ? 1.5f : 1.0f;
    SpeedyWriteFloats(s, loud.data(), 441 * 40);
    SpeedyFlushStream(s);
    std::vector<float> out;
    ASSERT_GT(ReadAll(s, &out), 441 * 20);
    float lowest = 1.0f, highest = -1.0f;
    // Leaves out 4410 floats, or 2205 stereo frames (50 ms), at each end, so that only the steady
    // middle is measured.
    for (size_t i = 4410; i + 4410 < out.size(); ++i) {
        lowest = std::min(lowest, out[i]);
        highest = std::max(highest, out[i]);
    }
    // 1.0 and 1.5 both become 32767: nothing wraps to a negative value.
    EXPECT_NEAR(highest, 32767.0f / 32768.0f, 1e-4f);
    EXPECT_GT(lowest, 0.99f);
    SpeedyDestroyStream(s);
}

TEST(SpeedyConnector, PlainModeIsSonicAtTheNominalSpeedAndWarmingLeavesTheStreamAsNew) {
    for (float speed : {0.5f, 1.5f, 3.0f}) {
        SCOPED_TRACE(speed);
        SpeedyStream* fresh = SpeedyCreateStream(44100, 2);
        SpeedyStream* warmed = SpeedyCreateStream(44100, 2);
        ASSERT_NE(fresh, nullptr);
        ASSERT_NE(warmed, nullptr);
        SpeedySetSpeed(fresh, speed);
        SpeedySetSpeed(warmed, speed);
        // Called after the speed is set and before any input, so the warming happens at the speed
        // under test; the next line checks that it leaves no output behind.
        SpeedyReserveOutput(warmed, 2048);
        EXPECT_EQ(SpeedyFramesAvailable(warmed), 0);
        std::vector<float> tone = StereoTone(44100, 44100, 220.0, 0.5);
        std::vector<float> a, b;
        for (int at = 0; at < 44100; at += 2048) {
            const int n = std::min(2048, 44100 - at);
            SpeedyWriteFloats(fresh, tone.data() + 2 * at, n);
            SpeedyWriteFloats(warmed, tone.data() + 2 * at, n);
            ReadAll(fresh, &a);
            ReadAll(warmed, &b);
        }
        // The flush releases what sonic still holds back, and the reads after it add that tail
        // before the lengths are compared.
        SpeedyFlushStream(fresh);
        SpeedyFlushStream(warmed);
        ReadAll(fresh, &a);
        ReadAll(warmed, &b);
        // Two floats make a frame, so speed 0.5 must give 88200 frames within 882, and speed 3
        // must give 14700 within 147.
        EXPECT_NEAR(double(a.size() / 2), 44100.0 / speed, 44100.0 / speed * 0.01);
        // Equal sizes are asserted first because the loop below indexes both outputs by the length
        // of one.
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6f) << i;
        SpeedyDestroyStream(fresh);
        SpeedyDestroyStream(warmed);
    }
}

}  // namespace
