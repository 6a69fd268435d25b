/*
 * Passes body bytes from a writing thread to a reading one under one mutex, with one condition
 * variable for waits on both sides. Positions are absolute offsets in the body: data_ begins at
 * base_, and readPos_ stays between base_ and the end of data_. Until Commit nothing is dropped,
 * so the reader can go back; after it, a buffer without keepAll_ sheds read bytes and can hold
 * Append back. Finish and Close are never undone, and both release waiting readers.
 */
#include "platform/bass/net/net_buffer.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace bassnet {

NetBuffer::NetBuffer(int64_t totalSize, bool keepAll, int timeoutMs)
    : totalSize_(totalSize), keepAll_(keepAll), timeoutMs_(timeoutMs > 0 ? timeoutMs : 1) {}

bool NetBuffer::Append(const char* data, size_t size) {
    std::unique_lock<std::mutex> l(lock_);
    // Before Commit the limit does not apply: the reader may still rewind, and nothing is dropped
    // yet. The test comes before the append, so unread data can pass kLiveLimit by one piece.
    if (!keepAll_)
        changed_.wait(l, [&] { return closed_ || (base_ + int64_t(data_.size()) - readPos_) < kLiveLimit || !committed_; });
    if (closed_) return false;
    data_.append(data, size);
    changed_.notify_all();
    return true;
}

// Bytes already buffered stay readable; read reports the error only once they are used up.
void NetBuffer::Finish(bool error) {
    std::lock_guard<std::mutex> l(lock_);
    finished_ = true;
    error_ = error;
    changed_.notify_all();
}

void NetBuffer::Close() {
    std::lock_guard<std::mutex> l(lock_);
    closed_ = true;
    changed_.notify_all();
}

void NetBuffer::Commit() {
    std::lock_guard<std::mutex> l(lock_);
    committed_ = true;
    changed_.notify_all();
}

void NetBuffer::KeepEverything() {
    std::lock_guard<std::mutex> l(lock_);
    keepAll_ = true;
    changed_.notify_all();
}

bool NetBuffer::Finished() const {
    std::lock_guard<std::mutex> l(lock_);
    return finished_;
}
bool NetBuffer::FinishedWithError() const {
    std::lock_guard<std::mutex> l(lock_);
    return finished_ && error_;
}
bool NetBuffer::TimedOut() const {
    std::lock_guard<std::mutex> l(lock_);
    return timedOut_;
}
int64_t NetBuffer::Unread() const {
    std::lock_guard<std::mutex> l(lock_);
    return base_ + int64_t(data_.size()) - readPos_;
}
int64_t NetBuffer::Downloaded() const {
    std::lock_guard<std::mutex> l(lock_);
    return base_ + int64_t(data_.size());
}

// Once base_ has moved, the start of the body is gone, and an empty string is returned rather than
// bytes from its middle.
std::string NetBuffer::Peek(size_t n) const {
    std::lock_guard<std::mutex> l(lock_);
    if (base_ != 0) return std::string();
    return data_.substr(0, n);
}

int64_t NetBuffer::LastOggGranule(size_t n) const {
    std::lock_guard<std::mutex> l(lock_);
    if (!finished_ || error_ || base_ != 0 || data_.size() < 14) return -1;
    const size_t from = data_.size() > n ? data_.size() - n : 0;
    const size_t page = data_.rfind("OggS");
    if (page == std::string::npos || page < from || page + 14 > data_.size()) return -1;
    int64_t granule = 0;
    // The granule is the eight little-endian bytes at offsets 6 to 13 of the page, hence the
    // 14-byte minimum. Going from the highest byte down, 80 BB followed by six zeros gives 0xBB80
    // = 48000.
    for (int i = 7; i >= 0; --i) granule = granule << 8 | uint8_t(data_[page + 6 + size_t(i)]);
    return granule;
}

void NetBuffer::SetOpenLimits(uint64_t deadlineMs, int64_t budgetBytes) {
    std::lock_guard<std::mutex> l(lock_);
    openDeadline_ = deadlineMs;
    openBudget_ = budgetBytes;
}

bool NetBuffer::OpenBudgetExceeded() const {
    std::lock_guard<std::mutex> l(lock_);
    return budgetExceeded_;
}

namespace {
// A memory view that keeps its buffer alive.
class CompleteBodySource final : public bass_standin::ByteSource {
public:
    CompleteBodySource(std::shared_ptr<const NetBuffer> owner, std::shared_ptr<bass_standin::ByteSource> view)
        : owner_(std::move(owner)), view_(std::move(view)) {}
    int64_t read(void* dst, int64_t bytes) override { return view_->read(dst, bytes); }
    bool seek(int64_t offset) override { return view_->seek(offset); }
    int64_t tell() const override { return view_->tell(); }
    int64_t size() const override { return view_->size(); }
    bool seekable() const override { return true; }

private:
    // Declared before view_, so it is destroyed after it: the view reads the buffer's own data_,
    // which must outlive it.
    std::shared_ptr<const NetBuffer> owner_;
    std::shared_ptr<bass_standin::ByteSource> view_;
};
} // namespace

// self must be the pointer that owns this very buffer, as it is what keeps data_ alive for the
// view. The checks ensure that the body ended without error and that no byte was dropped or will
// be.
std::shared_ptr<bass_standin::ByteSource> NetBuffer::CompleteView(const std::shared_ptr<NetBuffer>& self) const {
    std::lock_guard<std::mutex> l(lock_);
    if (!finished_ || error_ || base_ != 0 || !keepAll_ || data_.empty()) return nullptr;
    return std::make_shared<CompleteBodySource>(self, bass_standin::OpenMemoryByteSource(data_.data(), data_.size()));
}

// n is an offset in the body, not a count of unread bytes, so a caller wanting more than it has
// read adds tell(). True can also mean that the buffer finished or closed with fewer bytes.
bool NetBuffer::WaitFor(int64_t n, int waitMs) {
    std::unique_lock<std::mutex> l(lock_);
    const bool ok = changed_.wait_for(l, std::chrono::milliseconds(waitMs >= 0 ? waitMs : timeoutMs_), [&] {
        return closed_ || finished_ || base_ + int64_t(data_.size()) >= n;
    });
    // Only running out the network time-out marks the stream as timed out; a caller's own shorter
    // wait leaves no trace.
    if (!ok && waitMs < 0) timedOut_ = true;
    return ok;
}

int64_t NetBuffer::read(void* dst, int64_t bytes) {
    if (bytes <= 0) return 0;
    std::unique_lock<std::mutex> l(lock_);
    auto available = [&] { return base_ + int64_t(data_.size()) - readPos_; };
    const bool opening = !committed_;
    // Reads are cut at the budget, and only the next one fails: with a budget of 100 and readPos_
    // 90, a request for 20 gets at most 10 bytes, then -1.
    if (opening && openBudget_ >= 0) {
        if (readPos_ >= openBudget_) {
            budgetExceeded_ = true;
            return -1;
        }
        bytes = std::min(bytes, openBudget_ - readPos_);
    }
    if (available() == 0 && !finished_ && !closed_) {
        int64_t waitMs = timeoutMs_;
        if (opening && openDeadline_) {
            const uint64_t now = GetTickCount64();
            // With the deadline past, the wait is 0 ms, so only bytes that are already there can
            // be read.
            waitMs = now >= openDeadline_ ? 0 : std::min<int64_t>(waitMs, int64_t(openDeadline_ - now));
        }
        if (!changed_.wait_for(l, std::chrono::milliseconds(waitMs),
                               [&] { return available() > 0 || finished_ || closed_; })) {
            timedOut_ = true;
            return 0;
        }
    }
    const int64_t n = std::min(bytes, available());
    // Reached with nothing left to read: -1 for a broken download, 0 for a normal end or a closed
    // buffer.
    if (n <= 0) return (error_ && !closed_) ? -1 : 0;
    memcpy(dst, data_.data() + (readPos_ - base_), size_t(n));
    readPos_ += n;
    // Drop what was read from a live buffer, a large piece at a time.
    if (committed_ && !keepAll_ && readPos_ - base_ > 256 * 1024) {
        // Erasing shifts all that remains, so it is done only after more than 256 KiB were read.
        // Reads in between wake nobody: an Append held at kLiveLimit resumes here, which works
        // because this threshold is well below that limit.
        data_.erase(0, size_t(readPos_ - base_));
        base_ = readPos_;
        changed_.notify_all();
    }
    return n;
}

bool NetBuffer::seek(int64_t offset) {
    std::lock_guard<std::mutex> l(lock_);
    // Read bytes may be gone by now, so only a seek to the current position succeeds.
    if (committed_ && !keepAll_) return offset == readPos_;
    if (offset < base_ || offset > base_ + int64_t(data_.size())) return false;
    readPos_ = offset;
    return true;
}

int64_t NetBuffer::tell() const {
    std::lock_guard<std::mutex> l(lock_);
    return readPos_;
}

} // namespace bassnet
