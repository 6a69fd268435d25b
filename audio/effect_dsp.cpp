// The DSP callbacks of the effect chain. All of them run on the one mixing
// thread of the audio library, one at a time, so the 16-bit conversion
// buffer below is shared without a lock.
#include "audio/effect_dsp.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>

#include "audio/binaural_renderer.h"
#include "audio/convolution.h"
#include "audio/dsp/center_cancel.h"
#include "audio/effect_parameters.h"
#include "audio/fault_guard.h"
#include "bass.h"

// Holds the last step reached, not a result: 5 left after a fault means ProcessBinaural never
// returned on a float block, 9 the same on a 16-bit block. Each block that gets as far as
// SpatialDspBody starts again at 1.
std::atomic<int> SpatialCrashStep{0};
// A handle rather than a flag, so a 3D DSP attached later under another handle still runs.
std::atomic<DWORD> FaultedSpatialDsp{0};

namespace {

std::atomic<HWND> spatialFaultWindow{nullptr};
std::atomic<UINT> spatialFaultMessage{0};

// Frames of the 16-bit conversion buffer (mixing thread only).
constexpr int kConvertFrames = 1024;
// Interleaved stereo, hence two floats for each frame.
float convertBuffer[2 * kConvertFrames];

inline float FromInt16(std::int16_t x) { return static_cast<float>(x) * (1.0f / 32768.0f); }
// Clamps before the cast, as converting a float outside the 16-bit range is undefined. 1.0 becomes
// 32767 and -1.0 becomes -32767; fractions are cut towards zero.
inline std::int16_t ToInt16(float y) {
    if (!(y >= -1.0f)) y = -1.0f;  // NaN too
    if (y > 1.0f) y = 1.0f;
    return static_cast<std::int16_t>(y * 32767.0f);
}

// Flush-to-zero and denormals-are-zero while an FFT engine runs: a decaying
// tail never reaches the slow subnormal range. The previous mode comes back.
struct FlushDenormalsScope {
    // 0x8000 is flush-to-zero and 0x0040 denormals-are-zero. The register belongs to the thread,
    // which is the audio library's, so the destructor must put the old value back.
    FlushDenormalsScope() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040); }
    ~FlushDenormalsScope() { _mm_setcsr(saved); }
    unsigned saved;
};

// Two channels and readable information, else the block is left alone.
bool StereoInfo(DWORD channel, const void* buffer, bool& isFloat) {
    BASS_CHANNELINFO info{};
    // On failure isFloat keeps the caller's value, so it means something only after a true return.
    if (!buffer || !BASS_ChannelGetInfo(channel, &info) || info.chans != 2) return false;
    isFloat = (info.flags & BASS_SAMPLE_FLOAT) != 0;
    return true;
}

// Runs `process` on float frames: in place for float blocks, through the
// conversion buffer in chunks for 16-bit blocks.
template <typename Process>
void ForEachFloatChunk(void* buffer, DWORD length, bool isFloat, Process process) {
    if (isFloat) {
        // length is in bytes: a stereo float frame takes 8, a 16-bit one 4. A float block of 8192
        // bytes is thus one call with 1024 frames.
        process(static_cast<float*>(buffer), static_cast<int>(length / 8));
        return;
    }
    std::int16_t* samples = static_cast<std::int16_t*>(buffer);
    const int frames = static_cast<int>(length / 4);
    // 2500 frames go through as 1024, 1024 and 452. `process` may therefore run several times in
    // one block and must carry its own state from chunk to chunk.
    for (int done = 0; done < frames;) {
        const int count = std::min(frames - done, kConvertFrames);
        for (int i = 0; i < 2 * count; ++i) convertBuffer[i] = FromInt16(samples[2 * done + i]);
        process(convertBuffer, count);
        for (int i = 0; i < 2 * count; ++i) samples[2 * done + i] = ToInt16(convertBuffer[i]);
        done += count;
    }
}

// The callback's arguments in one struct, because RunGuarded hands its function a single pointer.
struct SpatialCall {
    DWORD channel;
    void* buffer;
    DWORD length;
};

// Runs under RunGuarded. A fault leaves by a jump that skips cleanup, so keep locals here plain,
// with nothing that relies on a destructor. The early returns leave the block dry and do not count
// as faults.
void SpatialDspBody(void* context) {
    const SpatialCall* call = static_cast<const SpatialCall*>(context);
    SpatialCrashStep.store(1, std::memory_order_relaxed);
    bool isFloat = true;
    if (!StereoInfo(call->channel, call->buffer, isFloat)) return;
    SpatialCrashStep.store(2, std::memory_order_relaxed);
    BinauralRenderer* renderer = PeekBinauralRenderer();
    if (!renderer || !renderer->ready.load()) return;
    SpatialCrashStep.store(3, std::memory_order_relaxed);
    const float wet = GetEffectParameter(30) / 100.0f;
    // Written as a negated test so that NaN, like zero or less, leaves the block dry.
    if (!(wet > 0.0f)) return;
    SpatialCrashStep.store(4, std::memory_order_relaxed);
    if (isFloat) {
        SpatialCrashStep.store(5, std::memory_order_relaxed);
        ProcessBinaural(renderer, static_cast<float*>(call->buffer), static_cast<int>(call->length / 8), wet);
        SpatialCrashStep.store(6, std::memory_order_relaxed);
        return;
    }
    SpatialCrashStep.store(7, std::memory_order_relaxed);
    std::int16_t* samples = static_cast<std::int16_t*>(call->buffer);
    const int frames = static_cast<int>(call->length / 4);
    for (int done = 0; done < frames;) {
        const int count = std::min(frames - done, kBinauralScratchFrames);
        float* scratch = GetBinauralScratch(renderer, count);
        // Chunks already written back stay processed; the rest of the block stays dry.
        if (!scratch) return;
        SpatialCrashStep.store(8, std::memory_order_relaxed);
        for (int i = 0; i < 2 * count; ++i) scratch[i] = FromInt16(samples[2 * done + i]);
        SpatialCrashStep.store(9, std::memory_order_relaxed);
        ProcessBinaural(renderer, scratch, count, wet);
        SpatialCrashStep.store(10, std::memory_order_relaxed);
        for (int i = 0; i < 2 * count; ++i) samples[2 * done + i] = ToInt16(scratch[i]);
        done += count;
    }
    SpatialCrashStep.store(11, std::memory_order_relaxed);
}

}  // namespace

// Splits each frame into mid and side and scales only the side. With left 0.8, right 0.2 and 200
// %, mid is 0.5 and side 0.6, giving 1.1 and -0.1. Nothing is clamped here; for 16-bit blocks
// ToInt16 does that afterwards.
void ApplyStereoWidth(float* samples, int frames, float widthPercent) {
    const float w = widthPercent / 100.0f;
    for (int f = 0; f < frames; ++f) {
        const float l = samples[2 * f], r = samples[2 * f + 1];
        const float mid = (l + r) * 0.5f, side = (l - r) * 0.5f * w;
        samples[2 * f] = mid + side;
        samples[2 * f + 1] = mid - side;
    }
}

void CALLBACK StereoWidthDspProc(DWORD, DWORD channel, void* buffer, DWORD length, void*) {
    bool isFloat = true;
    if (!StereoInfo(channel, buffer, isFloat)) return;
    // Read once for the block, so all its chunks get the same width.
    const float width = GetEffectParameter(26);
    ForEachFloatChunk(buffer, length, isFloat, [width](float* s, int frames) { ApplyStereoWidth(s, frames, width); });
}

void CALLBACK CenterCancelDspProc(DWORD, DWORD channel, void* buffer, DWORD length, void*) {
    bool isFloat = true;
    if (!StereoInfo(channel, buffer, isFloat)) return;
    // Made on the UI thread when the DSP was attached.
    CenterCancelProcessor* processor = GetCenterCancelProcessor();
    if (!processor || !processor->IsPrepared()) return;
    processor->SetAmount(GetEffectParameter(27) / 100.0f);
    FlushDenormalsScope flush;
    // The processor has its own 16-bit entry, so convertBuffer is not used here.
    if (isFloat)
        processor->ProcessInPlace(static_cast<float*>(buffer), static_cast<int>(length / 8));
    else
        processor->ProcessInPlace16(static_cast<std::int16_t*>(buffer), static_cast<int>(length / 4));
}

void CALLBACK ConvolutionDspProc(DWORD, DWORD channel, void* buffer, DWORD length, void*) {
    bool isFloat = true;
    if (!StereoInfo(channel, buffer, isFloat)) return;
    // Created on the UI thread before the DSP was attached.
    ConvolutionEngine* engine = GetConvolutionEngine();
    if (!engine) return;
    const float mix = GetEffectParameter(28), gain = GetEffectParameter(29);
    FlushDenormalsScope flush;
    ForEachFloatChunk(buffer, length, isFloat,
                      [engine, mix, gain](float* s, int frames) { ProcessConvolution(engine, s, frames, mix, gain); });
}

void CALLBACK SpatialDspProc(DWORD handle, DWORD channel, void* buffer, DWORD length, void*) {
    if (handle == FaultedSpatialDsp.load()) return;
    SpatialCall call{channel, buffer, length};
    unsigned long code = 0;
    // Stands outside the guarded body, so its destructor still restores the thread's mode after a
    // fault.
    FlushDenormalsScope flush;
    if (RunGuarded(SpatialDspBody, &call, &code)) return;
    // The jump out of the library skipped the renderer's unlock.
    BinauralRenderer* renderer = PeekBinauralRenderer();
    ReleaseBinauralLockAfterFault(renderer);
    FaultedSpatialDsp.store(handle);
    // Posted, not sent: the mixing thread must not wait for the UI thread.
    if (HWND window = spatialFaultWindow.load())
        PostMessageW(window, spatialFaultMessage.load(), handle,
                     PackSpatialFault(code, SpatialCrashStep.load(), renderer ? renderer->stage.load() : 0));
}

void SetSpatialFaultTarget(HWND window, UINT message) {
    // The message goes first: a callback that sees the new window then also sees its message.
    spatialFaultMessage.store(message);
    spatialFaultWindow.store(window);
}

// Code in bits 0-31, step in 32-39, stage in 40-55. Code 0xC0000005, step 5 and stage 120 pack to
// 0x7805C0000005. This needs a 64-bit LPARAM; UnpackSpatialFault must keep the same layout.
LPARAM PackSpatialFault(unsigned long code, int step, int stage) {
    const std::uint64_t packed = static_cast<std::uint64_t>(code & 0xFFFFFFFFu) |
                                 (static_cast<std::uint64_t>(step & 0xFF) << 32) |
                                 (static_cast<std::uint64_t>(stage & 0xFFFF) << 40);
    return static_cast<LPARAM>(packed);
}

void UnpackSpatialFault(LPARAM details, unsigned long& code, int& step, int& stage) {
    // Unsigned, so the shifts below bring in zeros and no sign bits.
    const std::uint64_t packed = static_cast<std::uint64_t>(details);
    code = static_cast<unsigned long>(packed & 0xFFFFFFFFu);
    step = static_cast<int>((packed >> 32) & 0xFF);
    stage = static_cast<int>((packed >> 40) & 0xFFFF);
}
