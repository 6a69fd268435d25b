#include "audio/output_timeline.h"

#include <algorithm>

namespace {

// Points the producer may add while a reader looks: a reader keeps this far
// from the oldest slot, which is the next to be overwritten.
constexpr int64_t kReadMargin = 1024;

}  // namespace

OutputTimeline::OutputTimeline() : points_(new Point[size_t(kPoints)]) { Reset(0); }

void OutputTimeline::Reset(int64_t sourceFrame) {
    Slot(0).output.store(0, std::memory_order_relaxed);
    Slot(0).source.store(sourceFrame, std::memory_order_relaxed);
    count_.store(1, std::memory_order_release);
}

void OutputTimeline::Add(int64_t outputFrames, int64_t sourceFrame) {
    const int64_t n = count_.load(std::memory_order_relaxed);
    Point& last = Slot(n - 1);
    const int64_t lastOutput = last.output.load(std::memory_order_relaxed);
    sourceFrame = std::max(sourceFrame, last.source.load(std::memory_order_relaxed));
    if (outputFrames < lastOutput) return;
    if (outputFrames == lastOutput) {
        // Nothing more came out: the same output frame now stands later.
        // (Either value is right for a reader that sees one of them.)
        if (n > 1) last.source.store(sourceFrame, std::memory_order_release);
        return;
    }
    Point& next = Slot(n);
    next.output.store(outputFrames, std::memory_order_relaxed);
    next.source.store(sourceFrame, std::memory_order_relaxed);
    count_.store(n + 1, std::memory_order_release);
}

int64_t OutputTimeline::SourceAt(int64_t outputFrame) const {
    for (int attempt = 0;; ++attempt) {
        const int64_t n = count_.load(std::memory_order_acquire);
        const int64_t first = std::max<int64_t>(0, n - kPoints + kReadMargin);
        // The last point at or before the frame (binary search: output
        // frames rise with the index).
        int64_t lo = first, hi = n - 1;
        if (outputFrame < Slot(lo).output.load(std::memory_order_acquire)) {
            hi = lo;
        } else {
            while (lo < hi) {
                const int64_t mid = lo + (hi - lo + 1) / 2;
                if (Slot(mid).output.load(std::memory_order_acquire) <= outputFrame) lo = mid;
                else hi = mid - 1;
            }
        }
        const int64_t at = lo;
        const int64_t out0 = Slot(at).output.load(std::memory_order_acquire);
        const int64_t src0 = Slot(at).source.load(std::memory_order_acquire);
        int64_t result = src0;
        if (at + 1 < n && outputFrame > out0) {
            const int64_t out1 = Slot(at + 1).output.load(std::memory_order_acquire);
            const int64_t src1 = Slot(at + 1).source.load(std::memory_order_acquire);
            if (out1 > out0)
                result = src0 + int64_t(double(src1 - src0) * double(std::min(outputFrame, out1) - out0) /
                                        double(out1 - out0));
        }
        // The slots read were not overwritten meanwhile: the answer holds.
        if (count_.load(std::memory_order_acquire) < first + kPoints || attempt >= 3) return result;
    }
}
