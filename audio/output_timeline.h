#pragma once
// Where on the source's time line each frame of a tempo stage's output came
// from. A stage produces output ahead of what is heard (its FIFO, the time
// scaler's own latency, the output stream's buffer and the device), and at
// a tempo that may change from one block to the next; the stage notes, as it
// produces, the source frame that its output has reached, and asks, for the
// output frame being heard, which source frame that is.
//
// Threads: Reset on the thread that holds the stage's mutex while nothing
// reads (the UI thread, attaching or seeking); Add by the producer under that
// mutex (the mixing thread); SourceAt on the UI
// thread without the mutex, at any time. Add and SourceAt allocate nothing.
#include <atomic>
#include <cstdint>
#include <memory>

class OutputTimeline {
public:
    // Points kept: a few seconds of output at the finest spacing the stages
    // note them (one per refill of 1024 source frames at ten times speed).
    static constexpr int64_t kPoints = 8192;

    OutputTimeline();

    // Output frame 0 (the first after an attach or a seek) is source frame
    // `sourceFrame`; everything noted before is forgotten.
    void Reset(int64_t sourceFrame);
    // The output produced so far, `outputFrames` frames since the reset,
    // reaches source frame `sourceFrame`. Output frames never go back; a
    // source frame before the reset's or before the last one noted is taken
    // as that one (a time scaler's latency at the start).
    void Add(int64_t outputFrames, int64_t sourceFrame);
    // The source frame of output frame `outputFrame`, between the points
    // noted around it; the reset's frame before the first point, the last
    // one noted after it.
    int64_t SourceAt(int64_t outputFrame) const;

private:
    struct Point {
        std::atomic<int64_t> output{0};
        std::atomic<int64_t> source{0};
    };
    Point& Slot(int64_t index) const { return points_[size_t(index % kPoints)]; }

    std::unique_ptr<Point[]> points_;
    // Points noted since the reset; the first is the reset's.
    std::atomic<int64_t> count_{0};
};
