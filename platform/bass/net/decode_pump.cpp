/*
 * Decodes on a thread of its own and passes the frames to a reader through a ring of floats. Main
 * opens the decoder, publishes its facts and stays in Decode, which fills the ring and carries out
 * seeks; Read empties it. Two atomic sample counts, head and tail, carry the ring without a lock,
 * while the open result, stop and seek requests go through the mutex. The ring's size and channels
 * are fixed before WaitOpened can report success, so a reader starts after that. DecodedAhead puts
 * a pump behind the ordinary Decoder interface.
 */
#include "platform/bass/net/decode_pump.h"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "bass.h"
#include "platform/bass/mixer.h"
#include "platform/bass/net/net_threads.h"

namespace bassnet {

namespace {
// One decoder read, and also the spare room in the ring: Decode reads only when a whole chunk
// fits.
constexpr int kChunkFrames = 1024;
constexpr int kStopWaitMs = 500;   // what freeing a stream waits for the thread
// Tag types a decoder finds at open that the stream hands out as they were.
const DWORD kOpenTagTypes[] = {BASS_TAG_OGG, BASS_TAG_APE, BASS_TAG_RIFF_INFO, BASS_TAG_VENDOR, BASS_TAG_MP4,
                                BASS_TAG_WMA};

// Counts both closing NULs: "A=1\0\0" stops at n = 3 and gives 5. The block has to end in two
// NULs, or the scan runs past it.
size_t ListLength(const char* p) {
    size_t n = 0;
    while (p[n] != '\0' || p[n + 1] != '\0') ++n;
    return n + 2;
}

// An ID3v2 block holds its header and the size it declares (see FitId3v2Header).
size_t Id3v2Length(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // The size is four bytes of 7 bits, high one first: 0, 0, 2, 1 is 2 << 7 | 1 = 257, so 267
    // with the header. Flag 0x10 announces a footer of 10 bytes more.
    return 10 + (size_t(b[6] & 0x7f) << 21 | size_t(b[7] & 0x7f) << 14 | size_t(b[8] & 0x7f) << 7 | (b[9] & 0x7f)) +
           ((b[5] & 0x10) ? 10 : 0);
}

// The store hands out bare pointers, so each block's length has to be worked out by its kind:
// double NUL, fixed 128 bytes, or the declared ID3v2 size.
void CopyOpenTags(const bass_standin::TagStore& from, bass_standin::TagStore& to) {
    for (DWORD type : kOpenTagTypes)
        if (const char* block = from.get(type)) to.set(type, std::string(block, ListLength(block)));
    if (const char* id3 = from.get(BASS_TAG_ID3)) to.set(BASS_TAG_ID3, std::string(id3, 128));
    if (const char* id3v2 = from.get(BASS_TAG_ID3V2)) to.set(BASS_TAG_ID3V2, std::string(id3v2, Id3v2Length(id3v2)));
}
} // namespace

// Everything the thread touches; it may outlive the DecodePump in front of it.
struct DecodePump::Core {
    Opener open, reopen;
    int ringSeconds = 2;
    bass_standin::TagStore tags;                        // found at open, copied out by WaitOpened
    std::unique_ptr<bass_standin::Decoder> decoder;     // the pump's thread only
    // Set before the thread starts, then touched by that thread alone; DoSeek turns it on once a
    // reopened decoder is in place.
    bool seekable = false;

    std::mutex lock;                  // guards the request and result fields below
    std::condition_variable changed;
    bool opened = false, stop = false;
    int openResult = BASS_ERROR_TIMEOUT;
    Facts facts;
    bool seekRequested = false, seekDone = false, seekOk = false;
    int64_t seekFrame = 0;

    // The ring: written by the pump's thread, read by the stream's reader.
    std::vector<float> ring;          // allocated once, after open, before `opened`
    // 0 until an open succeeds, which Read and WaitDecoded take as "no ring yet".
    size_t channels = 0;
    // Both counts only grow and are never wrapped: head - tail is the fill, and count %
    // ring.size() the place in the ring.
    std::atomic<uint64_t> head{0};    // samples written (pump)
    std::atomic<uint64_t> tail{0};    // samples taken (reader)
    std::atomic<bool> ended{false};   // the decoder gave its last frame
    std::atomic<int64_t> exactLength{-1};
    // Auto-reset events: a signal set while nobody waits is kept for the next wait, so a wake-up
    // between a check and its wait is not lost.
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);   // room in the ring, a request, stop
    HANDLE decoded = CreateEventW(nullptr, FALSE, FALSE, nullptr);   // frames written, the end, a seek done

    ~Core() {
        CloseHandle(wake);
        CloseHandle(decoded);
    }
    void Main();
    void Decode();
    void DoSeek();
};

DecodePump::DecodePump(Opener open, bool seekable, int ringSeconds) : core_(std::make_shared<Core>()) {
    core_->open = std::move(open);
    core_->seekable = seekable;
    core_->ringSeconds = ringSeconds;
    // The thread holds its own reference, so the Core and its event handles last until both the
    // pump and the thread have let go.
    std::shared_ptr<Core> core = core_;
    thread_ = StartNetThread([core] {
        try {
            core->Main();
        } catch (...) {
            core->decoder.reset();
            std::lock_guard<std::mutex> l(core->lock);
            // Ends the wait in WaitOpened at once. A failure after a good open keeps its BASS_OK,
            // and `ended` lets the reader drain the ring and then get 0.
            if (!core->opened) core->openResult = BASS_ERROR_UNKNOWN;
            core->opened = true;
            core->ended = true;
            core->changed.notify_all();
            SetEvent(core->decoded);
        }
    });
}

DecodePump::~DecodePump() {
    Stop();
    thread_->JoinWithin(kStopWaitMs);
}

void DecodePump::Stop() {
    {
        // Set under the lock so that a waiter in Seek cannot check the flag, miss the notify and
        // then sleep on. The event below cuts short a wait in Decode; a decoder call already
        // running is not interrupted.
        std::lock_guard<std::mutex> l(core_->lock);
        core_->stop = true;
        core_->changed.notify_all();
    }
    SetEvent(core_->wake);
}

void DecodePump::SetReopener(Opener reopen) {
    std::lock_guard<std::mutex> l(core_->lock);
    core_->reopen = std::move(reopen);
}

int64_t DecodePump::ExactLength() const { return core_->exactLength.load(); }

int DecodePump::WaitOpened(uint64_t deadlineMs, Facts* facts, bass_standin::TagStore* tags) {
    Core& c = *core_;
    std::unique_lock<std::mutex> l(c.lock);
    while (!c.opened) {
        const uint64_t now = GetTickCount64();
        if (now >= deadlineMs) return BASS_ERROR_TIMEOUT;
        // May wake early, so the loop works out the rest anew: deadline 10000 at 9400 waits 600
        // ms. A timeout leaves the opening under way.
        c.changed.wait_for(l, std::chrono::milliseconds(deadlineMs - now));
    }
    if (c.openResult != BASS_OK) return c.openResult;
    if (facts) *facts = c.facts;
    if (tags) CopyOpenTags(c.tags, *tags);
    return BASS_OK;
}

void DecodePump::Core::Main() {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);   // for decoders that use COM
    int error = BASS_ERROR_FILEFORM;
    std::unique_ptr<bass_standin::Decoder> d = open(&error);
    if (d) {
        // Written without the lock: nobody reads the facts, tags or ring before `opened` is set
        // under it below.
        facts.rate = d->rate();
        facts.channels = d->channels();
        facts.bits = d->originalBits();
        facts.length = d->lengthFrames();
        facts.ctype = d->ctype();
        facts.kbps = d->bitrateKbps();
        facts.vbr = d->variableBitrate();
        CopyOpenTags(d->tags, tags);
        if (facts.rate > 0 && facts.channels > 0 && facts.channels <= 8) {
            channels = size_t(facts.channels);
            // For 44100 Hz stereo and 2 seconds: 176400 + 2048 = 178448 floats. The size is a
            // multiple of the channels, so frames stay whole across the wrap.
            ring.assign(size_t(facts.rate) * channels * size_t(ringSeconds) + size_t(kChunkFrames) * channels, 0.0f);
            decoder = std::move(d);
        } else {
            error = BASS_ERROR_FORMAT;
        }
    }
    {
        std::lock_guard<std::mutex> l(lock);
        opened = true;
        // An opener that returned null but left BASS_OK must not look like success.
        openResult = decoder ? BASS_OK : (error == BASS_OK ? BASS_ERROR_FILEFORM : error);
        changed.notify_all();
    }
    if (decoder) Decode();
    decoder.reset();   // on this thread: a decoder is freed where it was made
    d.reset();
    // Only a successful CoInitializeEx may be balanced, and only after the decoders, which may use
    // COM, are gone.
    if (SUCCEEDED(com)) CoUninitialize();
}

void DecodePump::Core::Decode() {
    std::vector<float> chunk(size_t(kChunkFrames) * channels);
    for (;;) {
        {
            std::unique_lock<std::mutex> l(lock);
            if (stop) return;
            if (seekRequested) {
                // DoSeek takes the same lock, which is not recursive.
                l.unlock();
                DoSeek();
                continue;
            }
        }
        const uint64_t used = head.load() - tail.load();
        // At the end the thread stays and waits too, since a seek can start the decoding again.
        if (ended.load() || ring.size() - used < chunk.size()) {
            WaitForSingleObject(wake, 50);
            continue;
        }
        // May wait for the network: this thread is there for it.
        const int n = decoder->read(chunk.data(), kChunkFrames);
        // Tested before the end check, so that a stall is retried and not taken for the last
        // frame.
        if (n == bass_standin::kDecoderStalled) {
            WaitForSingleObject(wake, 20);
            continue;
        }
        if (n <= 0) {
            ended = true;
            SetEvent(decoded);
            continue;
        }
        const size_t samples = size_t(n) * channels;
        const uint64_t at = head.load(std::memory_order_relaxed);
        for (size_t i = 0; i < samples;) {
            // Copies in two runs at the wrap: with 178448 floats and position 178000, 2048 samples
            // go as 448 to the tail of the ring and 1600 to its start.
            const size_t pos = size_t((at + i) % ring.size());
            const size_t run = std::min(samples - i, ring.size() - pos);
            std::memcpy(&ring[pos], &chunk[i], run * sizeof(float));
            i += run;
        }
        // Published after the copy, with release, so a reader that sees the new head also sees the
        // samples below it.
        head.store(at + samples, std::memory_order_release);
        SetEvent(decoded);
    }
}

bool DecodePump::WaitDecoded(int frames, uint64_t deadlineMs) {
    Core& c = *core_;
    for (;;) {
        {
            std::lock_guard<std::mutex> l(c.lock);
            // True here means that waiting longer is pointless, not that frames are there; the
            // following Read tells which.
            if (c.stop || (c.opened && c.openResult != BASS_OK)) return true;
        }
        if (c.channels > 0) {
            const uint64_t have = (c.head.load(std::memory_order_acquire) - c.tail.load()) / c.channels;
            // Decode pauses once less than a chunk is free, so only this much is sure to be
            // reached: 89224 - 1024 = 88200 frames in the example of 2 seconds. Asking for more
            // could wait until the deadline.
            const uint64_t room = c.ring.size() / c.channels - kChunkFrames;
            if (have >= std::min<uint64_t>(uint64_t(std::max(frames, 1)), room) || c.ended.load()) return true;
        }
        const uint64_t now = GetTickCount64();
        if (now >= deadlineMs) return false;
        // Stop does not signal this event, so the wait is cut into 50 ms slices to notice it.
        WaitForSingleObject(c.decoded, DWORD(std::min<uint64_t>(deadlineMs - now, 50)));
    }
}

int DecodePump::Read(float* out, int frames) {
    Core& c = *core_;
    if (c.channels == 0 || frames <= 0) return c.ended.load() ? 0 : bass_standin::kDecoderStalled;
    // Read before head: if the end is already seen, head holds the last frames too, and an empty
    // ring is truly the end. The other way round, a final chunk written in between would be lost.
    const bool ended = c.ended.load(std::memory_order_acquire);
    const uint64_t tail = c.tail.load(std::memory_order_relaxed);
    const uint64_t avail = c.head.load(std::memory_order_acquire) - tail;
    const size_t samples = size_t(std::min<uint64_t>(avail / c.channels, uint64_t(frames))) * c.channels;
    if (samples == 0) return ended ? 0 : bass_standin::kDecoderStalled;
    for (size_t i = 0; i < samples;) {
        const size_t pos = size_t((tail + i) % c.ring.size());
        const size_t run = std::min(samples - i, c.ring.size() - pos);
        std::memcpy(out + i, &c.ring[pos], run * sizeof(float));
        i += run;
    }
    // Frees the room only after the copy, as the pump may overwrite it at once.
    c.tail.store(tail + samples, std::memory_order_release);
    SetEvent(c.wake);
    return int(samples / c.channels);
}

bool DecodePump::Seek(int64_t frame) {
    Core& c = *core_;
    std::unique_lock<std::mutex> l(c.lock);
    if (!c.opened || c.openResult != BASS_OK || c.stop) return false;
    c.seekFrame = frame;
    c.seekRequested = true;
    c.seekDone = false;
    SetEvent(c.wake);
    // Has no deadline: it lasts as long as the reopening and the decoder's seek take, unless Stop
    // ends it.
    c.changed.wait(l, [&] { return c.seekDone || c.stop; });
    return c.seekDone && c.seekOk;
}

// The pump's thread, while the requester holds the stream's processLock (no Read).
void DecodePump::Core::DoSeek() {
    int64_t frame;
    Opener reopenNow;
    {
        // Copies the request so that the opener and the seek, which can be slow, run without the
        // lock.
        std::lock_guard<std::mutex> l(lock);
        frame = seekFrame;
        reopenNow = reopen;
    }
    bool ok = false;
    if (!seekable && reopenNow) {
        int error = 0;
        std::unique_ptr<bass_standin::Decoder> d = reopenNow(&error);
        // The ring and the facts were fixed at the first open, so a decoder of another rate or
        // channel count is dropped and the seek fails.
        if (d && d->rate() == facts.rate && d->channels() == int(channels)) {
            decoder = std::move(d);
            seekable = true;
            if (decoder->lengthFrames() >= 0) exactLength = decoder->lengthFrames();
        }
    }
    if (seekable) ok = decoder->seek(frame);
    if (ok) {
        // Drops what was decoded before the jump. Moving the reader's own count is allowed only
        // because no Read runs now; after a failed seek the ring keeps its frames.
        tail.store(head.load());
        ended = false;
    }
    std::lock_guard<std::mutex> l(lock);
    seekRequested = false;
    seekDone = true;
    seekOk = ok;
    changed.notify_all();
}

namespace {

constexpr int kAheadRingSeconds = 4;     // a file's decoder keeps well ahead of any tempo
constexpr int kPrimeMs = 250;            // decoded before an open or a seek returns
constexpr int kPrimeWaitMs = 5000;
constexpr int kReadWaitMs = 10000;       // what a reader off the mixing thread waits at most

class DecodedAhead final : public bass_standin::Decoder {
public:
    explicit DecodedAhead(DecodePump::Opener open) : pump_(std::move(open), true, kAheadRingSeconds) {}
    ~DecodedAhead() override { pump_.Stop(); }

    int Open(int openMs) {
        // Fills facts_ and the tags inherited from Decoder; until then the rate is 0 and the
        // length -1.
        const int result = pump_.WaitOpened(GetTickCount64() + uint64_t(openMs), &facts_, &tags);
        if (result == BASS_OK) prime();
        return result;
    }

    int rate() const override { return facts_.rate; }
    int channels() const override { return facts_.channels; }
    int64_t lengthFrames() const override { return facts_.length; }
    DWORD ctype() const override { return facts_.ctype; }
    int originalBits() const override { return facts_.bits; }
    double bitrateKbps() const override { return facts_.kbps; }
    bool variableBitrate() const override { return facts_.vbr; }

    int read(float* out, int frames) override {
        int n = pump_.Read(out, frames);
        if (n != bass_standin::kDecoderStalled || bass_standin::OnMixingThread()) return n;
        // A reader that may wait: the pump is behind, not at the end.
        pump_.WaitDecoded(frames, GetTickCount64() + kReadWaitMs);
        // Can still be a stall if the deadline passed first.
        n = pump_.Read(out, frames);
        return n;
    }

    bool seek(int64_t frame) override {
        if (!pump_.Seek(frame)) return false;
        prime();
        return true;
    }

private:
    // At 44100 Hz this is 11025 frames. A missed deadline is no error: the reader just starts with
    // less in the ring.
    void prime() { pump_.WaitDecoded(facts_.rate * kPrimeMs / 1000, GetTickCount64() + kPrimeWaitMs); }

    DecodePump pump_;
    DecodePump::Facts facts_;
};

} // namespace

std::unique_ptr<bass_standin::Decoder> OpenDecodedAhead(DecodePump::Opener open, int openMs, int* error) {
    auto decoder = std::make_unique<DecodedAhead>(std::move(open));
    const int result = decoder->Open(openMs);
    if (result != BASS_OK) {
        *error = result;
        return nullptr;
    }
    return decoder;
}

} // namespace bassnet
