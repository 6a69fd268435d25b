// Partitioned convolution against a direct convolution in double precision:
// the unit impulse gives the input one block late, mix and gain, partition
// counts, channel separation and a restart that keeps the tail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/dsp/partitioned_convolution.h"

namespace {

std::vector<float> Noise(size_t count, std::uint32_t seed, float level) {
    std::vector<float> x(count);
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

std::unique_ptr<ConvolutionState> StateFor(const std::vector<float>& left, const std::vector<float>& right) {
    auto state = ConvolutionState::Create(BuildConvolutionKernel(left.data(), right.data(), left.size()));
    EXPECT_TRUE(state);
    return state;
}

// Feeds the buffer through in irregular pieces, as the mixing thread does.
void Feed(ConvolutionState& state, std::vector<float>& stereo, float mix, float gainDb) {
    const int frames = static_cast<int>(stereo.size() / 2);
    for (int done = 0, step = 441; done < frames; done += step, step = step * 5 % 2039 + 17)
        state.Process(stereo.data() + 2 * done, std::min(step, frames - done), mix, gainDb);
}

TEST(PartitionedConvolution, UnitImpulseMixAndGain) {
    const std::vector<float> impulse = {1.0f};
    const std::vector<float> input = Noise(2 * 9000, 5u, 0.5f);
    struct Case {
        float mix, gainDb, wetFactor, dryFactor;
    } cases[] = {{100, 0, 1.0f, 0.0f}, {0, 0, 0.0f, 1.0f}, {50, 0, 0.5f, 0.5f}, {100, 20, 10.0f, 0.0f}, {100, -20, 0.1f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mix " << c.mix << " gain " << c.gainDb);
        auto state = StateFor(impulse, impulse);
        std::vector<float> out = input;
        Feed(*state, out, c.mix, c.gainDb);
        for (size_t i = 0; i < out.size(); ++i) {
            const float delayed = i >= 2 * kConvolutionBlock ? input[i - 2 * kConvolutionBlock] : 0.0f;
            ASSERT_NEAR(out[i], c.wetFactor * delayed + c.dryFactor * input[i], 2e-5f * (1.0f + c.wetFactor)) << i;
        }
    }
}

TEST(PartitionedConvolution, MatchesDirectConvolutionPerChannel) {
    // Responses of different lengths per channel, one of them partial.
    const size_t irFrames = 3 * kConvolutionBlock + 300;
    std::vector<float> irLeft = Noise(irFrames, 11u, 0.3f), irRight = Noise(irFrames, 12u, 0.3f);
    for (size_t i = 2000; i < irFrames; ++i) irRight[i] = 0.0f;
    const int frames = 12000;
    std::vector<float> input = Noise(2 * frames, 13u, 0.5f);
    auto state = StateFor(irLeft, irRight);
    EXPECT_EQ(state->Kernel().partitions, 4);
    std::vector<float> out = input;
    Feed(*state, out, 100, 0);
    double worst = 0.0;
    for (int t = kConvolutionBlock; t < frames; ++t) {
        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<float>& ir = channel == 0 ? irLeft : irRight;
            double expected = 0.0;
            const int source = t - kConvolutionBlock;
            for (size_t k = 0; k < irFrames && static_cast<int>(k) <= source; ++k)
                expected += double(ir[k]) * input[2 * (source - static_cast<int>(k)) + channel];
            worst = std::max(worst, std::fabs(expected - out[2 * t + channel]));
        }
    }
    EXPECT_LT(worst, 1e-4);

    // Left input alone does not reach the right output: both channels share
    // one transform, so rounding leaves crosstalk 100 dB down at most.
    auto separate = StateFor(irLeft, irRight);
    std::vector<float> leftOnly = input;
    for (int f = 0; f < frames; ++f) leftOnly[2 * f + 1] = 0.0f;
    Feed(*separate, leftOnly, 100, 0);
    float leak = 0.0f, level = 0.0f;
    for (int f = 0; f < frames; ++f) {
        level = std::max(level, std::fabs(leftOnly[2 * f]));
        leak = std::max(leak, std::fabs(leftOnly[2 * f + 1]));
    }
    EXPECT_GT(level, 1.0f);
    EXPECT_LT(leak, 1e-5f * level);
}

// A response long enough to take its tail in the long partitions: taps on
// both sides of every boundary between partitions and between the two
// sizes, against the direct sum. Then a restart in the middle of a long
// block: an echo from before it still arrives, and from the long part too.
TEST(PartitionedConvolution, ALongResponseMatchesDirectConvolution) {
    const size_t irFrames = kConvolutionTailFrom + 5000;
    struct Tap {
        size_t at;
        float left, right;
    };
    std::vector<Tap> taps;
    const std::vector<float> values = Noise(64, 21u, 0.5f);
    const size_t edges[] = {0, kConvolutionBlock, 3 * kConvolutionBlock, kConvolutionTailStart,
                            kConvolutionTailStart + kConvolutionTailBlock, kConvolutionTailStart + 3 * kConvolutionTailBlock,
                            irFrames};
    for (size_t e : edges) {
        for (size_t at : {e - 1, e, e + 1}) {
            if (at >= irFrames) continue;
            const size_t i = taps.size() % 32;
            taps.push_back({at, values[2 * i], values[2 * i + 1]});
        }
    }
    taps.push_back({20000, 0.25f, -0.5f});
    std::vector<float> irLeft(irFrames, 0.0f), irRight(irFrames, 0.0f);
    for (const Tap& t : taps) {
        irLeft[t.at] = t.left;
        irRight[t.at] = t.right;
    }
    auto state = StateFor(irLeft, irRight);
    EXPECT_EQ(state->Kernel().partitions, static_cast<int>(ConvolutionPartitions(irFrames)));
    EXPECT_GT(state->Kernel().tail.partitions, 0);

    const int frames = static_cast<int>(irFrames) + 3 * kConvolutionTailBlock;
    const std::vector<float> input = Noise(2 * static_cast<size_t>(frames), 22u, 0.5f);
    std::vector<float> out = input;
    Feed(*state, out, 100, 0);
    double worst = 0.0;
    for (int t = 0; t < frames; ++t) {
        for (int channel = 0; channel < 2; ++channel) {
            double expected = 0.0;
            const int source = t - kConvolutionBlock;
            for (const Tap& tap : taps)
                if (static_cast<int>(tap.at) <= source)
                    expected += double(channel ? tap.right : tap.left) * input[2 * (source - static_cast<int>(tap.at)) + channel];
            worst = std::max(worst, std::fabs(expected - out[2 * t + channel]));
        }
    }
    EXPECT_LT(worst, 1e-4);

    // A click, one echo in the head and one in the long part, and a restart
    // 476 frames into the second block: the block starts again, and both
    // echoes come where they were due from its start (the click's block
    // is kept).
    std::vector<float> ir(irFrames, 0.0f);
    ir[1000] = 1.0f;
    ir[30000] = 0.5f;
    auto restarted = StateFor(ir, ir);
    std::vector<float> before(2 * 1500, 0.0f);
    before[0] = before[1] = 1.0f;
    restarted->Process(before.data(), 1500, 100, 0);
    restarted->Restart();
    std::vector<float> after(2 * 40000, 0.0f);
    restarted->Process(after.data(), 40000, 100, 0);
    for (int at : {1000, 30000}) {
        EXPECT_NEAR(after[2 * at], at == 1000 ? 1.0f : 0.5f, 1e-4f) << at;
        EXPECT_NEAR(after[2 * at + 1], at == 1000 ? 1.0f : 0.5f, 1e-4f) << at;
    }
}

TEST(PartitionedConvolution, PartitionCountsAndRestartKeepsTheTail) {
    struct Case {
        size_t frames;
        int partitions;
    } cases[] = {{1, 1}, {1024, 1}, {1025, 2}, {4096, 4}, {44100, 44}};
    for (const Case& c : cases) {
        std::vector<float> ir(c.frames, 0.0f);
        ir[0] = 1.0f;
        auto kernel = BuildConvolutionKernel(ir.data(), ir.data(), c.frames);
        ASSERT_TRUE(kernel);
        EXPECT_EQ(kernel->partitions, c.partitions) << c.frames;
        EXPECT_EQ(ConvolutionPartitions(c.frames), static_cast<size_t>(c.partitions));
    }
    // A response that yields no partitions leaves the signal untouched.
    auto empty = ConvolutionState::Create(BuildConvolutionKernel(nullptr, nullptr, 0));
    ASSERT_TRUE(empty);
    std::vector<float> samples = Noise(2000, 3u, 0.5f), copy = samples;
    empty->Process(samples.data(), 1000, 100, 0);
    EXPECT_EQ(samples, copy);

    // An impulse 1000 frames late: after a restart the echo of what came
    // before still arrives, where it was due.
    std::vector<float> ir(2048, 0.0f);
    ir[1000] = 1.0f;
    auto state = StateFor(ir, ir);
    std::vector<float> click(2 * kConvolutionBlock, 0.0f);
    click[0] = click[1] = 1.0f;
    state->Process(click.data(), kConvolutionBlock, 100, 0);
    state->Restart();
    std::vector<float> silence(2 * 4096, 0.0f);
    state->Process(silence.data(), 4096, 100, 0);
    EXPECT_NEAR(silence[2 * 1000], 1.0f, 1e-4f);
    EXPECT_NEAR(silence[2 * 1000 + 1], 1.0f, 1e-4f);
}

}  // namespace
