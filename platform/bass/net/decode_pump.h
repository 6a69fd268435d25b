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

class NetThread;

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

    // Starts the thread, which opens with `open`. A seekable decoder (a
    // file's) seeks as it is; the others need SetReopener for the first seek.
    explicit DecodePump(Opener open, bool seekable = false, int ringSeconds = 2);
    // Stops the thread and waits a short while for it (the caller closed the
    // buffer, so its reads end). A decoder that does not return then (Media
    // Foundation stuck under Wine) is left to its thread, which ends on its
    // own, releases the decoder there and is joined at the latest by BASS_Free.
    ~DecodePump();

    // Opener's thread: waits until the decoder is open or failed, at most until
    // GetTickCount64() reaches deadlineMs. BASS_OK (with *facts, and the tag
    // blocks the decoder found copied into *tags), the opener's error, or
    // BASS_ERROR_TIMEOUT.
    int WaitOpened(uint64_t deadlineMs, Facts* facts, bass_standin::TagStore* tags);
    // Sets how to open a seekable decoder on the complete body (the first seek).
    void SetReopener(Opener reopen);
    // Any thread but the mixing one: waits until `frames` frames are decoded
    // ahead (all the ring holds at most), the decoder has ended, or
    // GetTickCount64() reaches deadlineMs; true unless the deadline came.
    bool WaitDecoded(int frames, uint64_t deadlineMs);
    void Stop();

    // The stream's reader, one call at a time: up to `frames` frames, 0 at the
    // end, kDecoderStalled when nothing is decoded yet. No wait, lock or allocation.
    int Read(float* out, int frames);
    // Under the stream's processLock (so no Read runs): the pump's thread seeks,
    // reopening first when needed; the caller waits for it. false when the
    // decoder cannot seek there.
    bool Seek(int64_t frame);
    // The exact length once a reopened decoder knows it, else -1.
    int64_t ExactLength() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;       // shared with the thread
    std::shared_ptr<NetThread> thread_;
};

// A decoder whose reads take from a pump's ring: for a file decoder that
// must stay off the mixing thread (FFmpeg's, which allocates as it
// decodes). `open` runs on the pump's thread, which also seeks. The mixing
// thread only copies what is decoded (a stall when the pump fell behind);
// any other reader waits for it, so a decoding stream still hands out its
// whole length. Opening and each seek return once a little is decoded. Null
// with *error (the opener's, or BASS_ERROR_TIMEOUT when it did not answer
// within openMs).
std::unique_ptr<bass_standin::Decoder> OpenDecodedAhead(DecodePump::Opener open, int openMs, int* error);

} // namespace bassnet
