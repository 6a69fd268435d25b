// The thread that runs sync callbacks, so that they never run inside the
// caller's call nor on the mixing thread. Events wait in a fixed ring: the
// mixing thread queues without allocating.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/bass/stream.h"

namespace bass_standin {

namespace {

struct SyncEvent { DWORD channel, sync, data; };
constexpr int kQueueSize = 1024;

std::mutex gQueueLock;                 // guards the ring and the flags below
std::condition_variable gQueueWake;
SyncEvent gQueue[kQueueSize];
int gHead = 0, gCount = 0;
bool gStop = false;
std::thread gThread;                   // started by BASS_Init, joined by BASS_Free

void Deliver(const SyncEvent& ev) {
    std::shared_ptr<Stream> s = FindStream(ev.channel);
    if (!s) return;   // freed meanwhile: its syncs never fire
    SYNCPROC* proc = nullptr;
    void* user = nullptr;
    {
        std::lock_guard<std::mutex> g(s->stateLock);
        for (size_t i = 0; i < s->syncs.size(); ++i) {
            if (s->syncs[i].handle != ev.sync) continue;
            proc = s->syncs[i].proc;
            user = s->syncs[i].user;
            if (s->syncs[i].oneTime) {
                ForgetOwner(ev.sync);
                s->syncs.erase(s->syncs.begin() + long(i));
            }
            break;
        }
    }
    if (proc) proc(ev.sync, ev.channel, ev.data, user);
}

void SyncThreadMain() {
    std::unique_lock<std::mutex> lk(gQueueLock);
    for (;;) {
        gQueueWake.wait(lk, [] { return gStop || gCount > 0; });
        if (gStop) return;
        SyncEvent ev = gQueue[gHead];
        gHead = (gHead + 1) % kQueueSize;
        --gCount;
        lk.unlock();
        Deliver(ev);
        lk.lock();
    }
}

} // namespace

void StartSyncThread() {
    std::lock_guard<std::mutex> g(gQueueLock);
    if (gThread.joinable()) return;
    gStop = false;
    gHead = gCount = 0;
    gThread = std::thread(SyncThreadMain);
}

void StopSyncThread() {
    {
        std::lock_guard<std::mutex> g(gQueueLock);
        gStop = true;
    }
    gQueueWake.notify_all();
    if (gThread.joinable() && gThread.get_id() != std::this_thread::get_id()) gThread.join();
    else if (gThread.joinable()) gThread.detach();
    std::lock_guard<std::mutex> g(gQueueLock);
    gHead = gCount = 0;
}

void QueueSync(DWORD channel, DWORD sync, DWORD data) {
    {
        std::lock_guard<std::mutex> g(gQueueLock);
        if (gStop || !gThread.joinable() || gCount == kQueueSize) return;
        gQueue[(gHead + gCount) % kQueueSize] = SyncEvent{channel, sync, data};
        ++gCount;
    }
    gQueueWake.notify_one();
}

} // namespace bass_standin
