#pragma once
// Maps output frames of a tempo stage back to the source frames they carry,
// so the reported position is that of what is heard, not of what has been
// decoded. The stage adds a checkpoint (output frames produced, source
// frame they have reached) as it produces; a query interpolates between
// the checkpoints around the output frame being heard.
//
// A fixed ring: adding and querying allocate nothing. The owner serialises
// calls (the stage's mutex).
#include <array>
#include <cstddef>
#include <cstdint>

class HeardTimeline {
public:
    // Output frame 0 carries source frame `start`; frames before it are
    // never reported.
    void Reset(int64_t start) {
        start_ = start;
        count_ = 0;
        head_ = 0;
        Add(0, start);
    }
    // From output frame `outputFrame` on, the output carries source frame
    // `sourceFrame` (both non-decreasing; an older checkpoint is dropped
    // when the ring is full).
    void Add(int64_t outputFrame, int64_t sourceFrame) {
        if (sourceFrame < start_) sourceFrame = start_;
        if (count_ > 0) {
            const Point& last = points_[Index(count_ - 1)];
            if (outputFrame < last.output) outputFrame = last.output;
            if (sourceFrame < last.source) sourceFrame = last.source;
            if (outputFrame == last.output) {
                points_[Index(count_ - 1)].source = sourceFrame;
                return;
            }
        }
        if (count_ == kCapacity) {
            head_ = (head_ + 1) % kCapacity;
            --count_;
        }
        points_[Index(count_)] = {outputFrame, sourceFrame};
        ++count_;
    }
    // The source frame heard when `outputFrame` output frames have been heard.
    int64_t SourceFrameAt(int64_t outputFrame) const {
        if (count_ == 0) return start_;
        const Point& first = points_[Index(0)];
        if (outputFrame <= first.output) return first.source;
        const Point& last = points_[Index(count_ - 1)];
        if (outputFrame >= last.output) return last.source;
        size_t lo = 0, hi = count_ - 1;  // points_[lo].output < outputFrame <= points_[hi].output
        while (hi - lo > 1) {
            const size_t mid = (lo + hi) / 2;
            if (points_[Index(mid)].output < outputFrame) lo = mid;
            else hi = mid;
        }
        const Point& a = points_[Index(lo)];
        const Point& b = points_[Index(hi)];
        const double f = double(outputFrame - a.output) / double(b.output - a.output);
        return a.source + int64_t(f * double(b.source - a.source));
    }

private:
    struct Point {
        int64_t output = 0;
        int64_t source = 0;
    };
    static constexpr size_t kCapacity = 1024;
    size_t Index(size_t i) const { return (head_ + i) % kCapacity; }

    std::array<Point, kCapacity> points_{};
    size_t head_ = 0, count_ = 0;
    int64_t start_ = 0;
};
