// A channel's production path: source, then the chain in priority order.
#include "platform/bass/stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace bass_standin {

Stream::Stream(DWORD h, DWORD f, DWORD c, DWORD fl, DWORD ct, std::unique_ptr<StreamSource> src)
    : handle(h), freq(f), chans(c), flags(fl), ctype(ct), source(std::move(src)) {
    scratch.assign(size_t(kMaxBlock) * chans, 0.0f);
    convert.assign(size_t(kMaxBlock) * chans * 4, 0);
    lastFrame.assign(chans, 0.0f);
    if (source) source->setEvents(this);
}

Stream::~Stream() = default;

namespace {

// The streams whose frames this thread is producing, innermost last (a tempo
// stage produces its source inside its own block).
constexpr int kMaxNesting = 8;
thread_local Stream* tProducing[kMaxNesting];
thread_local int tDepth = 0;

struct ProducingScope {
    explicit ProducingScope(Stream* s) {
        if (tDepth < kMaxNesting) tProducing[tDepth] = s;
        ++tDepth;
    }
    ~ProducingScope() { --tDepth; }
};

} // namespace

Stream* StreamInProduction(DWORD handle) {
    for (int i = std::min(tDepth, kMaxNesting) - 1; i >= 0; --i)
        if (tProducing[i]->handle == handle) return tProducing[i];
    return nullptr;
}

void WarmUpThreadLocals() {
    tDepth = tDepth + 0;
    tProducing[0] = nullptr;
    SetError(CurrentError());
}

// Walks the chain by (priority, order) rather than by index, so an entry may
// remove itself (or another) from inside its callback. Runs with processLock
// held, which every edit of the chain takes too: no other lock, no copy that
// owns anything.
void Stream::runChain(float* block, int frames) {
    bool first = true;
    int lastPriority = 0;
    uint64_t lastOrder = 0;
    for (;;) {
        const ChainEntry* next = nullptr;
        for (const ChainEntry& c : chain) {
            if (first || c.priority < lastPriority || (c.priority == lastPriority && c.order > lastOrder)) {
                next = &c;
                break;
            }
        }
        if (!next) return;
        // The entry may go away during its own callback: keep what is needed.
        const ChainKind kind = next->kind;
        const DWORD entryHandle = next->handle;
        DSPPROC* const proc = next->proc;
        void* const user = next->user;
        Effect* const fx = next->fx.get();
        StreamTap* const tap = next->tap.get();
        first = false;
        lastPriority = next->priority;
        lastOrder = next->order;
        const int samples = frames * int(chans);
        switch (kind) {
        case ChainKind::Dsp:
            if (!proc) break;
            if (flags & BASS_SAMPLE_FLOAT) {
                proc(entryHandle, handle, block, DWORD(samples) * 4, user);
            } else if (flags & BASS_SAMPLE_8BITS) {
                unsigned char* b = convert.data();
                for (int i = 0; i < samples; ++i) {
                    float v = std::clamp(block[i], -1.0f, 1.0f);
                    b[i] = (unsigned char)(int(v * 127.0f) + 128);
                }
                proc(entryHandle, handle, b, DWORD(samples), user);
                for (int i = 0; i < samples; ++i) block[i] = (int(b[i]) - 128) / 128.0f;
            } else {
                int16_t* b = reinterpret_cast<int16_t*>(convert.data());
                for (int i = 0; i < samples; ++i) {
                    float v = std::clamp(block[i], -1.0f, 1.0f);
                    b[i] = int16_t(v * 32767.0f);
                }
                proc(entryHandle, handle, b, DWORD(samples) * 2, user);
                for (int i = 0; i < samples; ++i) block[i] = b[i] / 32768.0f;
            }
            break;
        case ChainKind::Fx:
            if (fx) fx->process(block, frames, int(chans), int(freq));
            break;
        case ChainKind::Tap:
            if (tap) tap->write(block, frames, int(chans), int(freq));
            break;
        }
    }
}

int Stream::produce(float* out, int frames) {
    ProducingScope scope(this);
    int done = 0;
    while (done < frames && !sourceEnded && !freed) {
        const int want = std::min(frames - done, kMaxBlock);
        bool ended = false;
        int got = source ? source->read(out + size_t(done) * chans, want, &ended) : 0;
        if (!source) ended = true;
        if (got < 0) { got = 0; ended = true; }
        if (got > want) got = want;
        if (got > 0) runChain(out + size_t(done) * chans, got);
        done += got;
        producedOut += got;
        if (ended) sourceEnded = true;
        if (got == 0) break;
    }
    return done;
}

int64_t Stream::positionFrames() {
    int64_t heard = producedOut - ringFill - (haveLast ? 1 : 0);
    if (!isDecode() && state.load() == BASS_ACTIVE_PLAYING) {
        // What the device holds has left the buffer but is not heard yet.
        const float f = playFreq.load();
        const double step = (f > 0 ? f : double(freq)) / double(MixRate() ? MixRate() : 44100);
        heard -= int64_t(DeviceQueuedFrames() * step);
    }
    if (heard < 0) heard = 0;
    int64_t pos = source ? source->timeline(seekBase, heard) : seekBase + heard;
    if (pos < 0) pos = 0;
    const int64_t len = source ? source->lengthFrames() : -1;
    if (len >= 0 && pos > len) pos = len;
    return pos;
}

void Stream::dropBuffered() {
    ringRead = ringFill = 0;
    haveLast = false;
    resampleFrac = 0.0;
}

bool Stream::seekFrames(int64_t frame) {
    if (!source || !source->seek(frame)) return false;
    seekBase = frame;
    producedOut = 0;
    sourceEnded = false;
    endFired = false;
    dropBuffered();
    // Effects keep no tail across a jump.
    std::lock_guard<Lock> g(stateLock);
    for (ChainEntry& c : chain)
        if (c.kind == ChainKind::Fx && c.fx) c.fx->reset();
    return true;
}

void Stream::ensureRing(int64_t frames) {
    if (frames <= ringCapacity) return;
    std::vector<float> bigger(size_t(frames) * chans, 0.0f);
    for (int64_t i = 0; i < ringFill; ++i) {
        int64_t from = (ringRead + i) % ringCapacity;
        std::memcpy(&bigger[size_t(i) * chans], &ring[size_t(from) * chans], sizeof(float) * chans);
    }
    ring.swap(bigger);
    ringCapacity = frames;
    ringRead = 0;
}

void Stream::fireSync(DWORD syncType, DWORD data) {
    if (syncType < 32 && !(syncMask.load(std::memory_order_relaxed) & (1u << syncType))) return;
    QueueSync(*this, syncType, data);
}

void Stream::noteStall(bool stalledNow, bool endedDry) {
    if (stalledNow == stallReported) return;
    stallReported = stalledNow;
    // A stall that the end closes is no resumption: the end sync tells it.
    if (endedDry) return;
    fireSync(BASS_SYNC_STALL, stalledNow ? 0 : 1);   // 0 stalled, 1 resumed
}

bool Stream::tryProcessLock() {
    for (int i = 0; i < 200; ++i) {
        if (processLock.try_lock()) return true;
        if (i > 20) Sleep(0);
    }
    return false;
}

void Stream::warmUpLocks() {
    { std::lock_guard<RecursiveLock> p(processLock); }
    { std::lock_guard<Lock> g(stateLock); }
}

} // namespace bass_standin
