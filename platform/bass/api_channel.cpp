// Channel calls: transport, information, positions, data, attributes, tags,
// syncs, DSPs and effects.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bass.h"
#include "bass_fx.h"
#include "platform/bass/mixer.h"
#include "platform/bass/stream.h"

using namespace bass_standin;

namespace {

// A channel for the length of one call: the stream whose frames the calling
// thread is producing (a callback asking about its own channel, as the
// player's gain stage does on the mixing thread: no lock, no reference count
// touched), else the table's entry.
struct ChannelRef {
    // Keeps a stream found in the table alive for the whole call. It stays empty when the stream
    // is the one in production on this thread.
    std::shared_ptr<Stream> owned;
    Stream* raw = nullptr;
    Stream* operator->() const { return raw; }
    Stream& operator*() const { return *raw; }
    explicit operator bool() const { return raw != nullptr; }
};

// On failure the error code is already set, so callers only return their own failure value.
ChannelRef Lookup(DWORD handle) {
    ChannelRef r;
    if (Stream* s = StreamInProduction(handle)) {
        r.raw = s;
        return r;
    }
    r.owned = FindStream(handle);
    r.raw = r.owned.get();
    if (!r.raw) SetError(BASS_ERROR_HANDLE);
    return r;
}

// Moves the source back to what has been heard and drops the buffer, so
// nothing buffered is lost (stop) or heard late (seek).
void FlushToHeard(Stream& s) {
    // With an empty ring and no haveLast there is nothing to take back, so the source is left
    // where it is.
    if (s.ringFill == 0 && !s.haveLast) return;
    int64_t heard = s.positionFrames();
    // If the source can't seek back, the unheard frames are taken off the count instead: 48000
    // produced with 4800 still in the ring becomes 43200. This has to come before dropBuffered,
    // while ringFill still tells how much was waiting.
    if (!s.seekFrames(heard)) {
        s.producedOut -= s.ringFill;
        s.dropBuffered();
    }
}

// Gives a filled-in DSP, effect or tap entry a fresh handle owned by `channel`
// and places it after the entries of its priority and above. Returns the
// handle (BASS_OK set).
DWORD AttachToChain(Stream& s, DWORD channel, ChainKind kind, int priority, ChainEntry e) {
    e.handle = NewHandle();
    e.priority = priority;
    e.kind = kind;
    // Copied out because `e` is moved into the chain before the handle is recorded and returned.
    const DWORD h = e.handle;
    {
        // Edits hold processLock too: the producing thread reads the chain without stateLock.
        std::lock_guard<RecursiveLock> p(s.processLock);
        // processLock is taken before stateLock here, in RemoveChain and in BASS_FXReset; taking
        // them the other way round could deadlock.
        std::lock_guard<Lock> g(s.stateLock);
        e.order = s.nextOrder++;
        // Finds the first entry of strictly lower priority, so equal priorities keep the order
        // they were added in. A new 3 joining 5, 3, 0 lands between the 3 and the 0.
        auto at = std::find_if(s.chain.begin(), s.chain.end(), [&](const ChainEntry& c) {
            return c.priority < e.priority;
        });
        s.chain.insert(at, std::move(e));
    }
    // FindEffect later uses this record to get from an effect handle, which is all the BASS_FX
    // calls are given, to its channel.
    RecordOwner(h, channel);
    SetError(BASS_OK);
    return h;
}

bool RemoveChain(DWORD handle, DWORD entry, ChainKind kind) {
    ChannelRef s = Lookup(handle);
    if (!s) return false;
    // Waits for a block in flight (or re-enters from inside a callback).
    std::lock_guard<RecursiveLock> p(s->processLock);
    std::lock_guard<Lock> g(s->stateLock);
    for (auto it = s->chain.begin(); it != s->chain.end(); ++it) {
        // The kind has to match as well, so a DSP handle passed to the effect call is refused with
        // BASS_ERROR_HANDLE.
        if (it->handle == entry && it->kind == kind) {
            s->chain.erase(it);
            ForgetOwner(entry);
            SetError(BASS_OK);
            return true;
        }
    }
    SetError(BASS_ERROR_HANDLE);
    return false;
}

// Goes from the effect handle to its channel and then searches that channel's chain. The shared
// pointer returned keeps the effect alive even if it is removed from the chain meanwhile. No error
// is set here; a caller sets its own or tries the handle as a channel.
std::shared_ptr<Effect> FindEffect(HFX fx, std::shared_ptr<Stream>* owner) {
    // (Structural calls: not for the mixing thread's per-block path.)
    DWORD ch = OwnerOfHandle(fx);
    std::shared_ptr<Stream> s = ch ? FindStream(ch) : nullptr;
    if (!s) return nullptr;
    std::lock_guard<Lock> g(s->stateLock);
    for (ChainEntry& c : s->chain)
        if (c.handle == fx && c.kind == ChainKind::Fx) {
            if (owner) *owner = s;
            return c.fx;
        }
    return nullptr;
}

} // namespace

extern "C" BOOL WINAPI BASS_ChannelPlay(DWORD handle, BOOL restart) try {
    ChannelRef s = Lookup(handle);
    if (!s) return FALSE;
    if (s->isDecode()) return Fail(BASS_ERROR_DECODE, FALSE);
    {
        std::lock_guard<RecursiveLock> p(s->processLock);
        if (restart) {
            // A source that can't go back to its start plays on from where it is, but without what
            // was buffered before.
            if (!s->seekFrames(0)) s->dropBuffered();
        }
        SizePlaybackBuffer(*s);
        // Both conditions matter: a source may have ended while its last frames still wait in the
        // ring, and those should be played, not skipped by a rewind.
        if (s->sourceEnded && s->ringFill == 0 && !restart) {
            // Played out to its end: playing it again starts it over.
            if (!s->seekFrames(0)) s->endFired = false;
        }
        s->state = BASS_ACTIVE_PLAYING;
    }
    // `owned` is empty when a callback calls this for its own channel, so the shared pointer is
    // then fetched from the table.
    AddPlaying(s.owned ? s.owned : FindStream(handle));
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    // C++ exceptions must not cross the C interface, so the entry points catch everything and
    // return their usual failure value through EntryFailed.
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" BOOL WINAPI BASS_ChannelPause(DWORD handle) try {
    ChannelRef s = Lookup(handle);
    if (!s) return FALSE;
    if (s->isDecode()) return Fail(BASS_ERROR_DECODE, FALSE);
    std::lock_guard<RecursiveLock> p(s->processLock);
    // The state is checked under processLock, together with the change below. Unlike
    // BASS_ChannelStop, pausing doesn't flush, so buffered frames stay in place for the next play.
    if (s->state.load() == BASS_ACTIVE_PAUSED) return Fail(BASS_ERROR_ALREADY, FALSE);
    if (s->state.load() != BASS_ACTIVE_PLAYING) return Fail(BASS_ERROR_NOPLAY, FALSE);
    s->state = BASS_ACTIVE_PAUSED;
    RemovePlaying(handle);
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" BOOL WINAPI BASS_ChannelStop(DWORD handle) try {
    ChannelRef s = Lookup(handle);
    if (!s) return FALSE;
    RemovePlaying(handle);
    std::lock_guard<RecursiveLock> p(s->processLock);
    // A decoding channel has no playback state or playback buffer to reset, so stopping it
    // succeeds without moving its source.
    if (!s->isDecode()) {
        FlushToHeard(*s);
        s->state = BASS_ACTIVE_STOPPED;
    }
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" DWORD WINAPI BASS_ChannelIsActive(DWORD handle) try {
    ChannelRef s = Lookup(handle);
    if (!s) return BASS_ACTIVE_STOPPED;
    SetError(BASS_OK);
    // Decoding channels aren't played, so they count as playing until their source has ended.
    if (s->isDecode()) {
        std::lock_guard<RecursiveLock> p(s->processLock);
        return s->sourceEnded ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
    }
    const int state = s->state.load();
    // A stall is kept apart from the state, so a stalled channel is still PLAYING underneath and
    // needs no new play call once data return.
    if (state == BASS_ACTIVE_PLAYING && s->stalled.load()) return BASS_ACTIVE_STALLED;
    return DWORD(state);
} catch (...) {
    return bass_standin::EntryFailed(DWORD(BASS_ACTIVE_STOPPED));
}

extern "C" BOOL WINAPI BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) try {
    ChannelRef s = Lookup(handle);
    if (!s) return FALSE;
    if (!info) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    info->freq = s->freq;
    info->chans = s->chans;
    info->flags = s->flags;
    info->ctype = s->ctype;
    info->origres = DWORD(s->originalBits);
    info->plugin = 0;
    info->sample = 0;
    // This points into the stream's own string, so it must not be used after the stream is gone.
    // An empty name is given as null.
    info->filename = s->fileName.empty() ? nullptr : s->fileName.c_str();
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" const char* WINAPI BASS_ChannelGetTags(DWORD handle, DWORD tags) try {
    ChannelRef s = Lookup(handle);
    if (!s) return nullptr;
    const char* t = s->source ? s->source->tags(tags) : nullptr;
    if (!t) return Fail(BASS_ERROR_NOTAVAIL, static_cast<const char*>(nullptr));
    SetError(BASS_OK);
    return t;
} catch (...) {
    return bass_standin::EntryFailed(static_cast<const char*>(nullptr));
}

extern "C" QWORD WINAPI BASS_ChannelGetLength(DWORD handle, DWORD mode) try {
    ChannelRef s = Lookup(handle);
    if (!s) return QWORD(-1);
    // The low 16 bits of the mode choose the unit, and only bytes are supported; the bits above
    // are flags.
    if ((mode & 0xFFFF) != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, QWORD(-1));
    int64_t frames = s->source ? s->source->lengthFrames() : -1;
    if (frames < 0) return Fail(BASS_ERROR_NOTAVAIL, QWORD(-1));
    SetError(BASS_OK);
    // Lengths are kept in frames and given in bytes of the channel's own format: 44100 frames of 4
    // bytes are 176400.
    return QWORD(frames) * s->bytesPerFrame();
} catch (...) {
    return bass_standin::EntryFailed(QWORD(-1));
}

extern "C" QWORD WINAPI BASS_ChannelGetPosition(DWORD handle, DWORD mode) try {
    ChannelRef s = Lookup(handle);
    if (!s) return QWORD(-1);
    if ((mode & 0xFFFF) != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, QWORD(-1));
    // Held so that the seek base and the produced count belong together; a block produced between
    // the two reads would give a position that never existed.
    std::lock_guard<RecursiveLock> p(s->processLock);
    int64_t frames;
    // BASS_POS_DECODE asks how far the source has been decoded, which runs ahead of what has been
    // heard by the buffered frames.
    if (mode & BASS_POS_DECODE) frames = s->source ? s->source->timeline(s->seekBase, s->producedOut) : s->producedOut;
    else frames = s->positionFrames();
    SetError(BASS_OK);
    return QWORD(frames) * s->bytesPerFrame();
} catch (...) {
    return bass_standin::EntryFailed(QWORD(-1));
}

extern "C" BOOL WINAPI BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) try {
    ChannelRef s = Lookup(handle);
    if (!s) return FALSE;
    if ((mode & 0xFFFF) != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, FALSE);
    // Rounds down to a whole frame: with 4-byte frames, byte 1003 becomes frame 250, which is byte
    // 1000.
    const int64_t frame = int64_t(pos / s->bytesPerFrame());
    std::lock_guard<RecursiveLock> p(s->processLock);
    if (!s->seekFrames(frame)) return Fail(BASS_ERROR_POSITION, FALSE);
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" double WINAPI BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) try {
    ChannelRef s = Lookup(handle);
    if (!s) return -1.0;
    // QWORD(-1) is what the length and position calls return on failure, so it is refused here
    // rather than converted into a huge time.
    if (pos == QWORD(-1)) return Fail(BASS_ERROR_ILLPARAM, -1.0);
    SetError(BASS_OK);
    // The first division is between integers and drops a partial frame. At 44100 Hz with 4-byte
    // frames, 176400 bytes are exactly 1.0 second.
    return double(pos / s->bytesPerFrame()) / double(s->freq);
} catch (...) {
    return bass_standin::EntryFailed(-1.0);
}

extern "C" QWORD WINAPI BASS_ChannelSeconds2Bytes(DWORD handle, double pos) try {
    ChannelRef s = Lookup(handle);
    if (!s) return QWORD(-1);
    // Written as a negation so that NaN is refused along with negative times.
    if (!(pos >= 0)) return Fail(BASS_ERROR_ILLPARAM, QWORD(-1));
    SetError(BASS_OK);
    // Rounds to the nearest frame before multiplying, so the result is always frame-aligned: 0.5 s
    // at 44100 Hz is frame 22050, or byte 88200 with 4-byte frames.
    return QWORD(std::llround(pos * s->freq)) * s->bytesPerFrame();
} catch (...) {
    return bass_standin::EntryFailed(QWORD(-1));
}

// Decoding channels only: runs the chain on what it returns. With
// BASS_DATA_FLOAT the data are floats whatever the channel's format.
extern "C" DWORD WINAPI BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) try {
    ChannelRef s = Lookup(handle);
    if (!s) return DWORD(-1);
    if (!s->isDecode()) return Fail(BASS_ERROR_NOTAVAIL, DWORD(-1));
    // Must be read before the mask below clears the flag bits from the length.
    const bool asFloat = (length & BASS_DATA_FLOAT) || (s->flags & BASS_SAMPLE_FLOAT);
    length &= 0x0FFFFFFF;
    if (length == BASS_DATA_AVAILABLE) { SetError(BASS_OK); return 0; }
    if (!buffer) return Fail(BASS_ERROR_ILLPARAM, DWORD(-1));
    std::lock_guard<RecursiveLock> p(s->processLock);
    // Checked again under the lock, as the stream may have been freed while this call waited for
    // it.
    if (s->freed) return Fail(BASS_ERROR_HANDLE, DWORD(-1));
    const int sampleBytes = asFloat ? 4 : s->bytesPerSample();
    const int frameBytes = sampleBytes * int(s->chans);
    // Only whole frames are delivered: 1003 bytes of 16-bit stereo ask for 250 frames, and the
    // last 3 bytes of the buffer stay untouched.
    int64_t frames = length / DWORD(frameBytes);
    // The source had ended before this call. The end sync is fired if that hasn't happened yet,
    // and endFired keeps repeated calls from firing it again.
    if (s->sourceEnded) {
        if (!s->endFired) { s->endFired = true; s->fireSync(BASS_SYNC_END, 0); }
        return Fail(BASS_ERROR_ENDED, DWORD(-1));
    }
    int64_t done = 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    while (done < frames) {
        // Large requests are produced in blocks of at most kMaxBlock frames, since integer formats
        // pass through the scratch buffer.
        int want = int(std::min<int64_t>(frames - done, Stream::kMaxBlock));
        int got;
        if (asFloat) {
            got = s->produce(reinterpret_cast<float*>(out + done * frameBytes), want);
        } else {
            got = s->produce(s->scratch.data(), want);
            const int n = got * int(s->chans);
            if (sampleBytes == 2) {
                int16_t* o = reinterpret_cast<int16_t*>(out + done * frameBytes);
                // Clamping comes first, because a sample beyond full scale would not fit the
                // integer. The cast truncates: 1.0 gives 32767, 0.5 gives 16383 and -1.0 gives
                // -32767.
                for (int i = 0; i < n; ++i) o[i] = int16_t(std::clamp(s->scratch[size_t(i)], -1.0f, 1.0f) * 32767.0f);
            } else {
                unsigned char* o = out + done * frameBytes;
                // 8-bit samples are unsigned around 128: -1.0 gives 1, silence gives 128 and 1.0
                // gives 255.
                for (int i = 0; i < n; ++i) o[i] = (unsigned char)(int(std::clamp(s->scratch[size_t(i)], -1.0f, 1.0f) * 127.0f) + 128);
            }
        }
        done += got;
        // No frames means either the end or data not there yet. Leaving the loop returns what was
        // gathered instead of spinning.
        if (got == 0) break;
    }
    // The first argument is true when nothing came although the source goes on, the second when
    // nothing came because it has ended.
    s->noteStall(done == 0 && !s->sourceEnded, done == 0 && s->sourceEnded);
    // The end sync fires in the call that reaches the end, even if that call still returns data;
    // BASS_ERROR_ENDED follows on the next one.
    if (s->sourceEnded && !s->endFired) {
        s->endFired = true;
        s->fireSync(BASS_SYNC_END, 0);
    }
    // Getting nothing without having ended is not an error: the call then succeeds with 0 bytes,
    // and the caller may ask again.
    if (done == 0 && s->sourceEnded) return Fail(BASS_ERROR_ENDED, DWORD(-1));
    SetError(BASS_OK);
    return DWORD(done * frameBytes);
} catch (...) {
    return bass_standin::EntryFailed(DWORD(-1));
}

extern "C" BOOL WINAPI BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) try {
    ChannelRef s = Lookup(handle);
    if (!s) return FALSE;
    if (!value) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    switch (attrib) {
    case BASS_ATTRIB_FREQ: {
        // A stored 0 means that no other rate was set, so the channel's own rate is reported.
        float f = s->playFreq.load();
        *value = f > 0 ? f : float(s->freq);
        break;
    }
    case BASS_ATTRIB_VOL: *value = s->volume.load(); break;
    case BASS_ATTRIB_BUFFER: {
        // A negative value means the channel follows the global setting, which is in milliseconds:
        // 500 is reported as 0.5.
        float b = s->bufferSeconds.load();
        *value = b >= 0 ? b : float(ConfigBufferMs()) / 1000.0f;
        break;
    }
    default: {
        // Attributes not handled above belong to the source, which is asked under processLock so
        // that it isn't producing at the same time.
        std::lock_guard<RecursiveLock> p(s->processLock);
        if (!s->source || !s->source->getAttribute(attrib, value)) return Fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    }
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" BOOL WINAPI BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) try {
    ChannelRef s = Lookup(handle);
    if (!s) return FALSE;
    // NaN fails every ordered comparison and so would slip through the range checks below.
    if (std::isnan(value)) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    switch (attrib) {
    case BASS_ATTRIB_FREQ: {
        // 0 goes back to the channel's own rate; anything else must lie between 100 and 1000000
        // Hz.
        if (value != 0 && (value < 100 || value > 1000000)) return Fail(BASS_ERROR_ILLPARAM, FALSE);
        std::lock_guard<RecursiveLock> p(s->processLock);
        s->playFreq = value;
        // The buffer is sized again after a change of rate. Decoding channels have no playback
        // buffer.
        if (!s->isDecode()) SizePlaybackBuffer(*s);
        break;
    }
    case BASS_ATTRIB_VOL:
        // Negative volumes become silence. There is no upper limit, so values above 1 amplify.
        s->volume = std::max(0.0f, value);
        break;
    case BASS_ATTRIB_BUFFER: {
        std::lock_guard<RecursiveLock> p(s->processLock);
        // Zero or less stores -1, which returns the channel to the global setting; longer times
        // are cut to 5 seconds.
        s->bufferSeconds = value <= 0 ? -1.0f : std::min(value, 5.0f);
        if (!s->isDecode()) SizePlaybackBuffer(*s);
        break;
    }
    case BASS_ATTRIB_BITRATE:
    case BASS_ATTRIB_VBR:
        return Fail(BASS_ERROR_ILLTYPE, FALSE);   // read only
    default: {
        std::lock_guard<RecursiveLock> p(s->processLock);
        if (!s->source || !s->source->setAttribute(attrib, value)) return Fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    }
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" HSYNC WINAPI BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) try {
    ChannelRef s = Lookup(handle);
    if (!s) return 0;
    if (!proc) return Fail(BASS_ERROR_ILLPARAM, HSYNC(0));
    // Only the types that fire; the rest (positions, slides, chained Ogg
    // changes, ...) are refused rather than accepted and never called.
    const DWORD kind = type & 0x00FFFFFF;
    if (kind != BASS_SYNC_END && kind != BASS_SYNC_META && kind != BASS_SYNC_DOWNLOAD && kind != BASS_SYNC_STALL)
        return Fail(BASS_ERROR_ILLTYPE, HSYNC(0));
    SyncEntry e;
    e.handle = NewHandle();
    e.type = kind;
    e.oneTime = (type & BASS_SYNC_ONETIME) != 0;
    e.param = param;
    e.proc = proc;
    e.user = user;
    {
        std::lock_guard<Lock> g(s->stateLock);
        s->syncs.push_back(e);
        // One bit per kind tells whether any sync of that kind is set. The shift needs kinds below
        // 32, which a new type accepted above must respect too.
        s->syncMask |= 1u << kind;
    }
    RecordOwner(e.handle, handle);
    SetError(BASS_OK);
    return e.handle;
} catch (...) {
    return bass_standin::EntryFailed(HSYNC(0));
}

extern "C" BOOL WINAPI BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) try {
    ChannelRef s = Lookup(handle);
    if (!s) return FALSE;
    std::lock_guard<Lock> g(s->stateLock);
    for (auto it = s->syncs.begin(); it != s->syncs.end(); ++it) {
        if (it->handle == sync) {
            const DWORD kind = it->type;
            s->syncs.erase(it);
            bool more = false;
            for (const SyncEntry& other : s->syncs) more |= other.type == kind;
            // The bit may go only with the last sync of its kind; cleared earlier, it would
            // misreport the others still in the list.
            if (!more) s->syncMask &= ~(1u << kind);
            ForgetOwner(sync);
            SetError(BASS_OK);
            return TRUE;
        }
    }
    return Fail(BASS_ERROR_HANDLE, FALSE);
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" HDSP WINAPI BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority) try {
    ChannelRef s = Lookup(handle);
    if (!s) return 0;
    if (!proc) return Fail(BASS_ERROR_ILLPARAM, HDSP(0));
    ChainEntry e;
    e.proc = proc;
    e.user = user;
    // Sets the handle, the priority and the error code, so nothing is left to do here after it.
    return AttachToChain(*s, handle, ChainKind::Dsp, priority, std::move(e));
} catch (...) {
    return bass_standin::EntryFailed(HDSP(0));
}

extern "C" BOOL WINAPI BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp) try {
    return RemoveChain(handle, dsp, ChainKind::Dsp) ? TRUE : FALSE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" HFX WINAPI BASS_ChannelSetFX(DWORD handle, DWORD type, int priority) try {
    ChannelRef s = Lookup(handle);
    if (!s) return 0;
    // Built for the channel's layout and rate before any lock is taken, so an unknown type or a
    // failed allocation leaves the chain as it was.
    std::shared_ptr<Effect> fx(CreateEffect(type, int(s->chans), int(s->freq)));
    if (!fx) return Fail(BASS_ERROR_ILLTYPE, HFX(0));
    ChainEntry e;
    e.fx = fx;
    e.fxType = type;
    return AttachToChain(*s, handle, ChainKind::Fx, priority, std::move(e));
} catch (...) {
    return bass_standin::EntryFailed(HFX(0));
}

extern "C" BOOL WINAPI BASS_ChannelRemoveFX(DWORD handle, HFX fx) try {
    return RemoveChain(handle, fx, ChainKind::Fx) ? TRUE : FALSE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" BOOL WINAPI BASS_FXSetParameters(HFX handle, const void* params) try {
    std::shared_ptr<Effect> fx = FindEffect(handle, nullptr);
    if (!fx) return Fail(BASS_ERROR_HANDLE, FALSE);
    // Null parameters and parameters the effect turns down give the same error.
    if (!params || !fx->setParameters(params)) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" BOOL WINAPI BASS_FXGetParameters(HFX handle, void* params) try {
    std::shared_ptr<Effect> fx = FindEffect(handle, nullptr);
    if (!fx) return Fail(BASS_ERROR_HANDLE, FALSE);
    if (!params || !fx->getParameters(params)) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

// An effect handle resets that effect; a channel handle resets all of its effects.
extern "C" BOOL WINAPI BASS_FXReset(DWORD handle) try {
    std::shared_ptr<Stream> owner;
    // The handle is tried as an effect first. FindEffect leaves no error behind, so a channel
    // handle simply falls through to Lookup.
    if (std::shared_ptr<Effect> fx = FindEffect(handle, &owner)) {
        // As for a channel: not while the effect processes a block.
        std::lock_guard<RecursiveLock> p(owner->processLock);
        fx->reset();
        SetError(BASS_OK);
        return TRUE;
    }
    ChannelRef s = Lookup(handle);
    if (!s) return FALSE;
    // Resetting clears state that processing uses, so it waits for any block in flight; stateLock
    // then keeps the chain steady during the loop.
    std::lock_guard<RecursiveLock> p(s->processLock);
    std::lock_guard<Lock> g(s->stateLock);
    for (ChainEntry& c : s->chain)
        if (c.kind == ChainKind::Fx && c.fx) c.fx->reset();
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

namespace bass_standin {

// A tap shares the chain with DSPs and effects, so its priority decides which of them have run
// before it. The chain holds a reference to the tap until it is removed. Returns 0 on failure,
// otherwise the handle RemoveStreamTap needs.
DWORD AddStreamTap(DWORD channel, std::shared_ptr<StreamTap> tap, int priority) {
    ChannelRef s = Lookup(channel);
    if (!s) return 0;
    if (!tap) return Fail(BASS_ERROR_ILLPARAM, DWORD(0));
    ChainEntry e;
    e.tap = std::move(tap);
    return AttachToChain(*s, channel, ChainKind::Tap, priority, std::move(e));
}

bool RemoveStreamTap(DWORD channel, DWORD tapHandle) {
    return RemoveChain(channel, tapHandle, ChainKind::Tap);
}

} // namespace bass_standin
