// Stage markers of ProcessBinaural, read by the 3D DSP callback's crash
// message: 100 entry, 101 lock tried, 102 lock held, 110 rendering starts,
// 120 a block is filled from the queue, 130 from the caller's samples
// (deinterleaved), 140 the block is rendered, 150 in surround mode, 160 in
// stereo mode, 170 the block is in the FIFO, 175 end of a block, 180 the rest
// is queued, 190 mixing, 195 the FIFO moves down, 200 the lock is left.
#include "audio/binaural_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/effect_parameters.h"
#include "audio/fault_guard.h"
#include "common/program_folder.h"
#include "common/text_conversion.h"
#include "settings/localization.h"

namespace {

// ---- The library: loaded at most once per process ----

bool libraryTried = false;
// Stays false unless all seven entry points were found. The release paths test it before calling
// through the function pointers, which may be null otherwise.
bool libraryBound = false;
steam_audio::ContextCreateFn contextCreate = nullptr;
steam_audio::ContextReleaseFn contextRelease = nullptr;
steam_audio::HrtfCreateFn hrtfCreate = nullptr;
steam_audio::HrtfReleaseFn hrtfRelease = nullptr;
steam_audio::BinauralEffectCreateFn effectCreate = nullptr;
steam_audio::BinauralEffectReleaseFn effectRelease = nullptr;
steam_audio::BinauralEffectApplyFn effectApply = nullptr;

// The last warning or error the library logged (UTF-8, always terminated).
// Every library call is made under the renderer's lock, so one thread at a time.
char logMessage[1024] = {};

// Messages of other levels are dropped, and a newer message overwrites the older one. Text longer
// than 1023 bytes is cut.
void SteamAudioLogCallback(int level, const char* message) {
    if (level != 1 && level != 2) return;
    if (!message) message = "(null)";
    std::snprintf(logMessage, sizeof logMessage, "%s", message);
}

// A name the library does not export leaves the target null and returns false.
template <typename Fn>
bool Bind(HMODULE module, const char* name, Fn& target) {
    target = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return target != nullptr;
}

// The tried flag is set before anything can fail, so a missing folder or library is not looked for
// again until the program restarts.
void LoadSteamAudio() {
    libraryTried = true;
    const std::wstring folder = GetProgramFolder();
    if (folder.empty()) return;
    // Stays set: the library's own dependencies are found in lib\ as well.
    SetDllDirectoryW((folder + L"\\lib").c_str());
    HMODULE module = LoadLibraryW((folder + L"\\lib\\phonon.dll").c_str());
    if (!module) return;
    bool all = Bind(module, "iplContextCreate", contextCreate);
    // Bind stands to the left of && so that the lookup still runs after an earlier one has failed.
    all = Bind(module, "iplContextRelease", contextRelease) && all;
    all = Bind(module, "iplHRTFCreate", hrtfCreate) && all;
    all = Bind(module, "iplHRTFRelease", hrtfRelease) && all;
    all = Bind(module, "iplBinauralEffectCreate", effectCreate) && all;
    all = Bind(module, "iplBinauralEffectRelease", effectRelease) && all;
    all = Bind(module, "iplBinauralEffectApply", effectApply) && all;
    // The module is not freed, even when a function is missing. The pointers must stay valid for
    // as long as the renderer exists.
    libraryBound = all;
}

// ---- Error text: at most kBinauralErrorChars - 1 characters, always terminated ----

void SetError(BinauralRenderer* r, const std::wstring& text) {
    // Longer text is cut to 255 characters, which leaves room for the terminator at index n.
    const size_t n = std::min(text.size(), static_cast<size_t>(kBinauralErrorChars - 1));
    for (size_t i = 0; i < n; ++i) r->errorText[i] = text[i];
    r->errorText[n] = L'\0';
}

// Pads to eight digits: code 5 becomes 0x00000005. The ten characters and the terminator fit the
// buffer.
std::wstring Hex(unsigned long code) {
    wchar_t buffer[16];
    std::swprintf(buffer, 16, L"0x%08X", static_cast<unsigned>(code));
    return buffer;
}

// The library's log message for the texts that include it: at most 512 characters.
std::wstring LogMessageText() {
    std::wstring text = Utf8ToWide(logMessage);
    if (text.size() > 512) text.resize(512);
    return text;
}

// Turns the exception code caught during the warm-up into a message that suggests a likely cause.
// Codes without a case of their own get the general text at the end.
std::wstring WarmUpFaultText(unsigned long code) {
    const std::wstring hex = Hex(code);
    if (code == 0xC0000005)
        return TranslateFilled(
            "Steam Audio crashed with an access violation (%s) during processing. phonon.dll may be incompatible "
            "with this system.",
            {hex});
    if (code == 0xC000001D || code == 0xC000001E)
        return TranslateFilled(
            "Steam Audio crashed with an illegal instruction (%s). Your CPU may not support the required "
            "instruction set.",
            {hex});
    // The upper 16 bits identify exceptions of the Visual C++ delay-load helper: 0xC06D007E,
    // module not found, shifts down to 0xC06D.
    if ((code >> 16) == 0xC06D)
        return TranslateFilled("Steam Audio failed to load a required DLL (%s). phonon.dll may have missing dependencies.",
                               {hex});
    return TranslateFilled("Steam Audio crashed during processing (exception %s). phonon.dll may be incompatible or corrupt.",
                           {hex});
}

// ---- Objects and buffers ----

steam_audio::AudioSettings AudioSettingsFor(int rate) { return {rate, kBinauralBlock}; }

// The caller must have checked libraryBound. Released handles are set to null, so a second call
// finds nothing to do, and the array of the mode not in use is simply skipped.
void ReleaseEffects(BinauralRenderer* r) {
    for (steam_audio::BinauralEffect& e : r->stereoEffects)
        if (e) effectRelease(&e), e = nullptr;
    for (steam_audio::BinauralEffect& e : r->surroundEffects)
        if (e) effectRelease(&e), e = nullptr;
}

// Takes the pointer by reference so that the renderer's own field becomes null. A null buffer is
// accepted, because delete[] ignores it.
void FreeBuffer(float*& buffer) {
    delete[] buffer;
    buffer = nullptr;
}

// Under the lock: nothing is left of an earlier preparation or mode switch.
void ReleaseEverything(BinauralRenderer* r) {
    // Cleared first, so that the mixing thread turns away at its first test instead of trying the
    // lock. The chosen mode is not reset: the next preparation builds the effects for it.
    r->ready.store(false);
    if (libraryBound) {
        // Effects go before the HRTF and the context they were created from, the reverse of the
        // order of creation.
        ReleaseEffects(r);
        if (r->hrtf) hrtfRelease(&r->hrtf);
        if (r->context) contextRelease(&r->context);
    }
    r->hrtf = nullptr;
    r->context = nullptr;
    for (float** b : {&r->effectInput, &r->effectOutputLeft, &r->effectOutputRight, &r->savedOutputLeft,
                      &r->savedOutputRight, &r->speakerFeeds, &r->surroundSumLeft, &r->surroundSumRight, &r->scratch})
        FreeBuffer(*b);
    r->queuedFrames = 0;
    r->fifoFrames = 0;
}

// Same order as surroundEffects, the speaker feeds, and the azimuth and gain tables in
// RenderSurroundBinaural. A change of order has to be made in all of them.
const char* const kSpeakerLabels[6] = {"FL", "FR", "C", "SL", "SR", "RC"};

// Creates the effects of the current mode. On failure returns false and,
// when `failureText` is given, describes the first effect that failed.
bool CreateModeEffects(BinauralRenderer* r, std::wstring* failureText) {
    // Needs the context, the HRTF and sampleRate to be set already. Effects created before a
    // failure stay in the renderer and are freed by a later ReleaseEffects.
    steam_audio::AudioSettings audio = AudioSettingsFor(r->sampleRate);
    steam_audio::BinauralEffectSettings settings{r->hrtf};
    if (r->surround == 0) {
        for (int i = 0; i < 2; ++i) {
            int status = effectCreate(r->context, &audio, &settings, &r->stereoEffects[i]);
            if (status != 0) {
                // Whatever the failed call left in the handle is discarded, so ReleaseEffects will
                // not try to release it.
                r->stereoEffects[i] = nullptr;
                if (failureText)
                    *failureText = TranslateFilled("Binaural effect (%s) creation failed (error %d).",
                                                   {i == 0 ? L"L" : L"R", std::to_wstring(status)});
                return false;
            }
        }
        return true;
    }
    for (int i = 0; i < 6; ++i) {
        int status = effectCreate(r->context, &audio, &settings, &r->surroundEffects[i]);
        if (status != 0) {
            r->surroundEffects[i] = nullptr;
            if (failureText)
                *failureText = TranslateFilled("5.1 Surround mode: binaural effect (%s) creation failed (error %d).",
                                               {Utf8ToWide(kSpeakerLabels[i]), std::to_wstring(status)});
            return false;
        }
    }
    return true;
}

// Expects all nine pointers to be null, as ReleaseEverything leaves them; otherwise the old
// buffers would leak. After a failure the buffers already made still belong to the renderer, and
// the caller frees them through ReleaseEverything.
bool AllocateBlockBuffers(BinauralRenderer* r) {
    struct Wanted {
        float** buffer;
        int floats;
    } wanted[] = {{&r->effectInput, kBinauralBlock},       {&r->effectOutputLeft, kBinauralBlock},
                  {&r->effectOutputRight, kBinauralBlock}, {&r->savedOutputLeft, kBinauralBlock},
                  {&r->savedOutputRight, kBinauralBlock},  {&r->speakerFeeds, 6 * kBinauralBlock},
                  {&r->surroundSumLeft, kBinauralBlock},   {&r->surroundSumRight, kBinauralBlock},
                  {&r->scratch, 2 * kBinauralScratchFrames}};
    for (const Wanted& w : wanted) {
        *w.buffer = new (std::nothrow) float[w.floats]();
        if (!*w.buffer) return false;
    }
    return true;
}

// One effect applied to the effect input, into the two effect outputs.
void ApplyEffect(BinauralRenderer* r, steam_audio::BinauralEffect effect, steam_audio::Vector3 direction) {
    // One channel goes in and two come out, 128 frames each. The output buffers are shared by all
    // effects, so a caller must save or add up the result before the next call.
    steam_audio::BinauralEffectParams params{direction, 0, 1.0f, r->hrtf, nullptr};
    float* input[1] = {r->effectInput};
    float* output[2] = {r->effectOutputLeft, r->effectOutputRight};
    steam_audio::AudioBuffer in{1, kBinauralBlock, input};
    steam_audio::AudioBuffer out{2, kBinauralBlock, output};
    effectApply(effect, &params, &in, &out);
}

// Runs one block through each effect of the current mode while the renderer is not yet ready. A
// crash inside the library is then caught by RunGuarded and reported as an error text, before the
// mixing thread ever uses the effects. The input is the freshly zeroed buffer.
void WarmUp(void* context) {
    BinauralRenderer* r = static_cast<BinauralRenderer*>(context);
    const steam_audio::Vector3 ahead{0.0f, 0.0f, -1.0f};
    if (r->surround == 0) {
        for (steam_audio::BinauralEffect e : r->stereoEffects) ApplyEffect(r, e, ahead);
    } else {
        for (steam_audio::BinauralEffect e : r->surroundEffects) ApplyEffect(r, e, ahead);
    }
}

// The first block of the wet signal is silence.
void PrimeQueues(BinauralRenderer* r) {
    // The silence gives the mixer something to play while the first block fills. With buffers of
    // 100 frames, the first call renders nothing, queues 100 and plays 100 of the 128 silent
    // frames. The second renders one block, leaving 72 queued and 56 in the FIFO. Queue and FIFO
    // together hold 128 frames after each of these calls.
    r->queuedFrames = 0;
    std::fill(r->fifoLeft, r->fifoLeft + kBinauralBlock, 0.0f);
    std::fill(r->fifoRight, r->fifoRight + kBinauralBlock, 0.0f);
    r->fifoFrames = kBinauralBlock;
}

// The caller holds the lock. Each step needs the results of the one before: library, context,
// HRTF, effects, buffers, warm-up. A failure sets the error text and leaves the renderer not
// ready.
bool InitLocked(BinauralRenderer* r, int sampleRate) {
    r->errorText[0] = L'\0';
    // Another rate rebuilds everything, since the HRTF and the effects were created for the old
    // one.
    if (r->ready.load() && r->sampleRate == sampleRate) return true;
    ReleaseEverything(r);
    if (!libraryTried) LoadSteamAudio();
    if (!libraryBound) {
        SetError(r, TranslateText("Failed to load phonon.dll from lib\\ folder. Make sure phonon.dll is in the lib "
                                  "subfolder next to Quavelle.exe."));
        return false;
    }
    r->sampleRate = sampleRate;
    // Emptied before the call, so that a message found afterwards belongs to this call and not to
    // an earlier one.
    logMessage[0] = '\0';
    steam_audio::ContextSettings contextSettings{steam_audio::kVersion, SteamAudioLogCallback, nullptr, nullptr, 3, 0};
    int status = contextCreate(&contextSettings, &r->context);
    if (status != 0) {
        r->context = nullptr;
        if (logMessage[0])
            SetError(r, TranslateFilled("Steam Audio context creation failed (error %d): %s",
                                        {std::to_wstring(status), LogMessageText()}));
        else
            SetError(r, TranslateFilled("Steam Audio context creation failed (error %d). phonon.dll may be corrupt or "
                                        "incompatible.",
                                        {std::to_wstring(status)}));
        // Nothing has to be released here: ReleaseEverything ran above and the context was the
        // first object to be made.
        return false;
    }
    logMessage[0] = '\0';
    steam_audio::AudioSettings audio = AudioSettingsFor(sampleRate);
    steam_audio::HrtfSettings hrtfSettings{0, nullptr, nullptr, 0, 1.0f, 0};
    status = hrtfCreate(r->context, &audio, &hrtfSettings, &r->hrtf);
    if (status != 0) {
        r->hrtf = nullptr;
        if (logMessage[0])
            SetError(r, TranslateFilled("HRTF creation failed (error %d): %s", {std::to_wstring(status), LogMessageText()}));
        else
            SetError(r, TranslateFilled("HRTF creation failed (error %d, sample rate %d Hz). The audio format may be "
                                        "unsupported.",
                                        {std::to_wstring(status), std::to_wstring(sampleRate)}));
        ReleaseEverything(r);
        return false;
    }
    std::wstring failure;
    if (!CreateModeEffects(r, &failure)) {
        SetError(r, failure);
        ReleaseEverything(r);
        return false;
    }
    if (!AllocateBlockBuffers(r)) {
        SetError(r, TranslateText("Not enough memory for 3D audio."));
        ReleaseEverything(r);
        return false;
    }
    unsigned long code = 0;
    if (!RunGuarded(WarmUp, r, &code)) {
        SetError(r, WarmUpFaultText(code));
        ReleaseEverything(r);
        return false;
    }
    // The queues are reset before ready is set, because from that moment the mixing thread may
    // take blocks as soon as the lock is free.
    PrimeQueues(r);
    r->ready.store(true);
    return true;
}

// ---- Rendering one block of 128 frames (mixing thread, under the lock) ----

void RenderStereoBinaural(BinauralRenderer* r, float* left, float* right) {
    const float w = GetEffectParameter(31), rotation = GetEffectParameter(32);
    const float x = GetEffectParameter(35), y = GetEffectParameter(36), z = GetEffectParameter(37);
    // The two sources lie w degrees to either side of the centre: with w 30 and rotation 0, left
    // is at -30 and right at 30.
    const steam_audio::Vector3 leftDirection = ComputeSourceDirection(-w - rotation, x, y, z);
    const steam_audio::Vector3 rightDirection = ComputeSourceDirection(w - rotation, x, y, z);
    std::memcpy(r->effectInput, left, sizeof(float) * kBinauralBlock);
    ApplyEffect(r, r->stereoEffects[0], leftDirection);
    // The second effect writes into the same output buffers, so the first result has to be copied
    // away.
    std::memcpy(r->savedOutputLeft, r->effectOutputLeft, sizeof(float) * kBinauralBlock);
    std::memcpy(r->savedOutputRight, r->effectOutputRight, sizeof(float) * kBinauralBlock);
    std::memcpy(r->effectInput, right, sizeof(float) * kBinauralBlock);
    ApplyEffect(r, r->stereoEffects[1], rightDirection);
    for (int i = 0; i < kBinauralBlock; ++i) {
        // Each ear hears both sources. The factor, about one over the square root of two, tempers
        // the sum: two outputs of 0.5 give 0.707 rather than 1.0.
        left[i] = (r->savedOutputLeft[i] + r->effectOutputLeft[i]) * 0.707f;
        right[i] = (r->savedOutputRight[i] + r->effectOutputRight[i]) * 0.707f;
    }
}

void RenderSurroundBinaural(BinauralRenderer* r, float* left, float* right) {
    const float w = GetEffectParameter(31), rotation = GetEffectParameter(32);
    const float x = GetEffectParameter(35), y = GetEffectParameter(36), z = GetEffectParameter(37);
    // Read once per block, so that the side angle, the number of speakers and the final gain agree
    // even if the switch changes meanwhile.
    const bool rear = r->rearSpeaker.load(std::memory_order_relaxed);
    float* feeds = r->speakerFeeds;
    for (int i = 0; i < kBinauralBlock; ++i) {
        // Derives six feeds from two channels. With left 1 and right 0, mid and side are both 0.5,
        // which gives C 0.3, SL 1.0, SR -0.5 and RC 0.45. With both at 1, side is 0, which gives C
        // 0.6, SL and SR 0.5 and RC 0.9.
        const float mid = (left[i] + right[i]) * 0.5f, side = (left[i] - right[i]) * 0.5f;
        feeds[0 * kBinauralBlock + i] = left[i];
        feeds[1 * kBinauralBlock + i] = right[i];
        feeds[2 * kBinauralBlock + i] = 0.6f * mid;
        feeds[3 * kBinauralBlock + i] = 0.5f * left[i] + side;
        feeds[4 * kBinauralBlock + i] = 0.5f * right[i] - side;
        feeds[5 * kBinauralBlock + i] = 0.9f * mid;
    }
    // With w 30 the side speakers stand at 165 degrees when the rear speaker is on, and at 99.9
    // degrees, almost straight to the sides, when it is off.
    const float sideAngle = rear ? 180.0f - 0.5f * w : 90.0f + 0.33f * w;
    // Angles may leave the range of -180 to 180 without harm, since ComputeSourceDirection takes
    // their sine and cosine.
    const float azimuths[6] = {rotation - w, rotation + w, rotation, rotation - sideAngle, rotation + sideAngle, rotation + 180.0f};
    const float gains[6] = {0.9f, 0.9f, 0.7f, 1.0f, 1.0f, 1.0f};
    std::fill(r->surroundSumLeft, r->surroundSumLeft + kBinauralBlock, 0.0f);
    std::fill(r->surroundSumRight, r->surroundSumRight + kBinauralBlock, 0.0f);
    // The rear speaker is last in the tables, so leaving it out just shortens the loop. Its feed
    // is computed either way.
    const int speakers = rear ? 6 : 5;
    for (int s = 0; s < speakers; ++s) {
        std::memcpy(r->effectInput, feeds + s * kBinauralBlock, sizeof(float) * kBinauralBlock);
        ApplyEffect(r, r->surroundEffects[s], ComputeSourceDirection(azimuths[s], x, y, z));
        for (int i = 0; i < kBinauralBlock; ++i) {
            r->surroundSumLeft[i] += gains[s] * r->effectOutputLeft[i];
            r->surroundSumRight[i] += gains[s] * r->effectOutputRight[i];
        }
    }
    // Six speakers add up to more than five, hence the lower factor with the rear speaker on.
    const float f = rear ? 0.33f : 0.38f;
    for (int i = 0; i < kBinauralBlock; ++i) {
        left[i] = r->surroundSumLeft[i] * f;
        right[i] = r->surroundSumRight[i] * f;
    }
}

// Atomic because the UI thread stores it while PeekBinauralRenderer may read it on another thread.
std::atomic<BinauralRenderer*> rendererInstance{nullptr};

// Enters the lock as the UI thread does (waiting for a block in flight).
struct RendererLock {
    // The destructor leaves the lock on every return path of the function that declares the guard.
    explicit RendererLock(BinauralRenderer* r) : r_(r) { EnterCriticalSection(&r_->lock); }
    ~RendererLock() { LeaveCriticalSection(&r_->lock); }
    BinauralRenderer* r_;
};

}  // namespace

BinauralRenderer* GetBinauralRenderer() {
    BinauralRenderer* r = rendererInstance.load();
    if (r) return r;
    // Installed before the renderer exists, and so before the guarded warm-up can run.
    InstallFaultGuard();
    r = new (std::nothrow) BinauralRenderer();
    if (!r) return nullptr;
    // Must come before the pointer is published: a thread that gets the renderer from
    // PeekBinauralRenderer may try the lock at once.
    InitializeCriticalSection(&r->lock);
    // Lives until the process ends.
    rendererInstance.store(r);
    return r;
}

BinauralRenderer* PeekBinauralRenderer() { return rendererInstance.load(); }

bool InitBinauralRenderer(BinauralRenderer* r, int sampleRate) {
    if (!r) return false;
    RendererLock guard(r);
    return InitLocked(r, sampleRate);
}

void SetBinauralSurround(BinauralRenderer* r, bool surround) {
    if (!r) return;
    RendererLock guard(r);
    const int mode = surround ? 1 : 0;
    if (r->surround == mode) return;
    const bool wasReady = r->ready.load();
    r->ready.store(false);
    // Context, HRTF and buffers serve both modes and are kept; just the effects are exchanged.
    if (libraryBound) ReleaseEffects(r);
    r->surround = mode;
    // Without a preparation there is nothing to build on. InitLocked creates the effects for the
    // recorded mode later.
    if (!wasReady || !r->hrtf) return;
    const bool created = CreateModeEffects(r, nullptr);
    // Drops samples queued and blocks rendered in the old mode, so the new mode starts with 128
    // silent frames.
    PrimeQueues(r);
    // If an effect could not be created, the renderer stays not ready and the signal stays dry.
    // The next InitBinauralRenderer then rebuilds everything, even at the same rate.
    r->ready.store(created);
}

float* GetBinauralScratch(BinauralRenderer* r, int frames) {
    if (!r || frames > kBinauralScratchFrames) return nullptr;
    return r->scratch;
}

// Has to run on the thread that faulted, because a critical section can be left only by its owner.
// The flag makes the call do nothing when the fault came outside the lock.
void ReleaseBinauralLockAfterFault(BinauralRenderer* r) {
    if (!r || !r->heldByMixer) return;
    r->heldByMixer = false;
    LeaveCriticalSection(&r->lock);
}

// Needs a non-null renderer and 2 x frames floats. Input passes through the queue into blocks of
// 128, and the rendered blocks pass through the FIFO back into the same buffer, so the buffer size
// need not be a multiple of 128.
void ProcessBinaural(BinauralRenderer* r, float* samples, int frames, float wet) {
    r->stage.store(100, std::memory_order_relaxed);
    if (!r->ready.load() || frames <= 0) return;
    r->stage.store(101, std::memory_order_relaxed);
    if (!TryEnterCriticalSection(&r->lock)) return;  // the UI thread prepares: this buffer stays dry
    r->heldByMixer = true;
    r->stage.store(102, std::memory_order_relaxed);
    // Tested again because the UI thread may have released or switched the effects between the
    // first test and the lock.
    if (!r->ready.load()) {
        r->heldByMixer = false;
        LeaveCriticalSection(&r->lock);
        return;
    }
    r->stage.store(110, std::memory_order_relaxed);
    int consumed = 0;
    // Queue and buffer together must fill at least one block. This test, and the one at the end of
    // the loop, keep the copying below from reading past the caller's samples.
    if (r->queuedFrames + frames >= kBinauralBlock) {
        float left[kBinauralBlock], right[kBinauralBlock];
        while (r->fifoFrames + kBinauralBlock <= kBinauralFifo) {
            r->stage.store(120, std::memory_order_relaxed);
            // Queued frames are older than the buffer's, so they go into the block first. With 100
            // queued, 28 come from the caller.
            const int fromQueue = std::min(r->queuedFrames, kBinauralBlock);
            std::memcpy(left, r->queueLeft, sizeof(float) * fromQueue);
            std::memcpy(right, r->queueRight, sizeof(float) * fromQueue);
            r->queuedFrames -= fromQueue;
            // Source and target can overlap, hence memmove.
            std::memmove(r->queueLeft, r->queueLeft + fromQueue, sizeof(float) * r->queuedFrames);
            std::memmove(r->queueRight, r->queueRight + fromQueue, sizeof(float) * r->queuedFrames);
            r->stage.store(130, std::memory_order_relaxed);
            for (int i = fromQueue; i < kBinauralBlock; ++i, ++consumed) {
                left[i] = samples[2 * consumed];
                right[i] = samples[2 * consumed + 1];
            }
            r->stage.store(140, std::memory_order_relaxed);
            if (r->surround) {
                r->stage.store(150, std::memory_order_relaxed);
                RenderSurroundBinaural(r, left, right);
            } else {
                r->stage.store(160, std::memory_order_relaxed);
                RenderStereoBinaural(r, left, right);
            }
            r->stage.store(170, std::memory_order_relaxed);
            std::memcpy(r->fifoLeft + r->fifoFrames, left, sizeof left);
            std::memcpy(r->fifoRight + r->fifoFrames, right, sizeof right);
            r->fifoFrames += kBinauralBlock;
            r->stage.store(175, std::memory_order_relaxed);
            // Fewer than 128 frames are left, so they wait in the queue for the next call.
            if (frames - consumed + r->queuedFrames < kBinauralBlock) break;
        }
    }
    r->stage.store(180, std::memory_order_relaxed);
    // The leftover input must be saved before the mixing below, which overwrites the caller's
    // buffer.
    const int toQueue = std::min(frames - consumed, kBinauralQueue - r->queuedFrames);
    for (int i = 0; i < toQueue; ++i) {
        r->queueLeft[r->queuedFrames + i] = samples[2 * (consumed + i)];
        r->queueRight[r->queuedFrames + i] = samples[2 * (consumed + i) + 1];
    }
    r->queuedFrames += toQueue;
    r->stage.store(190, std::memory_order_relaxed);
    const int n = std::min(frames, r->fifoFrames);
    // With wet 0.25 a sample becomes a quarter rendered and three quarters original. The original
    // part is the current input, while the rendered part comes from the front of the FIFO and is
    // older.
    if (wet < 1.0f) {
        for (int i = 0; i < n; ++i) {
            samples[2 * i] = wet * r->fifoLeft[i] + (1.0f - wet) * samples[2 * i];
            samples[2 * i + 1] = wet * r->fifoRight[i] + (1.0f - wet) * samples[2 * i + 1];
        }
    } else {
        for (int i = 0; i < n; ++i) {
            samples[2 * i] = r->fifoLeft[i];
            samples[2 * i + 1] = r->fifoRight[i];
        }
    }
    r->stage.store(195, std::memory_order_relaxed);
    r->fifoFrames -= n;
    std::memmove(r->fifoLeft, r->fifoLeft + n, sizeof(float) * r->fifoFrames);
    std::memmove(r->fifoRight, r->fifoRight + n, sizeof(float) * r->fifoFrames);
    r->stage.store(200, std::memory_order_relaxed);
    // Cleared while the lock is still held, so that the fault path cannot leave it a second time.
    r->heldByMixer = false;
    LeaveCriticalSection(&r->lock);
}

steam_audio::Vector3 ComputeSourceDirection(float azimuth, float x, float y, float z) {
    const float a = azimuth * 0.017453292f;
    // Vector from listener to source. At azimuth 90 with x 0.5 it is (0.5, 0, 0), which is scaled
    // to (1, 0, 0): the distance is lost and does not affect loudness.
    steam_audio::Vector3 v{std::sin(a) - x, -y, -std::cos(a) - z};
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The listener stands on the source, for example azimuth 90 with x 1 and y and z 0. Straight
    // ahead is returned instead of dividing by a length near zero.
    if (length < 1e-4f) return {0.0f, 0.0f, -1.0f};
    return {v.x / length, v.y / length, v.z / length};
}
