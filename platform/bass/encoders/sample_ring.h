#pragma once
// Single-producer single-consumer ring of float samples between the thread
// that feeds an encoder (the mixing thread) and the encoder's own worker.
// Neither side locks; the storage is allocated once by the constructor.
#include <atomic>
#include <cstddef>
#include <vector>

namespace bassenc {

class SampleRing {
public:
    explicit SampleRing(size_t capacityPow2) : data_(capacityPow2), mask_(capacityPow2 - 1) {}

    // Producer: copies as many of `count` samples as fit; returns how many.
    size_t push(const float* src, size_t count) {
        const size_t head = head_.load(std::memory_order_relaxed);
        const size_t tail = tail_.load(std::memory_order_acquire);
        const size_t space = data_.size() - (head - tail);
        const size_t n = count < space ? count : space;
        for (size_t i = 0; i < n; ++i) data_[(head + i) & mask_] = src[i];
        head_.store(head + n, std::memory_order_release);
        return n;
    }
    // Consumer: copies at most `count` samples out; returns how many.
    size_t pop(float* dst, size_t count) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        const size_t head = head_.load(std::memory_order_acquire);
        const size_t avail = head - tail;
        const size_t n = count < avail ? count : avail;
        for (size_t i = 0; i < n; ++i) dst[i] = data_[(tail + i) & mask_];
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }
    size_t available() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }

private:
    std::vector<float> data_;
    size_t mask_;
    std::atomic<size_t> head_{0};  // written by the producer
    std::atomic<size_t> tail_{0};  // written by the consumer
};

} // namespace bassenc
