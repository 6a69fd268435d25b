// The FIFO between a tempo stage's refills and its stream procedure.
#include <gtest/gtest.h>

#include <vector>

#include "audio/sample_fifo.h"

namespace {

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
