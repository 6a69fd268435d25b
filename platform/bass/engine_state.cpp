// Process-wide engine state: the handle table, the playing list, the owners of
// sub-handles (DSPs, effects, syncs, taps) and the configuration values.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/bass/stream.h"

namespace bass_standin {

namespace {
std::mutex gTableLock;                                  // guards the three containers below
std::map<DWORD, std::shared_ptr<Stream>> gStreams;      // live streams by handle
std::vector<std::shared_ptr<Stream>> gPlaying;          // streams the mixer renders
std::map<DWORD, DWORD> gOwners;                         // sub-handle -> stream handle
} // namespace

std::shared_ptr<Stream> FindStream(DWORD handle) {
    std::lock_guard<std::mutex> g(gTableLock);
    auto it = gStreams.find(handle);
    return it == gStreams.end() ? nullptr : it->second;
}

DWORD RegisterStream(std::shared_ptr<Stream> stream) {
    if (!IsInitialised()) return Fail(BASS_ERROR_INIT, DWORD(0));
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
    gPlaying.erase(std::remove_if(gPlaying.begin(), gPlaying.end(),
                                  [&](const std::shared_ptr<Stream>& p) { return p->handle == handle; }),
                   gPlaying.end());
    for (auto o = gOwners.begin(); o != gOwners.end();) {
        if (o->second == handle) o = gOwners.erase(o); else ++o;
    }
    return s;
}

bool FreeStreamHandle(DWORD handle) {
    std::shared_ptr<Stream> s = UnregisterStream(handle);
    if (!s) return false;
    std::vector<ChainEntry> taps;
    {
        // Waits for a block in flight on the mixing thread to finish.
        std::lock_guard<std::recursive_mutex> p(s->processLock);
        s->freed = true;
        s->state = BASS_ACTIVE_STOPPED;
        std::lock_guard<std::mutex> g(s->stateLock);
        for (ChainEntry& c : s->chain)
            if (c.kind == ChainKind::Tap) taps.push_back(c);
        s->chain.clear();
        s->syncs.clear();
    }
    for (ChainEntry& t : taps)
        if (t.tap) t.tap->channelFreed();
    if (s->source) s->source->onFree();
    return true;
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

void AddPlaying(const std::shared_ptr<Stream>& s) {
    std::lock_guard<std::mutex> g(gTableLock);
    for (auto& p : gPlaying)
        if (p == s) return;
    if (gStreams.count(s->handle)) gPlaying.push_back(s);
}

void RemovePlaying(DWORD handle) {
    std::lock_guard<std::mutex> g(gTableLock);
    gPlaying.erase(std::remove_if(gPlaying.begin(), gPlaying.end(),
                                  [&](const std::shared_ptr<Stream>& p) { return p->handle == handle; }),
                   gPlaying.end());
}

void SnapshotPlaying(std::vector<std::shared_ptr<Stream>>& out) {
    out.clear();   // keeps its capacity: no allocation once it has grown
    std::lock_guard<std::mutex> g(gTableLock);
    for (auto& p : gPlaying) out.push_back(p);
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
