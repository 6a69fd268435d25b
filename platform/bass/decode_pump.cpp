#include "platform/bass/decode_pump.h"

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/bass/id3v2_tag.h"
#include "platform/bass/mixer.h"
#include "platform/bass/net/net_threads.h"

namespace bass_standin {

namespace {
// The pump decodes once this much is free in the ring, straight into it. A
// network stream's decoder reads this much at a time, so its frames show as
// they arrive; a file's reads up to kFileBatchFrames (small enough that a
// decoder just faster than the sound still keeps ahead of a playing stream).
constexpr int kChunkFrames = 1024;
constexpr int kFileBatchFrames = 8192;
constexpr int kStopWaitMs = 500;   // what freeing a stream waits for the thread
// A full ring is refilled once this part of it is free again, so a playing
// stream wakes its pump a few times a second, not once per mixer period.
constexpr size_t kRefillParts = 4;
constexpr uint64_t kNoWaiter = UINT64_MAX;
// What the pump waits on a full ring or at the end: every change it waits for
// (a refill, a seek, a stop) is signalled, so this only bounds a lost signal.
constexpr DWORD kPumpIdleWaitMs = 1000;
// Tag types a decoder finds at open that the stream hands out as they were.
const DWORD kOpenTagTypes[] = {BASS_TAG_OGG, BASS_TAG_APE, BASS_TAG_RIFF_INFO, BASS_TAG_VENDOR, BASS_TAG_MP4,
                                BASS_TAG_WMA};

size_t ListLength(const char* p) {
    size_t n = 0;
    while (p[n] != '\0' || p[n + 1] != '\0') ++n;
    return n + 2;
}

void CopyOpenTags(const TagStore& from, TagStore& to) {
    for (DWORD type : kOpenTagTypes)
        if (const char* block = from.get(type)) to.set(type, std::string(block, ListLength(block)));
    if (const char* id3 = from.get(BASS_TAG_ID3)) to.set(BASS_TAG_ID3, std::string(id3, 128));
    // A stored ID3v2 block holds the size its header declares (FitId3v2Header).
    if (const char* id3v2 = from.get(BASS_TAG_ID3V2))
        if (const uint64_t size = Id3v2TagSize(reinterpret_cast<const unsigned char*>(id3v2), 10, Id3v2Extent::WithFooter))
            to.set(BASS_TAG_ID3V2, std::string(id3v2, size_t(size)));
}
} // namespace

// Everything the thread touches; it may outlive the DecodePump in front of it.
struct DecodePump::Core {
    Opener open, reopen;
    int ringSeconds = 2;
    TagStore tags;                          // found at open, copied out by WaitOpened
    std::unique_ptr<Decoder> decoder;       // the pump's thread only
    bool seekable = false;
    int batchFrames = kChunkFrames;         // the most one decoder read gives

    std::mutex lock;                  // guards the request and result fields below
    std::condition_variable changed;
    bool opened = false, stop = false;
    bool dead = false;                // the thread ended in an exception
    int openResult = BASS_ERROR_TIMEOUT;
    Facts facts;
    // Seeks: each request has a number; the pump serves the latest.
    uint64_t seekAsked = 0, seekServed = 0;
    int64_t seekFrame = 0;
    bool seekOk = false;
    bool seekLeft = false;            // the requester stopped waiting for the latest
    // Counts the stops and seeks asked (under the lock), so the pump takes
    // the lock only when one came.
    std::atomic<uint64_t> requests{0};

    // The ring: written by the pump's thread, read by the stream's reader.
    std::vector<float> ring;          // allocated once, after open, before `opened`
    size_t channels = 0;
    std::atomic<uint64_t> head{0};    // samples written (pump)
    std::atomic<uint64_t> tail{0};    // samples taken (reader; the pump while a seek is pending)
    std::atomic<bool> ended{false};   // the decoder gave its last frame
    std::atomic<bool> seekPending{false};   // a seek asked for and not served: the ring is stale
    std::atomic<int64_t> exactLength{-1};
    // Under Wine every SetEvent and wait is a round trip to its server, so
    // each side signals the other only when it waits, and for what it waits:
    std::atomic<bool> pumpWaitsForRoom{false};     // the ring was full (reader: signal a refill)
    std::atomic<uint64_t> wakeAtHead{kNoWaiter};   // a waiter's head to reach (pump: signal then)
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);      // room in the ring, a request, stop
    HANDLE decoded = CreateEventW(nullptr, FALSE, FALSE, nullptr);   // frames written, the end, a seek done

    ~Core() {
        CloseHandle(wake);
        CloseHandle(decoded);
    }
    void Main();
    void Decode();
    void Written(uint64_t newHead);
    // The pump decodes on while a chunk fits in the ring; once it is full,
    // it waits until this many samples are free.
    size_t refillSamples() const { return std::max(ring.size() / kRefillParts, size_t(kChunkFrames) * channels); }
    void DoSeek(int64_t frame, uint64_t request);
    void Died();
};

DecodePump::DecodePump(Opener open, bool seekable, int ringSeconds) : core_(std::make_shared<Core>()) {
    core_->open = std::move(open);
    core_->seekable = seekable;
    core_->batchFrames = seekable ? kFileBatchFrames : kChunkFrames;
    core_->ringSeconds = ringSeconds;
    std::shared_ptr<Core> core = core_;
    thread_ = bassnet::StartNetThread([core] {
        try {
            core->Main();
        } catch (...) {
            core->Died();
        }
    });
}

DecodePump::~DecodePump() {
    Stop();
    thread_->JoinWithin(kStopWaitMs);
}

void DecodePump::Stop() {
    {
        std::lock_guard<std::mutex> l(core_->lock);
        core_->stop = true;
        ++core_->requests;
        core_->changed.notify_all();
    }
    SetEvent(core_->wake);
}

void DecodePump::SetReopener(Opener reopen) {
    std::lock_guard<std::mutex> l(core_->lock);
    core_->reopen = std::move(reopen);
}

int64_t DecodePump::ExactLength() const { return core_->exactLength.load(); }

int DecodePump::WaitOpened(uint64_t deadlineMs, Facts* facts, TagStore* tags) {
    Core& c = *core_;
    std::unique_lock<std::mutex> l(c.lock);
    while (!c.opened) {
        const uint64_t now = GetTickCount64();
        if (now >= deadlineMs) return BASS_ERROR_TIMEOUT;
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
    std::unique_ptr<Decoder> d = open(&error);
    if (d) {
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
            ring.assign(size_t(facts.rate) * channels * size_t(ringSeconds) + size_t(kChunkFrames) * channels, 0.0f);
            decoder = std::move(d);
        } else {
            error = BASS_ERROR_FORMAT;
        }
    }
    {
        std::lock_guard<std::mutex> l(lock);
        opened = true;
        openResult = decoder ? BASS_OK : (error == BASS_OK ? BASS_ERROR_FILEFORM : error);
        changed.notify_all();
    }
    if (decoder) Decode();
    decoder.reset();   // on this thread: a decoder is freed where it was made
    d.reset();
    if (SUCCEEDED(com)) CoUninitialize();
}

// The thread's end by an exception (a decoder's): the stream ends as after a
// read error, and whoever waits for the pump is let go.
void DecodePump::Core::Died() {
    decoder.reset();
    std::lock_guard<std::mutex> l(lock);
    if (!opened) openResult = BASS_ERROR_UNKNOWN;
    opened = true;
    dead = true;
    if (seekPending.load()) tail.store(head.load());   // frames of the old position
    ended = true;
    seekPending = false;
    changed.notify_all();
    SetEvent(decoded);
}

void DecodePump::Core::Decode() {
    const size_t chunkSamples = size_t(kChunkFrames) * channels;
    bool waitingForRoom = false;
    uint64_t requestsSeen = 0;
    for (;;) {
        if (requests.load() != requestsSeen) {
            std::unique_lock<std::mutex> l(lock);
            requestsSeen = requests.load();
            if (stop) return;
            if (seekAsked != seekServed) {
                const int64_t frame = seekFrame;
                const uint64_t request = seekAsked;
                l.unlock();
                DoSeek(frame, request);
                continue;
            }
        }
        if (ended.load()) {
            WaitForSingleObject(wake, kPumpIdleWaitMs);
            continue;
        }
        const uint64_t at = head.load(std::memory_order_relaxed);
        const size_t room = ring.size() - size_t(at - tail.load());
        if (room < chunkSamples || (waitingForRoom && room < refillSamples())) {
            // Told as it waits (the reader's tail store, then this load, and
            // the reverse order there: one of the two sees the other).
            waitingForRoom = true;
            pumpWaitsForRoom.store(true);
            if (ring.size() - (head.load() - tail.load()) < refillSamples()) WaitForSingleObject(wake, kPumpIdleWaitMs);
            continue;
        }
        waitingForRoom = false;
        pumpWaitsForRoom.store(false, std::memory_order_relaxed);
        // Straight into the ring, up to its end (the ring holds whole frames).
        const size_t pos = size_t(at % ring.size());
        const size_t span = std::min({room, ring.size() - pos, size_t(batchFrames) * channels});
        // May wait for the network: this thread is there for it.
        const int n = decoder->read(&ring[pos], int(span / channels));
        if (n == kDecoderStalled) {
            WaitForSingleObject(wake, 20);
            continue;
        }
        if (n <= 0) {
            ended = true;
            SetEvent(decoded);
            continue;
        }
        Written(at + std::min(size_t(n) * channels, span));
    }
}

void DecodePump::Core::Written(uint64_t newHead) {
    head.store(newHead);
    uint64_t at = wakeAtHead.load();
    if (newHead >= at && wakeAtHead.compare_exchange_strong(at, kNoWaiter)) SetEvent(decoded);
}

bool DecodePump::WaitDecoded(int frames, uint64_t deadlineMs) {
    Core& c = *core_;
    for (;;) {
        {
            std::lock_guard<std::mutex> l(c.lock);
            if (c.stop || c.dead || (c.opened && c.openResult != BASS_OK)) return true;
        }
        if (c.channels > 0 && !c.seekPending.load(std::memory_order_acquire)) {
            // At most what the ring holds when its pump waits for a refill.
            const uint64_t held = (c.ring.size() - c.refillSamples()) / c.channels;
            const uint64_t most = held > kChunkFrames ? held - kChunkFrames : 1;
            const uint64_t want = std::min<uint64_t>(uint64_t(std::max(frames, 1)), most) * c.channels;
            const uint64_t target = c.tail.load() + want;
            // Asked before looking (the pump stores head, then loads this).
            c.wakeAtHead.store(target);
            if (c.head.load() >= target || c.ended.load()) return true;
        }
        const uint64_t now = GetTickCount64();
        if (now >= deadlineMs) return false;
        WaitForSingleObject(c.decoded, DWORD(std::min<uint64_t>(deadlineMs - now, 50)));
    }
}

int DecodePump::Read(float* out, int frames) {
    Core& c = *core_;
    if (c.seekPending.load(std::memory_order_acquire)) return kDecoderStalled;
    if (c.channels == 0 || frames <= 0) return c.ended.load() ? 0 : kDecoderStalled;
    const bool ended = c.ended.load(std::memory_order_acquire);
    const uint64_t tail = c.tail.load(std::memory_order_relaxed);
    const uint64_t avail = c.head.load(std::memory_order_acquire) - tail;
    const size_t samples = size_t(std::min<uint64_t>(avail / c.channels, uint64_t(frames))) * c.channels;
    if (samples == 0) return ended ? 0 : kDecoderStalled;
    for (size_t i = 0; i < samples;) {
        const size_t pos = size_t((tail + i) % c.ring.size());
        const size_t run = std::min(samples - i, c.ring.size() - pos);
        std::memcpy(out + i, &c.ring[pos], run * sizeof(float));
        i += run;
    }
    c.tail.store(tail + samples);
    // A refill's worth free: the pump waiting on a full ring goes on.
    if (c.pumpWaitsForRoom.load() && c.ring.size() - (c.head.load() - tail - samples) >= c.refillSamples() &&
        c.pumpWaitsForRoom.exchange(false))
        SetEvent(c.wake);
    return int(samples / c.channels);
}

bool DecodePump::Seek(int64_t frame) {
    Core& c = *core_;
    std::unique_lock<std::mutex> l(c.lock);
    if (!c.opened || c.openResult != BASS_OK || c.stop || c.dead) return false;
    const uint64_t request = ++c.seekAsked;
    c.seekFrame = frame;
    c.seekLeft = false;
    c.seekPending = true;
    ++c.requests;
    SetEvent(c.wake);
    c.changed.wait_for(l, std::chrono::milliseconds(kSeekWaitMs),
                       [&] { return c.seekServed >= request || c.stop || c.dead; });
    if (c.seekServed >= request) return c.seekOk;
    if (c.stop || c.dead) return false;
    // Still at it (a reopen, a slow medium): the stream goes on from the new
    // position once the pump is done, and stalls until then.
    c.seekLeft = true;
    return true;
}

// The pump's thread. While a seek is pending the reader takes nothing from
// the ring, so this thread may empty it.
void DecodePump::Core::DoSeek(int64_t frame, uint64_t request) {
    Opener reopenNow;
    {
        std::lock_guard<std::mutex> l(lock);
        reopenNow = reopen;
    }
    bool ok = false;
    if (!seekable && reopenNow) {
        int error = 0;
        std::unique_ptr<Decoder> d = reopenNow(&error);
        if (d && d->rate() == facts.rate && d->channels() == int(channels)) {
            decoder = std::move(d);
            seekable = true;
            if (decoder->lengthFrames() >= 0) exactLength = decoder->lengthFrames();
        }
    }
    if (seekable) ok = decoder->seek(frame);
    std::lock_guard<std::mutex> l(lock);
    if (request != seekAsked) return;   // a newer seek replaces this one
    if (ok) {
        tail.store(head.load());
        ended = false;
    } else if (seekLeft) {
        // The requester was told the seek runs: what played before is not
        // what follows, so the stream ends, as after a read error.
        tail.store(head.load());
        ended = true;
    }
    seekServed = request;
    seekOk = ok;
    seekPending.store(false, std::memory_order_release);
    changed.notify_all();
    SetEvent(decoded);
}

namespace {

constexpr int kAheadRingSeconds = 4;     // a file's decoder keeps well ahead of any tempo
constexpr int kPrimeMs = 250;            // decoded before an open or a seek returns
constexpr int kOpenPrimeWaitMs = 5000;
constexpr int kSeekPrimeWaitMs = 400;    // besides the seek's own wait: a window's thread waits no longer
constexpr int kReadWaitMs = 10000;       // what a reader off the mixing thread waits at most
// A reader off the mixing thread that finds nothing decoded reads faster
// than the decoder (a decode to memory): it waits until this much is decoded
// (or all it asked), so it is woken, a round trip to Wine's server each
// time, once for many of its reads.
constexpr int kOutranWaitMs = 1000;

class DecodedAhead final : public Decoder {
public:
    explicit DecodedAhead(DecodePump::Opener open) : pump_(std::move(open), true, kAheadRingSeconds) {}
    ~DecodedAhead() override { pump_.Stop(); }

    int Open(int openMs) {
        const int result = pump_.WaitOpened(GetTickCount64() + uint64_t(openMs), &facts_, &tags);
        if (result == BASS_OK) prime(kOpenPrimeWaitMs);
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
        if (n != kDecoderStalled || OnMixingThread()) return n;
        // A reader that may wait: the pump is behind (or still seeking), not at the end.
        const int outran = int(int64_t(facts_.rate) * kOutranWaitMs / 1000);
        pump_.WaitDecoded(std::max(frames, outran), GetTickCount64() + kReadWaitMs);
        n = pump_.Read(out, frames);
        return n;
    }

    bool seek(int64_t frame) override {
        if (!pump_.Seek(frame)) return false;
        if (!OnMixingThread()) prime(kSeekPrimeWaitMs);
        return true;
    }

private:
    void prime(int waitMs) { pump_.WaitDecoded(facts_.rate * kPrimeMs / 1000, GetTickCount64() + uint64_t(waitMs)); }

    DecodePump pump_;
    DecodePump::Facts facts_;
};

} // namespace

std::unique_ptr<Decoder> OpenDecodedAhead(DecodePump::Opener open, int openMs, int* error) {
    auto decoder = std::make_unique<DecodedAhead>(std::move(open));
    const int result = decoder->Open(openMs);
    if (result != BASS_OK) {
        *error = result;
        return nullptr;
    }
    return decoder;
}

} // namespace bass_standin
