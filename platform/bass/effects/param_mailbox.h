#pragma once
// Hands a parameter record from the thread that sets it (the caller of
// BASS_FXSetParameters) to the mixing thread without making the mixing thread
// wait: the writer takes a tiny spin lock, the reader only tries it and keeps
// its previous values for one block when the writer holds it.
#include <atomic>

namespace bassfx {

template <typename T>
class ParamMailbox {
public:
    // Any thread but the mixing thread.
    void Post(const T& value) {
        while (lock_.test_and_set(std::memory_order_acquire)) {
        }
        pending_ = value;
        dirty_ = true;
        lock_.clear(std::memory_order_release);
    }
    // Mixing thread: copies a newer record into `out`; true when it did.
    bool TryTake(T& out) {
        if (lock_.test_and_set(std::memory_order_acquire)) return false;
        bool took = dirty_;
        if (took) {
            out = pending_;
            dirty_ = false;
        }
        lock_.clear(std::memory_order_release);
        return took;
    }
    // The last record posted (any thread but the mixing thread).
    T Latest() {
        while (lock_.test_and_set(std::memory_order_acquire)) {
        }
        T copy = pending_;
        lock_.clear(std::memory_order_release);
        return copy;
    }

private:
    std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
    T pending_{};
    bool dirty_ = false;
};

} // namespace bassfx
