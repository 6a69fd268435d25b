// Process-wide engine state: the handle table, the playing list and its
// published copy for the mixing thread, the owners of sub-handles (DSPs,
// effects, syncs, taps).
//
// The mixing thread takes no lock and holds no reference: it reads the
// playing set last published (plain pointers) and counts its cycles. A set
// that was replaced is deleted, and a freed stream let go of, only once the
// cycles that could have read it are over (RetireAfterMixer / WaitForMixer).
#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "platform/bass/mixer.h"
#include "platform/bass/stream.h"

namespace bass_standin {

namespace {

// What the mixing thread renders in one cycle: immutable once published.
struct PlayingSet {
    std::vector<Stream*> streams;
};

std::mutex gTableLock;                                  // guards the containers below (never the mixing thread)
std::map<DWORD, std::shared_ptr<Stream>> gStreams;      // live streams by handle
std::vector<std::shared_ptr<Stream>> gPlaying;          // streams in the published set
std::map<DWORD, DWORD> gOwners;                         // sub-handle -> stream handle
struct Retired {
    PlayingSet* set;
    uint64_t cycle;                                     // deletable once the mixer finished this cycle
};
std::vector<Retired> gRetiredSets;
std::atomic<PlayingSet*> gPublished{nullptr};           // read by the mixing thread each cycle
// Streams freed from inside a callback on the mixing thread: the cycle in
// progress may still render them, so the sync thread lets go of them after it.
std::mutex gDeferredLock;
std::vector<std::pair<std::shared_ptr<Stream>, uint64_t>> gDeferred;

// Builds the set from gPlaying and publishes it (gTableLock held). Streams
// that stopped on their own are pruned here, not by the mixing thread.
void PublishLocked() {
    gPlaying.erase(std::remove_if(gPlaying.begin(), gPlaying.end(),
                                  [](const std::shared_ptr<Stream>& p) {
                                      return p->state.load() != BASS_ACTIVE_PLAYING;
                                  }),
                   gPlaying.end());
    auto* fresh = new PlayingSet;
    fresh->streams.reserve(gPlaying.size());
    for (auto& p : gPlaying) fresh->streams.push_back(p.get());
    PlayingSet* old = gPublished.exchange(fresh);
    const uint64_t cycle = MixerCyclesStarted();
    if (old) gRetiredSets.push_back(Retired{old, cycle});
    const uint64_t done = MixerCyclesFinished();
    for (auto it = gRetiredSets.begin(); it != gRetiredSets.end();) {
        if (it->cycle <= done || !MixerRunning()) {
            delete it->set;
            it = gRetiredSets.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

std::shared_ptr<Stream> FindStream(DWORD handle) {
    std::lock_guard<std::mutex> g(gTableLock);
    auto it = gStreams.find(handle);
    return it == gStreams.end() ? nullptr : it->second;
}

void AllStreams(std::vector<std::shared_ptr<Stream>>& out) {
    std::lock_guard<std::mutex> g(gTableLock);
    out.clear();
    for (auto& kv : gStreams) out.push_back(kv.second);
}

DWORD RegisterStream(std::shared_ptr<Stream> stream) {
    if (!IsInitialised()) return Fail(BASS_ERROR_INIT, DWORD(0));
    stream->warmUpLocks();
    std::lock_guard<std::mutex> g(gTableLock);
    gStreams[stream->handle] = stream;
    SetError(BASS_OK);
    return stream->handle;
}

std::shared_ptr<Stream> UnregisterStream(DWORD handle) {
    std::lock_guard<std::mutex> g(gTableLock);
    auto it = gStreams.find(handle);
    if (it == gStreams.end()) return nullptr;
    std::shared_ptr<Stream> s = it->second;
    gStreams.erase(it);
    gPlaying.erase(std::remove(gPlaying.begin(), gPlaying.end(), s), gPlaying.end());
    PublishLocked();
    for (auto o = gOwners.begin(); o != gOwners.end();) {
        if (o->second == handle) o = gOwners.erase(o); else ++o;
    }
    return s;
}

void WaitForMixer() {
    if (OnMixingThread() || !MixerRunning()) return;
    const uint64_t started = MixerCyclesStarted();
    // A cycle is a few milliseconds of work; the mixer never waits on us.
    while (MixerCyclesFinished() < started && MixerRunning()) std::this_thread::yield();
}

bool FreeStreamHandle(DWORD handle) {
    std::shared_ptr<Stream> s = UnregisterStream(handle);
    if (!s) return false;
    // After this the mixing thread neither renders the stream nor holds it:
    // everything below, the last reference included, stays on this thread.
    WaitForMixer();
    std::vector<ChainEntry> taps;
    {
        // Waits for a block in flight on another thread (BASS_ChannelGetData,
        // a tempo stage pulling this source).
        std::lock_guard<RecursiveLock> p(s->processLock);
        s->freed = true;
        s->state = BASS_ACTIVE_STOPPED;
        std::lock_guard<Lock> g(s->stateLock);
        for (ChainEntry& c : s->chain)
            if (c.kind == ChainKind::Tap) taps.push_back(c);
        s->chain.clear();
        s->syncs.clear();
        s->syncMask = 0;
    }
    for (ChainEntry& t : taps)
        if (t.tap) t.tap->channelFreed();
    if (s->source) s->source->onFree();
    if (OnMixingThread()) {
        {
            std::lock_guard<std::mutex> g(gDeferredLock);
            gDeferred.emplace_back(std::move(s), MixerCyclesStarted());
        }
        WakeSyncThread();
    }
    return true;
}

bool HasDeferredStreams() {
    std::lock_guard<std::mutex> g(gDeferredLock);
    return !gDeferred.empty();
}

void ReleaseDeferredStreams() {
    std::vector<std::shared_ptr<Stream>> release;
    {
        std::lock_guard<std::mutex> g(gDeferredLock);
        const uint64_t done = MixerCyclesFinished();
        for (auto it = gDeferred.begin(); it != gDeferred.end();) {
            if (it->second <= done || !MixerRunning()) {
                release.push_back(std::move(it->first));
                it = gDeferred.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void FreeAllStreams() {
    std::vector<DWORD> handles;
    {
        std::lock_guard<std::mutex> g(gTableLock);
        for (auto& kv : gStreams) handles.push_back(kv.first);
    }
    // Newest first, so tempo streams go before their sources.
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) FreeStreamHandle(*it);
}

void DropPublishedSets() {
    ReleaseDeferredStreams();
    std::lock_guard<std::mutex> g(gTableLock);
    gPlaying.clear();
    delete gPublished.exchange(nullptr);
    for (Retired& r : gRetiredSets) delete r.set;
    gRetiredSets.clear();
}

void AddPlaying(const std::shared_ptr<Stream>& s) {
    if (!s) return;
    std::lock_guard<std::mutex> g(gTableLock);
    if (!gStreams.count(s->handle)) return;
    if (std::find(gPlaying.begin(), gPlaying.end(), s) == gPlaying.end()) gPlaying.push_back(s);
    PublishLocked();
    WakeMixer();
}

void RemovePlaying(DWORD handle) {
    std::lock_guard<std::mutex> g(gTableLock);
    gPlaying.erase(std::remove_if(gPlaying.begin(), gPlaying.end(),
                                  [&](const std::shared_ptr<Stream>& p) { return p->handle == handle; }),
                   gPlaying.end());
    PublishLocked();
}

void PrunePlaying() {
    std::lock_guard<std::mutex> g(gTableLock);
    PublishLocked();
}

const std::vector<Stream*>* PublishedPlaying() {
    PlayingSet* set = gPublished.load(std::memory_order_acquire);
    return set ? &set->streams : nullptr;
}

DWORD OwnerOfHandle(DWORD sub) {
    std::lock_guard<std::mutex> g(gTableLock);
    auto it = gOwners.find(sub);
    return it == gOwners.end() ? 0 : it->second;
}
void RecordOwner(DWORD sub, DWORD stream) {
    std::lock_guard<std::mutex> g(gTableLock);
    gOwners[sub] = stream;
}
void ForgetOwner(DWORD sub) {
    std::lock_guard<std::mutex> g(gTableLock);
    gOwners.erase(sub);
}

bool GetChannelFormat(DWORD channel, int* rate, int* channels) {
    std::shared_ptr<Stream> s = FindStream(channel);
    if (!s) return Fail(BASS_ERROR_HANDLE, false);
    if (rate) *rate = int(s->freq);
    if (channels) *channels = int(s->chans);
    SetError(BASS_OK);
    return true;
}

} // namespace bass_standin
