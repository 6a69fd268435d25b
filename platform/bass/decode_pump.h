#pragma once
// A decoder that must stay off the mixing thread (FFmpeg's allocates as it
// decodes; a network stream's reads wait for the network) runs on a thread
// of its own: it opens the decoder, then decodes ahead into a ring of float
// frames. The stream's reader (the mixing thread) only takes from that ring:
// it never waits, locks or allocates, and an empty ring is a stall. Seeks,
// and the reopening on the complete body that a network stream's first seek
// needs, also run on that thread; the caller waits for them a bounded while.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "bass.h"
#include "platform/bass/decoder.h"

namespace bassnet {
class NetThread;
}

namespace bass_standin {

class DecodePump {
public:
    // Runs on the pump's thread; null with *error set when the data is none
    // of its formats.
    using Opener = std::function<std::unique_ptr<Decoder>(int* error)>;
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
    int WaitOpened(uint64_t deadlineMs, Facts* facts, TagStore* tags);
    // Sets how to open a seekable decoder on the complete body (the first seek).
    void SetReopener(Opener reopen);
    // Any thread but the mixing one: waits until `frames` frames are decoded
    // ahead of the reader (all the ring holds at most), the decoder has ended,
    // or GetTickCount64() reaches deadlineMs; true unless the deadline came.
    bool WaitDecoded(int frames, uint64_t deadlineMs);
    void Stop();

    // The stream's reader, one call at a time: up to `frames` frames, 0 at the
    // end, kDecoderStalled when nothing is decoded yet (or a seek is still
    // running). No wait, lock or allocation.
    int Read(float* out, int frames);
    // Under the stream's processLock (so no Read runs): asks the pump's thread
    // to seek, reopening first when needed, and waits for it at most
    // kSeekWaitMs. False when the decoder cannot seek there (or the pump is
    // gone); true when it did, or is still at it: then Read stalls until the
    // frames of the new position come, and a seek that fails after all ends
    // the stream, as a read error does.
    bool Seek(int64_t frame);
    // The exact length once a reopened decoder knows it, else -1.
    int64_t ExactLength() const;

    // The longest a seek holds its caller (a window's thread).
    static constexpr int kSeekWaitMs = 400;

    struct Core;

private:
    std::shared_ptr<Core> core_;       // shared with the thread
    std::shared_ptr<bassnet::NetThread> thread_;
};

// A decoder whose reads take from a pump's ring: for a file decoder that
// must stay off the mixing thread (FFmpeg's, which allocates as it
// decodes). `open` runs on the pump's thread, which also seeks. The mixing
// thread only copies what is decoded (a stall when the pump fell behind);
// any other reader waits for it, so a decoding stream still hands out its
// whole length. Opening returns once a little is decoded, a seek once it is
// done and a little is decoded or a fixed bound has passed. Null with *error
// (the opener's, or BASS_ERROR_TIMEOUT when it did not answer within openMs).
std::unique_ptr<Decoder> OpenDecodedAhead(DecodePump::Opener open, int openMs, int* error);

} // namespace bass_standin
