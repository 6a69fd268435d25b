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

// Walks the chain by (priority, order) rather than by index, so an entry may
// remove itself (or another) from inside its callback.
void Stream::runChain(float* block, int frames) {
    bool first = true;
    int lastPriority = 0;
    uint64_t lastOrder = 0;
    for (;;) {
        ChainEntry e;
        {
            std::lock_guard<std::mutex> g(stateLock);
            const ChainEntry* next = nullptr;
            for (const ChainEntry& c : chain) {
                if (first || c.priority < lastPriority ||
                    (c.priority == lastPriority && c.order > lastOrder)) {
                    next = &c;
                    break;
                }
            }
            if (!next) return;
            e = *next;
        }
        first = false;
        lastPriority = e.priority;
        lastOrder = e.order;
        const int samples = frames * int(chans);
        switch (e.kind) {
        case ChainKind::Dsp:
            if (!e.proc) break;
            if (flags & BASS_SAMPLE_FLOAT) {
                e.proc(e.handle, handle, block, DWORD(samples) * 4, e.user);
            } else if (flags & BASS_SAMPLE_8BITS) {
                unsigned char* b = convert.data();
                for (int i = 0; i < samples; ++i) {
                    float v = std::clamp(block[i], -1.0f, 1.0f);
                    b[i] = (unsigned char)(int(v * 127.0f) + 128);
                }
                e.proc(e.handle, handle, b, DWORD(samples), e.user);
                for (int i = 0; i < samples; ++i) block[i] = (int(b[i]) - 128) / 128.0f;
            } else {
                int16_t* b = reinterpret_cast<int16_t*>(convert.data());
                for (int i = 0; i < samples; ++i) {
                    float v = std::clamp(block[i], -1.0f, 1.0f);
                    b[i] = int16_t(v * 32767.0f);
                }
                e.proc(e.handle, handle, b, DWORD(samples) * 2, e.user);
                for (int i = 0; i < samples; ++i) block[i] = b[i] / 32768.0f;
            }
            break;
        case ChainKind::Fx:
            if (e.fx) e.fx->process(block, frames, int(chans), int(freq));
            break;
        case ChainKind::Tap:
            if (e.tap) e.tap->write(block, frames, int(chans), int(freq));
            break;
        }
    }
}

int Stream::produce(float* out, int frames) {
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
    std::lock_guard<std::mutex> g(stateLock);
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
    std::lock_guard<std::mutex> g(stateLock);
    for (const SyncEntry& s : syncs)
        if (s.type == syncType) QueueSync(handle, s.handle, data);
}

} // namespace bass_standin
