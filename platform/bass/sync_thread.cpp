// The thread that runs sync callbacks, so that they never run inside the
// caller's call nor on the mixing thread. Events wait in a fixed lock-free
// ring (any thread queues, the mixing thread included, without locking or
// allocating). When the ring is full the event is kept on its stream instead,
// coalesced, and the sync thread sweeps the streams for it: an end is never
// lost; metadata, download and stall events of one stream may merge into one.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/bass/stream.h"

namespace bass_standin {

namespace {

struct SyncEvent { DWORD channel, type, data; };
constexpr size_t kQueueSize = 1024;   // a power of two

// A bounded multi-producer queue: each cell's sequence number says whose
// turn it is (a producer's at pos, the consumer's at pos + 1).
struct Cell {
    std::atomic<size_t> seq;
    SyncEvent ev;
};
Cell gCells[kQueueSize];
std::atomic<size_t> gEnqueuePos{0}, gDequeuePos{0};

std::atomic<bool> gRunning{false};     // between StartSyncThread and StopSyncThread
std::atomic<bool> gOverflow{false};    // some stream holds events the ring had no room for
HANDLE gWake = nullptr;                // auto-reset event: something was queued or stop
std::mutex gLifeLock;                  // serialises start and stop
std::thread gThread;                   // started by BASS_Init, joined by BASS_Free

void ResetQueue() {
    for (size_t i = 0; i < kQueueSize; ++i) gCells[i].seq.store(i, std::memory_order_relaxed);
    gEnqueuePos.store(0);
    gDequeuePos.store(0);
}

bool Push(const SyncEvent& ev) {
    size_t pos = gEnqueuePos.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = gCells[pos & (kQueueSize - 1)];
        const size_t seq = cell.seq.load(std::memory_order_acquire);
        const intptr_t diff = intptr_t(seq) - intptr_t(pos);
        if (diff == 0) {
            if (gEnqueuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.ev = ev;
                cell.seq.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            return false;   // full
        } else {
            pos = gEnqueuePos.load(std::memory_order_relaxed);
        }
    }
}

bool Pop(SyncEvent* ev) {
    size_t pos = gDequeuePos.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = gCells[pos & (kQueueSize - 1)];
        const size_t seq = cell.seq.load(std::memory_order_acquire);
        const intptr_t diff = intptr_t(seq) - intptr_t(pos + 1);
        if (diff == 0) {
            if (gDequeuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                *ev = cell.ev;
                cell.seq.store(pos + kQueueSize, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            return false;   // empty
        } else {
            pos = gDequeuePos.load(std::memory_order_relaxed);
        }
    }
}

uint32_t MaskOf(const std::vector<SyncEntry>& syncs) {
    uint32_t mask = 0;
    for (const SyncEntry& e : syncs)
        if (e.type < 32) mask |= 1u << e.type;
    return mask;
}

// Runs the stream's syncs of the event's type (sync thread; no engine lock
// held during a callback).
void Deliver(Stream& s, DWORD type, DWORD data) {
    struct Call { HSYNC sync; SYNCPROC* proc; void* user; };
    std::vector<Call> calls;
    {
        std::lock_guard<Lock> g(s.stateLock);
        for (auto it = s.syncs.begin(); it != s.syncs.end();) {
            if (it->type != type) { ++it; continue; }
            calls.push_back(Call{it->handle, it->proc, it->user});
            if (it->oneTime) {
                ForgetOwner(it->handle);
                it = s.syncs.erase(it);
            } else {
                ++it;
            }
        }
        s.syncMask = MaskOf(s.syncs);
    }
    for (const Call& c : calls) c.proc(c.sync, s.handle, data, c.user);
}

void DeliverEvent(const SyncEvent& ev) {
    std::shared_ptr<Stream> s = FindStream(ev.channel);
    if (!s) return;   // freed meanwhile: its syncs never fire
    Deliver(*s, ev.type, ev.data);
    if (ev.type == BASS_SYNC_END) PrunePlaying();   // the mixer leaves ended streams in its set
}

// The events kept on the streams while the ring was full.
void SweepOverflow() {
    std::vector<std::shared_ptr<Stream>> streams;
    AllStreams(streams);
    bool ended = false;
    for (auto& s : streams) {
        for (int n = s->overflowEnds.exchange(0); n > 0; --n) {
            Deliver(*s, BASS_SYNC_END, 0);
            ended = true;
        }
        if (s->overflowMeta.exchange(0) > 0) Deliver(*s, BASS_SYNC_META, 0);
        if (s->overflowDownload.exchange(false)) Deliver(*s, BASS_SYNC_DOWNLOAD, 0);
        const int stall = s->overflowStall.exchange(-1);
        if (stall >= 0) Deliver(*s, BASS_SYNC_STALL, DWORD(stall));
    }
    if (ended) PrunePlaying();
}

void SyncThreadMain() {
    while (gRunning.load()) {
        // Idle, it sleeps until woken; streams freed on the mixing thread are
        // looked at again until the cycles that might render them are over.
        WaitForSingleObject(gWake, HasDeferredStreams() ? 20 : INFINITE);
        SyncEvent ev;
        while (gRunning.load() && Pop(&ev)) {
            try {
                DeliverEvent(ev);
            } catch (...) {
                // A callback's exception ends that callback, not the thread.
            }
        }
        try {
            ReleaseDeferredStreams();
        } catch (...) {
        }
        if (gRunning.load() && gOverflow.exchange(false)) {
            try {
                SweepOverflow();
            } catch (...) {
            }
        }
    }
}

} // namespace

void StartSyncThread() {
    std::lock_guard<std::mutex> g(gLifeLock);
    if (gThread.joinable()) return;
    ResetQueue();
    gOverflow = false;
    if (!gWake) gWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    gRunning = true;
    gThread = std::thread(SyncThreadMain);
}

void StopSyncThread() {
    std::lock_guard<std::mutex> g(gLifeLock);
    gRunning = false;
    if (gWake) SetEvent(gWake);
    if (gThread.joinable() && gThread.get_id() != std::this_thread::get_id()) gThread.join();
    else if (gThread.joinable()) gThread.detach();
    ResetQueue();
}

void WakeSyncThread() {
    if (HANDLE wake = gWake) SetEvent(wake);
}

void QueueSync(Stream& s, DWORD type, DWORD data) {
    if (!gRunning.load(std::memory_order_relaxed)) return;
    if (!Push(SyncEvent{s.handle, type, data})) {
        switch (type) {
        case BASS_SYNC_END: s.overflowEnds.fetch_add(1); break;
        case BASS_SYNC_META: s.overflowMeta.fetch_add(1); break;
        case BASS_SYNC_DOWNLOAD: s.overflowDownload = true; break;
        case BASS_SYNC_STALL: s.overflowStall = int(data); break;
        default: break;
        }
        gOverflow = true;
    }
    if (HANDLE wake = gWake) SetEvent(wake);
}

} // namespace bass_standin
