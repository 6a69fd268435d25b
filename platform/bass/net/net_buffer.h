#pragma once
// The byte buffer between a network download and the decoder reading it. The
// download thread appends, the decoder (on its own thread, see decode_pump.h)
// reads; a read waits (at most the network time-out) only when no byte is
// buffered and the download goes on.
// While the format is being detected the buffer can be rewound to its start;
// after Commit, a buffer that does not keep everything (live streams, or
// BASS_STREAM_BLOCK) drops what was read and holds the download back when
// too much is waiting. No Win32.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/bass/byte_source.h"

namespace bassnet {

class NetBuffer : public bass_standin::ByteSource {
public:
    // totalSize: the body's length, -1 when unknown (live). keepAll: keep
    // every byte (finite downloads without BASS_STREAM_BLOCK).
    NetBuffer(int64_t totalSize, bool keepAll, int timeoutMs);

    // Download thread: adds body bytes. Waits while a live buffer is full;
    // false once the buffer was closed (the stream is going away).
    bool Append(const char* data, size_t size);
    // Download thread: no more bytes will come (error: it broke off).
    void Finish(bool error);
    // Stream side: wakes and ends every wait; later appends are refused.
    void Close();
    // Format detected: rewinding ends and read bytes may be dropped.
    void Commit();
    // Download thread, before its first Append: keep every byte after all
    // (an HLS recording, known as such once its playlist is read).
    void KeepEverything();
    // Until Commit, reads wait at most until GetTickCount64() reaches
    // deadlineMs, and a read past budgetBytes of the body fails: a decoder
    // looking for its format in a body that is none (an ID3v2 header declaring
    // hundreds of MiB, then zeros) gives up within the open's own waits.
    void SetOpenLimits(uint64_t deadlineMs, int64_t budgetBytes);
    bool OpenBudgetExceeded() const;

    bool Finished() const;
    bool FinishedWithError() const;
    bool TimedOut() const;
    int64_t Unread() const;      // bytes buffered after the read position
    int64_t Downloaded() const;  // body bytes received so far
    // A copy of up to n bytes from the start of the body (while nothing was dropped).
    std::string Peek(size_t n) const;
    // The granule position of the last Ogg page within the last n bytes of a
    // complete body kept whole; -1 when there is none.
    int64_t LastOggGranule(size_t n) const;
    // The whole body of a complete download kept whole, as a seekable source
    // of its own (null otherwise). The bytes no longer change by then.
    std::shared_ptr<bass_standin::ByteSource> CompleteView(const std::shared_ptr<NetBuffer>& self) const;
    // Waits until at least n bytes arrived or the download ended; false on
    // time-out (the network time-out, or waitMs when given).
    bool WaitFor(int64_t n, int waitMs = -1);

    // ByteSource, for the decoder. Presented as not seekable: decoders read
    // it front to back like a pipe.
    int64_t read(void* dst, int64_t bytes) override;
    bool seek(int64_t offset) override;  // only to the start, before Commit
    int64_t tell() const override;
    int64_t size() const override { return totalSize_; }
    bool seekable() const override { return false; }

private:
    static constexpr int64_t kLiveLimit = 2 * 1024 * 1024;  // unread bytes before the download waits
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::string data_;        // bytes from offset base_ of the body
    int64_t base_ = 0;
    int64_t readPos_ = 0;     // absolute offset in the body
    const int64_t totalSize_;
    bool keepAll_;
    const int timeoutMs_;
    bool committed_ = false;
    bool finished_ = false, error_ = false, closed_ = false, timedOut_ = false;
    uint64_t openDeadline_ = 0;     // 0: none
    int64_t openBudget_ = -1;       // -1: none
    bool budgetExceeded_ = false;
};

} // namespace bassnet
