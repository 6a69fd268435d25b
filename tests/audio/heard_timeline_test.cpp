// The map from heard output frames back to source frames, and the FIFO.
#include <gtest/gtest.h>

#include <vector>

#include "audio/heard_timeline.h"
#include "audio/sample_fifo.h"

namespace {

TEST(HeardTimeline, InterpolatesBetweenCheckpointsAndNeverReportsBeforeItsStart) {
    HeardTimeline t;
    t.Reset(1000);
    // Twice as fast: 512 output frames carry 1024 source frames, after a
    // latency during which the source frame stays at the start.
    t.Add(512, 1000 - 300);   // still inside the latency: clamped to the start
    t.Add(1024, 1000 + 724);
    t.Add(1536, 1000 + 1748);
    struct Case {
        int64_t heard, source;
    } cases[] = {{0, 1000}, {256, 1000}, {512, 1000}, {768, 1362}, {1024, 1724}, {1280, 2236}, {9999, 2748}};
    for (const Case& c : cases) EXPECT_EQ(t.SourceFrameAt(c.heard), c.source) << c.heard;
    // The ring keeps the newest checkpoints when it overflows.
    for (int i = 2; i < 5000; ++i) t.Add(int64_t(i) * 1000, int64_t(i) * 2000);
    EXPECT_EQ(t.SourceFrameAt(4000500), 8001000);
}

TEST(SampleFifo, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
    SampleFifo fifo;
    fifo.Reserve(8);
    std::vector<float> in = {1, 2, 3, 4, 5, 6}, out(8, 0.0f);
    EXPECT_EQ(fifo.Push(in.data(), 6), 6u);
    EXPECT_EQ(fifo.Pop(out.data(), 4), 4u);
    EXPECT_EQ(fifo.Push(in.data(), 6), 6u);
    EXPECT_EQ(fifo.Push(in.data(), 6), 0u);  // full
    EXPECT_EQ(fifo.Pop(out.data(), 8), 8u);
    EXPECT_EQ(out, (std::vector<float>{5, 6, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(fifo.Size(), 0u);
}

}  // namespace
