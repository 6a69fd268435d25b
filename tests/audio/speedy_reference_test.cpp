// Speedy's choices and output against a reference recorded from the
// analyser and connector as they were before their transform was made
// faster (tests/audio/speedy_reference.h): faster code must decide the same
// speeds and put out the same sound, up to float rounding.
//
// Rounding can move a spectrum bin that lies right at the analysis
// threshold (a hundredth of the frame's peak) to the other side, which
// changes that one frame's tension by a bin's share; so a few isolated
// frames may differ by up to kFlipLimit, every other one only by rounding.
// The speeds decide where sonic cuts its pitch periods, and a speed off by
// one rounding step (1e-7) can move a cut by a sample, after which the
// samples differ while the sound stays the same (measured: a mean power
// 1.2 % apart): the output of the speed-up is held by its length and its
// mean power, the plain time-scaling (no analysis) block by block.
//
// QUAVELLE_SPEEDY_REFERENCE=<file> writes the figures of the code under
// test to that file in the header's form instead of comparing them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "deps/speedy/soniclib.h"
#include "deps/speedy/speedy.h"
#include "tests/audio/speedy_reference.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A speech-like signal: a buzz of 12 harmonics whose pitch glides between
// 100 and 180 Hz, cut into syllables of about 250 ms with pauses, over a
// little noise; from 2.5 s on a chord with an onset every 300 ms. Mono,
// the same on both channels of a stereo signal.
std::vector<float> ReferenceSignal(int rate, double seconds) {
    const size_t frames = size_t(seconds * rate);
    std::vector<float> out(frames);
    uint32_t noise = 12345;
    double phase = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.004;
        double v = 0.0;
        if (t < 2.5) {
            const double f0 = 140.0 + 40.0 * std::sin(2.0 * kPi * 0.7 * t);
            phase += 2.0 * kPi * f0 / rate;
            for (int k = 1; k <= 12; ++k) v += std::sin(k * phase) / k;
            const double syllable = std::fmod(t, 0.8);
            const double envelope = syllable < 0.65 ? std::pow(std::sin(kPi * syllable / 0.65), 2.0) : 0.0;
            v *= 0.25 * envelope;
        } else {
            const double since = std::fmod(t - 2.5, 0.3);
            const double decay = std::exp(-since * 8.0);
            v = 0.2 * decay * (std::sin(2.0 * kPi * 220.0 * t) + std::sin(2.0 * kPi * 277.18 * t) +
                               std::sin(2.0 * kPi * 329.63 * t));
        }
        out[i] = float(v + hiss);
    }
    return out;
}

std::vector<int16_t> ToSixteenBits(const std::vector<float>& mono) {
    std::vector<int16_t> out(mono.size());
    for (size_t i = 0; i < mono.size(); ++i) out[i] = int16_t(std::lround(mono[i] * 32767.0f));
    return out;
}

// The tension of every frame, the analyser fed one 15 ms frame every 10 ms.
std::vector<float> Tensions(int rate, const std::vector<int16_t>& mono) {
    SpeedyAnalyzer* a = SpeedyAnalyzerCreate(rate);
    EXPECT_NE(a, nullptr);
    if (!a) return {};
    const int frame = SpeedyInputFrameSize(a), hop = SpeedyHopSize(a);
    std::vector<float> tensions;
    for (int64_t t = 0; size_t(t) * size_t(hop) + size_t(frame) <= mono.size(); ++t) {
        SpeedyAddFrame(a, mono.data() + size_t(t) * size_t(hop), t);
        float tension = 0.0f;
        if (t >= 12 && SpeedyComputeTension(a, t - 12, &tension)) tensions.push_back(tension);
    }
    SpeedyAnalyzerDestroy(a);
    return tensions;
}

struct OutputDigest {
    int64_t frames = 0;
    std::vector<float> blockEnergy;  // sum of squares over kDigestBlock frames, both channels
    std::vector<float> speeds;       // the speed sonic was set to after each hop's write
};

// The connector's output for the stereo signal at a speed, read out after
// every write; written a hop at a time, so each write runs at most one
// analysis step and the speed it chose can be read.
OutputDigest Output(int rate, const std::vector<float>& mono, float speed, bool nonlinear) {
    OutputDigest digest;
    SpeedyStream* s = SpeedyCreateStream(rate, 2);
    EXPECT_NE(s, nullptr);
    if (!s) return digest;
    if (nonlinear) {
        SpeedyEnableNonlinear(s, 1.0f);
        EXPECT_TRUE(SpeedyAllocateBuffers(s, 2048));
    }
    SpeedySetSpeed(s, speed);
    SpeedySetPitch(s, 1.0f);
    const int hop = SpeedySonicBufferSize(s);
    std::vector<float> in(size_t(hop) * 2), block(size_t(4096) * 2);
    double energy = 0.0;
    int64_t inBlock = 0;
    auto drain = [&] {
        for (int got; (got = SpeedyReadFloats(s, block.data(), 4096)) > 0;)
            for (int i = 0; i < got; ++i) {
                energy += double(block[size_t(2 * i)]) * block[size_t(2 * i)] +
                          double(block[size_t(2 * i + 1)]) * block[size_t(2 * i + 1)];
                if (++inBlock == speedy_reference::kDigestBlock) {
                    digest.blockEnergy.push_back(float(energy));
                    energy = 0.0;
                    inBlock = 0;
                }
                ++digest.frames;
            }
    };
    for (size_t at = 0; at < mono.size(); at += size_t(hop)) {
        const size_t n = std::min<size_t>(size_t(hop), mono.size() - at);
        for (size_t i = 0; i < n; ++i) in[2 * i] = in[2 * i + 1] = mono[at + i];
        SpeedyWriteFloats(s, in.data(), int(n));
        if (nonlinear) digest.speeds.push_back(SpeedyCurrentSpeed(s));
        drain();
    }
    SpeedyFlushStream(s);
    drain();
    SpeedyDestroyStream(s);
    return digest;
}

struct OutputCase {
    float speed;
    bool nonlinear;
    const char* name;
};
const OutputCase kOutputCases[] = {{1.5f, true, "Nonlinear15"}, {0.75f, true, "Nonlinear075"},
                                   {1.5f, false, "Plain15"}};

void WriteArray(FILE* f, const char* name, const std::vector<float>& values) {
    std::fprintf(f, "inline const float %s[] = {\n", name);
    for (size_t i = 0; i < values.size(); ++i)
        std::fprintf(f, "%.9g,%s", values[i], (i % 8 == 7 || i + 1 == values.size()) ? "\n" : " ");
    std::fprintf(f, "};\n");
}

constexpr double kFlipLimit = 0.02;
constexpr int kMostFlips = 3;

// Every value within rounding of the reference, but for up to `flips`
// values that may be off by up to kFlipLimit.
void ExpectNearTable(const std::vector<float>& got, const float* expected, size_t count, double relative,
                     double absolute, const char* what, int flips = 0) {
    ASSERT_EQ(got.size(), count) << what;
    int off = 0, beyondFlip = 0;
    for (size_t i = 0; i < count; ++i) {
        const double difference = std::fabs(double(got[i]) - expected[i]);
        // Compared so that a NaN counts as off too.
        if (difference <= absolute + relative * std::fabs(expected[i])) continue;
        ++off;
        if (!(difference <= kFlipLimit) && ++beyondFlip <= 5)
            ADD_FAILURE() << what << " [" << i << "]: " << got[i] << " against " << expected[i];
    }
    EXPECT_EQ(beyondFlip, 0) << what;
    EXPECT_LE(off, flips) << what << ": more values off than a bin at the threshold explains";
}

TEST(SpeedyReference, TensionsAndOutputAreThoseOfTheReference) {
    const char* record = std::getenv("QUAVELLE_SPEEDY_REFERENCE");
    FILE* f = record ? std::fopen(record, "w") : nullptr;
    if (record) {
        ASSERT_NE(f, nullptr) << record;
    }

    const std::vector<float> signal44 = ReferenceSignal(44100, 4.0);
    const std::vector<float> tensions44 = Tensions(44100, ToSixteenBits(signal44));
    const std::vector<float> tensions48 = Tensions(48000, ToSixteenBits(ReferenceSignal(48000, 4.0)));
    std::vector<OutputDigest> outputs;
    for (const OutputCase& c : kOutputCases) outputs.push_back(Output(44100, signal44, c.speed, c.nonlinear));

    if (f) {
        WriteArray(f, "kTensions44100", tensions44);
        WriteArray(f, "kTensions48000", tensions48);
        for (size_t i = 0; i < outputs.size(); ++i) {
            const std::string name = std::string("k") + kOutputCases[i].name;
            std::fprintf(f, "inline constexpr int64_t %sFrames = %lld;\n", name.c_str(),
                         static_cast<long long>(outputs[i].frames));
            WriteArray(f, (name + "Energy").c_str(), outputs[i].blockEnergy);
            if (kOutputCases[i].nonlinear) WriteArray(f, (name + "Speeds").c_str(), outputs[i].speeds);
        }
        std::fclose(f);
        GTEST_SKIP() << "reference written to " << record;
    }

    using namespace speedy_reference;
    ExpectNearTable(tensions44, kTensions44100, std::size(kTensions44100), 1e-4, 1e-5, "tension at 44100 Hz",
                    kMostFlips);
    ExpectNearTable(tensions48, kTensions48000, std::size(kTensions48000), 1e-4, 1e-5, "tension at 48000 Hz",
                    kMostFlips);
    struct Reference {
        int64_t frames;
        const float* energy;
        size_t blocks;
        const float* speeds;
        size_t hops;
    } references[] = {
        {kNonlinear15Frames, kNonlinear15Energy, std::size(kNonlinear15Energy), kNonlinear15Speeds,
         std::size(kNonlinear15Speeds)},
        {kNonlinear075Frames, kNonlinear075Energy, std::size(kNonlinear075Energy), kNonlinear075Speeds,
         std::size(kNonlinear075Speeds)},
        {kPlain15Frames, kPlain15Energy, std::size(kPlain15Energy), nullptr, 0},
    };
    for (size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(kOutputCases[i].name);
        const Reference& r = references[i];
        const OutputDigest& got = outputs[i];
        if (!kOutputCases[i].nonlinear) {
            EXPECT_EQ(got.frames, r.frames);
            ExpectNearTable(got.blockEnergy, r.energy, r.blocks, 1e-5, 1e-7, "output energy");
            continue;
        }
        ExpectNearTable(got.speeds, r.speeds, r.hops, 1e-4, 1e-6, "speed", kMostFlips);
        EXPECT_NEAR(double(got.frames), double(r.frames), double(r.frames) * 0.002);
        // The mean power over the whole blocks.
        double power = 0.0, expected = 0.0;
        for (float e : got.blockEnergy) power += e;
        for (size_t b = 0; b < r.blocks; ++b) expected += r.energy[b];
        power /= double(std::max<size_t>(got.blockEnergy.size(), 1));
        expected /= double(std::max<size_t>(r.blocks, 1));
        EXPECT_NEAR(power, expected, expected * 0.03);
    }
}

}  // namespace
