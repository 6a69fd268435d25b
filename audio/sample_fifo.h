#pragma once
// A first-in first-out store of interleaved float samples with a capacity
// fixed by Reserve, for audio produced ahead of what a stream procedure is
// asked for. Push and Pop allocate nothing. Not thread-safe.
#include <algorithm>
#include <cstddef>
#include <vector>

class SampleFifo {
public:
    // Sizes the store (allocates; not on the mixing thread) and empties it.
    void Reserve(size_t samples) {
        data_.assign(samples, 0.0f);
        Clear();
    }
    void Clear() { read_ = count_ = 0; }
    size_t Size() const { return count_; }
    size_t Capacity() const { return data_.size(); }

    // Appends up to n samples; returns how many fitted.
    size_t Push(const float* samples, size_t n) {
        n = std::min(n, data_.size() - count_);
        size_t write = (read_ + count_) % std::max<size_t>(data_.size(), 1);
        for (size_t done = 0; done < n;) {
            const size_t run = std::min(n - done, data_.size() - write);
            std::copy(samples + done, samples + done + run, data_.begin() + ptrdiff_t(write));
            done += run;
            write = (write + run) % data_.size();
        }
        count_ += n;
        return n;
    }
    // Moves up to n samples out; returns how many.
    size_t Pop(float* out, size_t n) {
        n = std::min(n, count_);
        for (size_t done = 0; done < n;) {
            const size_t run = std::min(n - done, data_.size() - read_);
            std::copy(data_.begin() + ptrdiff_t(read_), data_.begin() + ptrdiff_t(read_ + run), out + done);
            done += run;
            read_ = (read_ + run) % data_.size();
        }
        count_ -= n;
        return n;
    }

private:
    std::vector<float> data_;
    size_t read_ = 0, count_ = 0;
};
