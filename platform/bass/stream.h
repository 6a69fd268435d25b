#pragma once
// One channel of the engine: its source of frames, its chain of DSPs, effects
// and taps, its syncs, attributes and playback buffer.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bass.h"
#include "platform/bass/channel_matrix.h"
#include "platform/bass/decoder.h"
#include "platform/bass/engine.h"
#include "platform/bass/engine_locks.h"
#include "platform/bass/fx_interface.h"

namespace bass_standin {

// What produces a stream's frames (a decoder, a stream procedure, the tempo stage).
class StreamSource {
public:
    virtual ~StreamSource() = default;
    // Produces up to `frames` interleaved float frames. Sets *ended when no
    // more will ever come (the frames returned with it still count). May
    // return 0 without *ended (a stalled stream procedure or network buffer).
    virtual int read(float* out, int frames, bool* ended) = 0;
    virtual bool seek(int64_t frame) { (void)frame; return false; }
    virtual int64_t lengthFrames() const { return -1; }
    virtual const char* tags(DWORD type) { (void)type; return nullptr; }
    // BASS_ATTRIB_BITRATE / VBR and the tempo attributes.
    virtual bool getAttribute(DWORD attrib, float* value) { (void)attrib; (void)value; return false; }
    virtual bool setAttribute(DWORD attrib, float value) { (void)attrib; (void)value; return false; }
    // Position on the stream's time line when `heardOut` frames of output
    // since the last seek (to `seekBase`) have been heard.
    virtual int64_t timeline(int64_t seekBase, int64_t heardOut) { return seekBase + heardOut; }
    // Called when the stream is freed (the tempo stage frees its source).
    virtual void onFree() {}
    virtual void setEvents(DecoderEvents* events) { (void)events; }
    virtual bool filePosition(DWORD mode, uint64_t* value) const { (void)mode; (void)value; return false; }
};

enum class ChainKind { Dsp, Fx, Tap };

struct ChainEntry {
    DWORD handle = 0;
    int priority = 0;
    uint64_t order = 0;            // insertion order among equal priorities
    ChainKind kind = ChainKind::Dsp;
    DSPPROC* proc = nullptr;
    void* user = nullptr;
    std::shared_ptr<Effect> fx;
    DWORD fxType = 0;
    std::shared_ptr<StreamTap> tap;
};

struct SyncEntry {
    DWORD handle = 0;
    DWORD type = 0;                // BASS_SYNC_* without the flag bits
    bool oneTime = false;
    QWORD param = 0;
    SYNCPROC* proc = nullptr;
    void* user = nullptr;
};

class Stream : public DecoderEvents {
public:
    Stream(DWORD handle, DWORD freq, DWORD chans, DWORD flags, DWORD ctype,
           std::unique_ptr<StreamSource> source);
    ~Stream() override;

    // Fixed at creation.
    const DWORD handle;
    const DWORD freq;     // the stream's own rate, Hz
    const DWORD chans;
    const DWORD flags;    // BASS_SAMPLE_* / BASS_STREAM_*
    const DWORD ctype;
    int originalBits = 0;
    std::string fileName; // UTF-8, reported by BASS_ChannelGetInfo
    bool isDecode() const { return (flags & BASS_STREAM_DECODE) != 0; }
    int bytesPerSample() const {
        return (flags & BASS_SAMPLE_FLOAT) ? 4 : ((flags & BASS_SAMPLE_8BITS) ? 1 : 2);
    }
    DWORD bytesPerFrame() const { return DWORD(bytesPerSample()) * chans; }

    std::unique_ptr<StreamSource> source;

    // Held while frames are produced (source, chain) and by every call that
    // moves the position, changes the playback buffer or edits the chain.
    // Recursive: a callback may call back in. The mixing thread only tries it
    // (TryProcessLock): a stream whose lock is held elsewhere for longer (a
    // seek) is silent for that chunk instead of holding up every stream.
    RecursiveLock processLock;
    // Guards chain and syncs for readers that do not produce (copies, lookups);
    // edits hold processLock too, so the producing thread reads the chain
    // without it. Never held during a callback.
    Lock stateLock;
    std::vector<ChainEntry> chain;   // sorted: priority high to low, then order
    std::vector<SyncEntry> syncs;
    uint64_t nextOrder = 0;
    // Bit (1 << type) for every BASS_SYNC_* type with a sync set, so events no
    // one listens to are not queued (read without a lock by fireSync).
    std::atomic<uint32_t> syncMask{0};
    // Events the sync queue had no room for, coalesced until the sync thread
    // sweeps them (an end is never lost, only merged with another end).
    std::atomic<int> overflowEnds{0};
    std::atomic<int> overflowMeta{0};
    std::atomic<bool> overflowDownload{false};
    std::atomic<int> overflowStall{-1};      // -1 none, else the data of the last one
    bool stallReported = false;              // a STALL sync told of the current stall (processLock)

    // Attributes (stateLock for writes; the mixing thread reads the atomics).
    std::atomic<float> volume{1.0f};
    std::atomic<float> playFreq{0.0f};     // BASS_ATTRIB_FREQ, 0 = own rate
    std::atomic<float> bufferSeconds{-1};  // BASS_ATTRIB_BUFFER, <0 = BASS_CONFIG_BUFFER

    // Playback state, BASS_ACTIVE_*; written by the API calls and the mixer.
    std::atomic<int> state{BASS_ACTIVE_STOPPED};
    bool freed = false;                // set under processLock by BASS_StreamFree
    std::atomic<bool> stalled{false};  // playing, buffer empty, source not ended (mixing thread)

    // Position bookkeeping (processLock).
    int64_t seekBase = 0;     // frame on the time line at the last seek
    int64_t producedOut = 0;  // frames out of the chain since then
    bool sourceEnded = false; // the source has delivered its last frame
    bool endFired = false;    // the end sync fired since the last seek

    // Playback buffer (mixing thread under processLock): a ring of frames.
    std::vector<float> ring;
    int64_t ringCapacity = 0, ringRead = 0, ringFill = 0;
    double resampleFrac = 0.0;
    std::vector<float> lastFrame;      // the frame before ring[ringRead], for interpolation
    bool haveLast = false;
    DWORD lastRefill = 0;              // tick of the last top-up (mixing thread)
    ChannelMatrix mixMatrix;           // stream channels to device channels (SizePlaybackBuffer)

    // Scratch for format conversion and chain processing (sized at creation).
    std::vector<float> scratch;
    std::vector<unsigned char> convert;

    // Produces up to `frames` frames through source and chain into `out`
    // (float). Call with processLock held. Returns the count; sets sourceEnded.
    int produce(float* out, int frames);
    // The heard position on the time line, in frames (processLock).
    int64_t positionFrames();
    // Seeks the source, drops buffered audio and the resampler state (processLock).
    bool seekFrames(int64_t frame);
    void dropBuffered();
    void ensureRing(int64_t frames);

    // DecoderEvents: queue this channel's syncs of a type. Never waits nor
    // allocates: safe on the mixing thread.
    void fireSync(DWORD syncType, DWORD data) override;
    // Tells STALL syncs when producing comes to a stall or out of one (processLock).
    // endedDry: producing came to the stream's end with nothing left to play.
    void noteStall(bool stalledNow, bool endedDry);

    // Tries processLock for a short while (mixing thread, and a tempo stage
    // pulling its source there): other threads hold it for microseconds (a
    // query), or long for a seek, when the stream is better skipped than
    // waited for. true when taken (the caller unlocks).
    bool tryProcessLock();

    // Takes both locks once on the creating thread, so the threads library
    // sets them up there and not on the mixing thread at its first try.
    void warmUpLocks();

    // Largest block handed to the chain.
    static constexpr int kMaxBlock = 8192;

private:
    void runChain(float* block, int frames);
};

// The stream with this handle whose frames the calling thread is producing
// right now (a DSP asking about its own channel), null otherwise. No lock,
// no reference count: what the mixing thread's callbacks are answered from.
Stream* StreamInProduction(DWORD handle);
// Touches this thread's engine thread-locals (mixing thread, at its start).
void WarmUpThreadLocals();

// Process-wide engine state (engine_state.cpp). Streams are reached through
// their handle only; the table lock is never held while a callback runs nor
// while a processLock is taken, and never taken by the mixing thread.
std::shared_ptr<Stream> FindStream(DWORD handle);
void AllStreams(std::vector<std::shared_ptr<Stream>>& out);
DWORD RegisterStream(std::shared_ptr<Stream> stream);   // BASS_ERROR_INIT -> 0
// Removes the stream from the table (and the playing list); returns it.
std::shared_ptr<Stream> UnregisterStream(DWORD handle);
// Frees a stream: unregisters it, waits until the mixing thread has let go
// of it and for a block in flight elsewhere, tells taps and the source, drops
// pending syncs. What the stream holds is released off the mixing thread
// (here, or by the last holder of a reference). false for an unknown handle.
bool FreeStreamHandle(DWORD handle);
// Returns once every mixing cycle that began before the call has ended (at
// once on the mixing thread itself or when no mixer runs).
void WaitForMixer();
// Lets go of streams freed from a callback on the mixing thread once the cycle
// that did it is over (the sync thread, now and then; BASS_Free).
void ReleaseDeferredStreams();
bool HasDeferredStreams();   // streams freed on the mixing thread wait to be let go of
// The playing list; every change publishes a new set for the mixing thread,
// dropping streams that stopped on their own.
void AddPlaying(const std::shared_ptr<Stream>& s);
void RemovePlaying(DWORD handle);
void PrunePlaying();
// Mixing thread: the set to render this cycle (null when none). Valid until
// the cycle ends (see MixerCycle in mixer.h).
const std::vector<Stream*>* PublishedPlaying();
void DropPublishedSets();   // BASS_Free, after the mixer stopped
// The handle of the stream that owns a DSP/FX/sync handle, 0 when none.
DWORD OwnerOfHandle(DWORD subHandle);
void RecordOwner(DWORD subHandle, DWORD streamHandle);
void ForgetOwner(DWORD subHandle);

// Sync thread (sync_thread.cpp).
void StartSyncThread();
void StopSyncThread();
// Queues an event of a BASS_SYNC_* type for the stream's syncs of that type.
// Lock-free and allocation-free (any thread, the mixing thread included).
void QueueSync(Stream& s, DWORD type, DWORD data);
// Has the sync thread look at the streams freed on the mixing thread (it
// otherwise sleeps until an event comes).
void WakeSyncThread();

// Engine life (engine_state.cpp).
bool IsInitialised();
DWORD MixRate();
int DeviceQueuedFrames();   // frames at the device rate written ahead of the ear
DWORD ConfigBufferMs();
DWORD ConfigUpdateMs();

} // namespace bass_standin
