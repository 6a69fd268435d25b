// Centre cancel on generated stereo signals: amount 0 passes unchanged,
// negative amounts narrow without delay, positive amounts remove an identical
// pair and pass an opposite pair at 0.75 after the 4095-frame delay, the
// 16-bit edge conversion, and the in-place path that the DSP callback uses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/dsp/center_cancel.h"

namespace {

constexpr int kDelay = 4095;

// Interleaved stereo: left = a sine, right = sign * the same sine (plus an
// optional second tone on the left only).
std::vector<float> Stereo(int frames, float sign, float leftOnly = 0.0f) {
    std::vector<float> x(2 * static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        const float s = 0.4f * std::sin(0.031f * f) + 0.2f * std::sin(0.17f * f);
        x[2 * f] = s + leftOnly * std::sin(0.05f * f);
        x[2 * f + 1] = sign * s;
    }
    return x;
}

void Prepare(CenterCancelProcessor& p, float amount) {
    ASSERT_TRUE(p.Configure(44100, 4096));
    p.SetAmount(amount);
}

double Rms(const std::vector<float>& x, size_t from, size_t to, int channel) {
    double e = 0.0;
    for (size_t f = from; f < to; ++f) e += double(x[2 * f + channel]) * x[2 * f + channel];
    return std::sqrt(e / double(to - from));
}

TEST(CenterCancel, AmountZeroAndNegativeAmountsActAtOnce) {
    const std::vector<float> in = Stereo(3000, 0.5f, 0.3f);
    std::vector<float> out(in.size());
    CenterCancelProcessor p;
    Prepare(p, 0.0f);
    p.Process(in.data(), 3000, out.data());
    EXPECT_EQ(out, in);

    struct Case {
        float amount;
        float sideKept;
    } cases[] = {{-1.0f, 0.0f}, {-0.5f, 0.5f}, {-0.2f, 0.8f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        p.SetAmount(c.amount);
        p.Process(in.data(), 3000, out.data());
        for (int f = 0; f < 3000; ++f) {
            const float mid = (in[2 * f] + in[2 * f + 1]) * 0.5f;
            const float side = (in[2 * f] - in[2 * f + 1]) * 0.5f;
            ASSERT_NEAR(out[2 * f], mid + c.sideKept * side, 1e-6f);
            ASSERT_NEAR(out[2 * f + 1], mid - c.sideKept * side, 1e-6f);
        }
    }
}

TEST(CenterCancel, RemovesAnIdenticalPairAndPassesAnOppositePair) {
    const int frames = 40000;
    for (float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(sign);
        const std::vector<float> in = Stereo(frames, sign);
        std::vector<float> out(in.size());
        CenterCancelProcessor p;
        Prepare(p, 1.0f);
        // Irregular blocks, as the mixing thread hands them over.
        for (int done = 0, step = 333; done < frames; done += step, step = step * 7 % 1901 + 64) {
            const int count = std::min(step, frames - done);
            p.Process(in.data() + 2 * done, count, out.data() + 2 * done);
        }
        for (int f = 0; f < kDelay; ++f) {
            ASSERT_EQ(out[2 * f], 0.0f) << f;
            ASSERT_EQ(out[2 * f + 1], 0.0f) << f;
        }
        const size_t settled = kDelay + 4096;
        const double inLevel = Rms(in, settled - kDelay, frames - kDelay, 0);
        if (sign > 0) {
            EXPECT_LT(Rms(out, settled, frames, 0), inLevel * 1e-3);
            EXPECT_LT(Rms(out, settled, frames, 1), inLevel * 1e-3);
        } else {
            // The side signal passes at 0.75, delayed by 4095 frames, with L = -R kept.
            for (size_t f = settled; f < static_cast<size_t>(frames); ++f) {
                ASSERT_NEAR(out[2 * f], 0.75f * in[2 * (f - kDelay)], 2e-4f) << f;
                ASSERT_NEAR(out[2 * f + 1], -out[2 * f], 2e-4f) << f;
            }
        }
    }
}

TEST(CenterCancel, SixteenBitEdgeConversion) {
    CenterCancelProcessor p;
    Prepare(p, 0.0f);
    const std::int16_t in[8] = {32767, -32768, 1, -1, 16384, -16384, 0, 100};
    std::int16_t out[8] = {};
    int produced = 0;
    ProcessCenterCancel16(&p, in, 4, out, &produced);
    EXPECT_EQ(produced, 4);
    const std::int16_t expected[8] = {32766, -32767, 0, 0, 16383, -16383, 0, 99};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(CenterCancel, InPlacePathMatchesSeparateBuffersOverManyRingCycles) {
    // 25 ring lengths of audio: the read position wraps many times.
    const int frames = 25 * 8192 + 77;
    const std::vector<float> in = Stereo(frames, 1.0f, 0.4f);
    std::vector<float> separate(in.size()), inPlace = in;
    CenterCancelProcessor a, b;
    Prepare(a, 0.6f);
    Prepare(b, 0.6f);
    a.Process(in.data(), frames, separate.data());
    for (int done = 0, step = 5000; done < frames; done += step) b.ProcessInPlace(inPlace.data() + 2 * done, std::min(step, frames - done));
    EXPECT_EQ(inPlace, separate);
    // What is not shared (the left-only tone) survives the cancellation.
    EXPECT_GT(Rms(separate, frames - 20000, frames, 0), 0.1);
    CenterCancelProcessor unprepared;
    std::vector<float> untouched = in;
    unprepared.ProcessInPlace(untouched.data(), 1000);
    EXPECT_EQ(untouched, in);
}

}  // namespace
