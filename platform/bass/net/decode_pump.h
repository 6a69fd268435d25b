#pragma once
// A network stream's decoder runs on a thread of its own: it opens the
// decoder (reading the download buffer, which may wait for the network),
// then decodes ahead into a ring of float frames. The stream's reader (the
// mixing thread) only takes from that ring: it never waits, locks or
// allocates, and an empty ring is a stall. Seeks, and the reopening on the
// complete body that the first seek needs, also run on that thread, so the
// mixing thread is never held up by them.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bass.h"
#include "platform/bass/decoder.h"

namespace bassnet {

class DecodePump {
public:
    // Runs on the pump's thread; null with *error set when the body is none
    // of its formats.
    using Opener = std::function<std::unique_ptr<bass_standin::Decoder>(int* error)>;
    // What the decoder turned out to be, fixed at open.
    struct Facts {
        int rate = 0, channels = 0, bits = 0;
        int64_t length = -1;
        DWORD ctype = 0;
        double kbps = 0;
        bool vbr = false;
    };

    // Starts the thread, which opens with `open` and copies the decoder's tags
    // into *tags (which must outlive the pump).
    DecodePump(Opener open, bass_standin::TagStore* tags);
    ~DecodePump();   // stops and joins the thread (the caller closed the buffer first)

    // Opener's thread: waits until the decoder is open or failed, at most until
    // GetTickCount64() reaches deadlineMs. BASS_OK (with *facts), the opener's
    // error, or BASS_ERROR_TIMEOUT.
    int WaitOpened(uint64_t deadlineMs, Facts* facts);
    // Sets how to open a seekable decoder on the complete body (the first seek).
    void SetReopener(Opener reopen);
    // Ends the thread's work: the next blocking read it does returns (the
    // caller closes the buffer), the thread then ends.
    void Stop();

    // The stream's reader, one call at a time: up to `frames` frames, 0 at the
    // end, kDecoderStalled when nothing is decoded yet. No wait, lock or allocation.
    int Read(float* out, int frames);
    // Under the stream's processLock (so no Read runs): the pump's thread seeks,
    // reopening first when needed; the caller waits for it. false when the
    // decoder cannot seek there.
    bool Seek(int64_t frame);
    // The exact length once a reopened decoder knows it, else -1.
    int64_t ExactLength() const { return exactLength_.load(); }

private:
    void Main();
    void Decode();
    void DoSeek();

    Opener open_, reopen_;
    bass_standin::TagStore* tags_;
    std::unique_ptr<bass_standin::Decoder> decoder_;   // the pump's thread only
    bool seekable_ = false;

    std::mutex lock_;                 // guards the request and result fields below
    std::condition_variable changed_;
    bool opened_ = false, stop_ = false;
    int openResult_ = BASS_ERROR_TIMEOUT;
    Facts facts_;
    bool seekRequested_ = false, seekDone_ = false, seekOk_ = false;
    int64_t seekFrame_ = 0;

    // The ring: written by the pump's thread, read by the stream's reader.
    std::vector<float> ring_;         // allocated once, after open, before opened_
    size_t channels_ = 0;
    std::atomic<uint64_t> head_{0};   // samples written (pump)
    std::atomic<uint64_t> tail_{0};   // samples taken (reader)
    std::atomic<bool> ended_{false};  // the decoder gave its last frame
    std::atomic<int64_t> exactLength_{-1};
    HANDLE wake_ = nullptr;           // auto-reset: room in the ring, a request, stop
    std::thread thread_;
};

} // namespace bassnet
