// The mixing thread. Per cycle: read the published playing set, top up each
// stream's playback buffer through its chain, mix what the device can take.
// Once running it allocates nothing, takes no lock it could wait for (a
// stream's processLock is only tried) and holds no reference to a stream:
// buffers are sized when streams start, configuration values are atomics,
// sync events go to a lock-free ring, and a freed stream is let go of by the
// freeing thread once the cycle that might render it is over.
#include "platform/bass/mixer.h"

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>

#include "platform/bass/channel_matrix.h"
#include "platform/bass/output_device.h"
#include "platform/bass/stream.h"

namespace bass_standin {

namespace {

constexpr int kChunk = 1024;        // device frames mixed at a time

std::thread gMixer;                 // the mixing thread (BASS_Init .. BASS_Free)
std::atomic<bool> gQuit{false};     // set by StopMixer
std::atomic<DWORD> gRate{44100};    // device rate, written by the mixing thread before it reports
std::atomic<int> gChans{2};         // device channel count, likewise
std::atomic<int> gQueued{0};        // frames written to the device and not yet played (mixing thread)
std::atomic<uint64_t> gCyclesStarted{0};    // see MixerCyclesStarted (mixing thread writes)
std::atomic<uint64_t> gCyclesFinished{0};
std::atomic<bool> gRunning{false};          // the loop runs
std::atomic<DWORD> gThreadId{0};            // the mixing thread's id while it runs
std::atomic<MixObserver> gObserver{nullptr};   // test hook, see SetMixObserver
std::atomic<void*> gObserverUser{nullptr};
constexpr DWORD kWakeMs = 10;       // the mixing thread's cadence; refills follow the update period
constexpr int kDeviceBufferMs = 50; // WASAPI buffer: what is written ahead of the ear
// With nothing playing the device still gets silence for a while, often
// enough that it never runs dry (a sound server then starts again late); a
// stream that starts meanwhile waits for that wake. Plain sleeps: under Wine
// a wait on an event is a call to its server, a sleep is not.
constexpr DWORD kIdleWakeMs = kDeviceBufferMs / 2;
// Then, unless BASS_CONFIG_DEV_NONSTOP says otherwise, the device output is
// let go of: Wine's audio driver wakes hundreds of times a second for an open
// stream, silent or not. The thread then sleeps until a stream plays.
constexpr DWORD kIdleStopMs = 1000;
// Set when a stream starts playing (every BASS_ChannelPlay), when
// BASS_CONFIG_DEV_NONSTOP is turned on and when the mixer should quit: a
// stopped mixer waits for nothing else, so an idle player's mixer never wakes.
HANDLE gWake = nullptr;
std::atomic<bool> gOutputIdle{false};    // the device output is let go of (see MixerOutputIdle)

// A lost device: the endpoint stopped answering. Nothing is rendered until an
// output opens again, so every position stays where the sound stopped.
std::atomic<bool> gDeviceLost{false};    // mixing thread writes
std::atomic<bool> gRetryNow{false};      // RetryLostDevice asks for an attempt now
std::atomic<int> gMixerDevice{-1};       // the device of DeviceList() playing
std::atomic<int> gChosenDevice{-1};      // the device the mixer was started on
constexpr DWORD kReopenEveryMs = 1000;   // attempts while it stays away

// The device chosen is away and the system default plays instead. A thread
// of its own tries the chosen one about once a second (opening an endpoint
// talks to the sound server, which the mixing thread must not wait on) and
// hands it over once it opens; the mixing thread then plays on it again.
std::atomic<bool> gOnDefaultForChosen{false};   // mixing thread writes
std::atomic<OutputDevice*> gChosenBack{nullptr}; // opened by the prober, taken by the mixing thread
std::thread gProber;                             // runs while a device other than the default is chosen
HANDLE gProberWake = nullptr;                    // set when the default takes over, or to quit

int64_t TargetFrames(Stream& s) {
    float secs = s.bufferSeconds.load();
    double ms = secs >= 0 ? secs * 1000.0 : double(ConfigBufferMs());
    return std::max<int64_t>(int64_t(ms * s.freq / 1000.0), 64);
}

double StepOf(Stream& s, int outRate) {
    float f = s.playFreq.load();
    double src = f > 0 ? f : double(s.freq);
    return src / double(outRate);
}

void FillRing(Stream& s, int64_t target) {
    if (target > s.ringCapacity) target = s.ringCapacity;
    while (s.ringFill < target && !s.sourceEnded && !s.freed) {
        int64_t writePos = (s.ringRead + s.ringFill) % s.ringCapacity;
        int64_t n = std::min({target - s.ringFill, s.ringCapacity - writePos, int64_t(Stream::kMaxBlock)});
        int got = s.produce(&s.ring[size_t(writePos) * s.chans], int(n));
        s.ringFill += got;
        if (got == 0) break;
    }
}

void PopFrame(Stream& s) {
    std::memcpy(s.lastFrame.data(), &s.ring[size_t(s.ringRead) * s.chans], sizeof(float) * s.chans);
    if (++s.ringRead == s.ringCapacity) s.ringRead = 0;
    --s.ringFill;
}

void RenderStream(Stream& s, float* mix, int frames, int outRate, int outChans, float globalVol) {
    if (!s.tryProcessLock()) return;
    std::lock_guard<RecursiveLock> lk(s.processLock, std::adopt_lock);
    if (s.freed || s.state.load() != BASS_ACTIVE_PLAYING || s.ringCapacity == 0) return;
    const double step = StepOf(s, outRate);
    const int64_t need = int64_t(std::ceil(frames * step)) + 2;
    // Top up to the buffer length once per update period, or when this chunk needs more.
    const DWORD now = GetTickCount();
    if (now - s.lastRefill >= ConfigUpdateMs() || s.ringFill < need) {
        s.lastRefill = now;
        FillRing(s, std::max(TargetFrames(s), need));
    }
    const float vol = s.volume.load() * globalVol;
    const int ch = std::min(int(s.chans), kMaxMixChannels);
    // Made when the stream started; made again (without allocating) only if
    // the device's channel count is not the one it was made for.
    const int mixOut = std::min(outChans, kMaxMixChannels);
    if (s.mixMatrix.in != ch || s.mixMatrix.out != mixOut) s.mixMatrix = MakeChannelMatrix(ch, mixOut);
    const ChannelMatrix& m = s.mixMatrix;
    float frame[kMaxMixChannels];
    for (int i = 0; i < frames; ++i) {
        if (!s.haveLast) {
            if (s.ringFill == 0) break;
            PopFrame(s);
            s.haveLast = true;
        }
        if (s.ringFill == 0) break;
        const float* next = &s.ring[size_t(s.ringRead) * s.chans];
        const float t = float(s.resampleFrac);
        float* o = mix + size_t(i) * outChans;
        for (int c = 0; c < ch; ++c) frame[c] = (s.lastFrame[c] + (next[c] - s.lastFrame[c]) * t) * vol;
        for (int k = 0; k < mixOut; ++k) {
            float v = 0.0f;
            for (int c = 0; c < ch; ++c) v += m.at(k, c) * frame[c];
            o[k] += v;
        }
        s.resampleFrac += step;
        while (s.resampleFrac >= 1.0 && s.ringFill > 0) {
            PopFrame(s);
            s.resampleFrac -= 1.0;
        }
    }
    s.stalled = s.ringFill == 0 && !s.sourceEnded;
    s.noteStall(s.stalled, s.sourceEnded && s.ringFill == 0);
    if (s.sourceEnded && s.ringFill == 0) {
        // Natural end: everything the source gave has been handed to the
        // device. The stream stays in the published set, skipped, until the
        // sync thread or the next call republishes it.
        s.state = BASS_ACTIVE_STOPPED;
        s.haveLast = false;
        if (!s.endFired) {
            s.endFired = true;
            s.fireSync(BASS_SYNC_END, 0);
        }
    }
}

// Whether any stream of the set is playing: a paused or stopped one is
// skipped by RenderStream, so the mixer is idle with it too.
bool AnyPlaying(const std::vector<Stream*>* playing) {
    if (!playing) return false;
    for (const Stream* s : *playing)
        if (s->state.load() == BASS_ACTIVE_PLAYING) return true;
    return false;
}

// The output the mixer writes to: the endpoint it was started on (empty id =
// the default), or nowhere when that has none.
struct OutputTarget {
    bool endpoint = false;
    std::wstring id;
    int nullRate = 44100;
};

std::unique_ptr<OutputDevice> OpenOutput(const OutputTarget& target) {
    std::unique_ptr<OutputDevice> out;
    if (target.endpoint) out = MakeWasapiOutput(target.id, kDeviceBufferMs);
    // The endpoint went away while the output was let go: nothing plays, and
    // every position holds, until it is back (as for a loss while playing).
    if (!out && target.endpoint) gDeviceLost = true;
    if (!out) out = MakeNullOutput(target.nullRate, 2);
    return out;
}

// Idle long enough: what was written has been heard (it was silence since
// the last stream stopped), so the output goes without a click.
bool ShouldReleaseIdleOutput(DWORD idleSince) {
    return ConfigValue(BASS_CONFIG_DEV_NONSTOP) == 0 && GetTickCount() - idleSince >= kIdleStopMs;
}

// A new stream of Wine's sound server loses its first few milliseconds:
// half a device buffer of silence goes first, so they are not the start of
// what plays. `mix` holds a chunk of the output's frames.
void WriteLeadSilence(OutputDevice& out, std::vector<float>& mix) {
    std::fill(mix.begin(), mix.end(), 0.0f);
    for (int left = out.rate() * kDeviceBufferMs / 2000; left > 0; left -= kChunk)
        out.write(mix.data(), std::min(left, kChunk));
}

void ReleaseIdleOutput(std::unique_ptr<OutputDevice>& out) {
    out.reset();
    gQueued = 0;
    gOutputIdle = true;
}

bool TakeBackChosenDevice(std::unique_ptr<OutputDevice>& out, OutputTarget& target);

// Sleeps until a stream plays (or the quit flag is set), then opens the
// output again; the first frames mixed go to the new output, so the start
// of what plays is not lost. The caller re-reads the format. A device chosen
// that comes back meanwhile becomes the device at once (BASS_GetDevice says
// so while paused), its output let go again until something plays.
void WaitAndReopenOutput(std::unique_ptr<OutputDevice>& out, OutputTarget& target) {
    while (!gQuit.load() && !AnyPlaying(PublishedPlaying()) && ConfigValue(BASS_CONFIG_DEV_NONSTOP) == 0) {
        WaitForSingleObject(gWake, INFINITE);
        if (gChosenBack.load() && TakeBackChosenDevice(out, target)) out.reset();
    }
    if (gQuit.load()) return;
    try {
        out = OpenOutput(target);
    } catch (...) {
        out.reset();   // tried again shortly
        return;
    }
    gRate = DWORD(out->rate());
    gChans = out->channels();
    gOutputIdle = false;
}

// Audio threads register with the multimedia class scheduler, which runs
// them ahead of ordinary work. avrt.dll is looked up at run time: without it
// the thread just runs at its own priority.
HANDLE JoinProAudioClass() {
    HMODULE avrt = LoadLibraryW(L"avrt.dll");
    if (!avrt) return nullptr;
    using SetCharacteristics = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
    auto set = reinterpret_cast<SetCharacteristics>(
        reinterpret_cast<void*>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW")));
    DWORD task = 0;
    HANDLE h = set ? set(L"Pro Audio", &task) : nullptr;
    return h;
}

void LeaveProAudioClass(HANDLE h) {
    if (!h) return;
    HMODULE avrt = GetModuleHandleW(L"avrt.dll");
    if (!avrt) return;
    using Revert = BOOL(WINAPI*)(HANDLE);
    if (auto revert = reinterpret_cast<Revert>(
            reinterpret_cast<void*>(GetProcAddress(avrt, "AvRevertMmThreadCharacteristics"))))
        revert(h);
}

// The endpoint of a device of DeviceList() (empty for 1, the system default).
std::wstring EndpointIdOf(int device) { return device == 1 ? std::wstring() : DeviceList()[size_t(device)].id; }

// The output of a device of DeviceList(); null when it has no endpoint or
// refuses.
std::unique_ptr<OutputDevice> OpenDeviceOutput(int device) {
    return MakeWasapiOutput(EndpointIdOf(device), kDeviceBufferMs);
}

// `out` becomes the output of `device`. Mixing thread.
void PlayOn(std::unique_ptr<OutputDevice>& out, std::unique_ptr<OutputDevice> next, OutputTarget& target, int device) {
    out = std::move(next);
    target.id = EndpointIdOf(device);
    gRate = DWORD(out->rate());
    gChans = out->channels();
    gMixerDevice = device;
    const bool standIn = device == 1 && gChosenDevice.load() >= 2;
    if (standIn && !gOnDefaultForChosen.exchange(true) && gProberWake) SetEvent(gProberWake);
    if (!standIn) gOnDefaultForChosen = false;
}

// Called each cycle while the output is lost: at once and then about once a
// second (or at once when asked) the device chosen is opened again; while it
// stays away but the system default answers, the default plays until the
// prober finds the chosen one back. True once an output plays again.
bool ReopenLostOutput(std::unique_ptr<OutputDevice>& out, OutputTarget& target, DWORD& lastAttempt) {
    const DWORD now = GetTickCount();
    if (!gRetryNow.exchange(false) && now - lastAttempt < kReopenEveryMs) return false;
    lastAttempt = now;
    int device = gChosenDevice.load();
    std::unique_ptr<OutputDevice> again;
    try {
        again = OpenDeviceOutput(device);
        if (!again && device >= 2) {
            again = OpenDeviceOutput(1);
            if (again) device = 1;
        }
    } catch (...) {
        return false;   // out of memory while opening: tried again at the next attempt
    }
    if (!again) return false;
    PlayOn(out, std::move(again), target, device);
    gDeviceLost = false;
    return true;
}

// Takes the chosen device back from the default once the prober has opened
// it; true when it did (the caller re-reads the format). Mixing thread.
bool TakeBackChosenDevice(std::unique_ptr<OutputDevice>& out, OutputTarget& target) {
    std::unique_ptr<OutputDevice> back(gChosenBack.exchange(nullptr));
    if (!back) return false;
    if (!gOnDefaultForChosen.load()) return false;   // it came back through a loss meanwhile: dropped
    PlayOn(out, std::move(back), target, gChosenDevice.load());
    return true;
}

// The prober's thread: while the default stands in for the device chosen,
// opens the chosen one about once a second and hands it to the mixing thread.
void ProberMain() {
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    while (!gQuit.load()) {
        WaitForSingleObject(gProberWake, gOnDefaultForChosen.load() ? kReopenEveryMs : INFINITE);
        if (gQuit.load() || !gOnDefaultForChosen.load() || gChosenBack.load()) continue;
        try {
            std::unique_ptr<OutputDevice> back = OpenDeviceOutput(gChosenDevice.load());
            if (back) {
                gChosenBack = back.release();
                WakeMixer();   // it may be asleep with its output let go
            }
        } catch (...) {
            // Out of memory while opening: tried again in a second.
        }
    }
    if (SUCCEEDED(com)) CoUninitialize();
}

void MixerMain(int device, DWORD freq, std::promise<bool>* started) {
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::unique_ptr<OutputDevice> out;
    OutputTarget target;
    target.nullRate = int(freq ? freq : 44100);
    if (device >= 1) {
        target.id = EndpointIdOf(device);
        out = MakeWasapiOutput(target.id, kDeviceBufferMs);
        target.endpoint = out != nullptr;
        if (!out && device >= 2) {
            started->set_value(false);
            if (SUCCEEDED(com)) CoUninitialize();
            return;
        }
    }
    if (!out) out = MakeNullOutput(target.nullRate, 2);
    gRate = DWORD(out->rate());
    gChans = out->channels();
    gMixerDevice = device;
    gChosenDevice = device;
    gOnDefaultForChosen = false;
    gDeviceLost = false;
    gRetryNow = false;
    DWORD lastReopen = GetTickCount();
    WarmUpThreadLocals();
    // Ahead of the user interface and the decoding workers: a late cycle is
    // a gap in what is heard.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    const HANDLE proAudio = JoinProAudioClass();
    gThreadId = GetCurrentThreadId();
    gOutputIdle = false;
    gRunning = true;
    started->set_value(true);

    int outChans = out->channels();
    std::vector<float> mix(size_t(kChunk) * outChans);
    DWORD idleSince = GetTickCount();
    while (!gQuit.load()) {
        if (!out) {
            WaitAndReopenOutput(out, target);
            if (!out) {
                Sleep(kIdleWakeMs);
                continue;
            }
            // Opening the device allocates anyway; a cycle that mixes does not.
            outChans = out->channels();
            if (mix.size() < size_t(kChunk) * outChans) mix.resize(size_t(kChunk) * outChans);
            WriteLeadSilence(*out, mix);
            idleSince = GetTickCount();
        }
        gCyclesStarted.fetch_add(1);
        if (gDeviceLost.load()) {
            if (!ReopenLostOutput(out, target, lastReopen)) {
                gCyclesFinished.store(gCyclesStarted.load());
                Sleep(kIdleWakeMs);
                continue;
            }
            // The new endpoint may mix another layout (the only allocation
            // after the start, and only after a device came back).
            outChans = out->channels();
            mix.assign(size_t(kChunk) * outChans, 0.0f);
        } else if (gChosenBack.load(std::memory_order_relaxed) && TakeBackChosenDevice(out, target)) {
            outChans = out->channels();
            mix.assign(size_t(kChunk) * outChans, 0.0f);
            WriteLeadSilence(*out, mix);
        }
        const std::vector<Stream*>* playing = PublishedPlaying();
        const float globalVol = float(ConfigValue(BASS_CONFIG_GVOL_STREAM)) / 10000.0f;
        int remaining = std::min(out->writable(), out->rate());
        do {
            const int chunk = std::min(remaining, kChunk);
            std::fill(mix.begin(), mix.begin() + size_t(chunk) * outChans, 0.0f);
            if (playing) {
                for (Stream* s : *playing) {
                    try {
                        RenderStream(*s, mix.data(), chunk, out->rate(), outChans, globalVol);
                    } catch (...) {
                        // A callback threw: that stream stops, the others play on.
                        s->state = BASS_ACTIVE_STOPPED;
                    }
                }
            }
            if (chunk > 0) {
                if (MixObserver obs = gObserver.load()) obs(mix.data(), chunk, outChans, out->rate(), gObserverUser.load());
                out->write(mix.data(), chunk);
            }
            remaining -= chunk;
        } while (remaining > 0);
        gQueued = out->queued();
        if (out->lost()) {
            gDeviceLost = true;
            // Tried again at once: a headset unplugged leaves the default
            // device, which plays on in its place.
            gRetryNow = true;
            lastReopen = GetTickCount();
        }
        gCyclesFinished.store(gCyclesStarted.load());
        if (AnyPlaying(playing)) {
            idleSince = GetTickCount();
        } else if (ShouldReleaseIdleOutput(idleSince)) {
            ReleaseIdleOutput(out);
            continue;
        }
        Sleep(playing && !playing->empty() ? kWakeMs : kIdleWakeMs);
    }
    gRunning = false;
    gThreadId = 0;
    gDeviceLost = false;
    gOnDefaultForChosen = false;
    out.reset();
    LeaveProAudioClass(proAudio);
    if (SUCCEEDED(com)) CoUninitialize();
}

void MixerEntry(int device, DWORD freq, std::promise<bool>* started) {
    try {
        MixerMain(device, freq, started);
    } catch (...) {
        // Only set-up can throw here (the device list, the output); the
        // caller learns of it as a failed start.
        gRunning = false;
        gThreadId = 0;
        try {
            started->set_value(false);
        } catch (...) {
        }
    }
}

void StopProber() {
    if (gProberWake) SetEvent(gProberWake);
    if (gProber.joinable()) gProber.join();
    delete gChosenBack.exchange(nullptr);
}

} // namespace

bool StartMixer(int device, DWORD freq) {
    if (gMixer.joinable()) return true;
    gQuit = false;
    if (!gWake) gWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!gProberWake) gProberWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::promise<bool> started;
    std::future<bool> ok = started.get_future();
    gMixer = std::thread(MixerEntry, device, freq, &started);
    if (!ok.get()) {
        gMixer.join();
        return false;
    }
    // Only a device other than the default can be away while another plays.
    if (device >= 2 && gProberWake) {
        try {
            gProber = std::thread(ProberMain);
        } catch (...) {
            // No thread: a device that goes leaves the default playing.
        }
    }
    return true;
}

void StopMixer() {
    gQuit = true;
    WakeMixer();
    if (gMixer.joinable()) gMixer.join();
    StopProber();
}

bool MixerDeviceLost() { return gDeviceLost.load(); }
void RetryLostDevice() { gRetryNow = true; }
int MixerDevice() { return gMixerDevice.load(); }

DWORD MixRate() { return gRate.load(); }
int MixChannels() { return gChans.load(); }
uint64_t MixerCyclesStarted() { return gCyclesStarted.load(); }
uint64_t MixerCyclesFinished() { return gCyclesFinished.load(); }
bool MixerRunning() { return gRunning.load(); }
bool OnMixingThread() { return gRunning.load() && gThreadId.load() == GetCurrentThreadId(); }
DWORD MixingThreadId() { return gThreadId.load(); }
bool MixerOutputIdle() { return gRunning.load() && gOutputIdle.load(); }
void WakeMixer() {
    if (gWake) SetEvent(gWake);
}

void SetMixObserver(MixObserver observer, void* user) {
    gObserverUser = user;
    gObserver = observer;
}
int DeviceQueuedFrames() { return gQueued.load(); }

void SizePlaybackBuffer(Stream& s) {
    const int64_t target = TargetFrames(s);
    float f = s.playFreq.load();
    double step = (f > 0 ? f : double(s.freq)) / double(std::max<DWORD>(MixRate(), 8000));
    s.ensureRing(target + int64_t(std::ceil(kChunk * std::max(step, 1.0))) * 2 + 16);
    s.mixMatrix = MakeChannelMatrix(std::min(int(s.chans), kMaxMixChannels), MixChannels());
}

} // namespace bass_standin
