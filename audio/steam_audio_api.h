#pragma once
// What the binaural renderer passes to the seven Steam Audio functions it
// binds from "lib\phonon.dll" at run time (version 4.6.1), declared from what
// the renderer uses of them. Handles are opaque pointers passed by value;
// the create functions return a status, 0 meaning success; every release
// function takes the address of its handle.
#include <cstdint>

namespace steam_audio {

inline constexpr std::uint32_t kVersion = 0x40601;

using Context = void*;
using Hrtf = void*;
using BinauralEffect = void*;

// Levels passed to the log callback: 0 information, 1 warning, 2 error, 3 debug.
using LogCallback = void (*)(int level, const char* message);
using AllocateCallback = void* (*)(std::size_t size, std::size_t alignment);
using FreeCallback = void (*)(void* block);

struct ContextSettings {
    std::uint32_t version;
    LogCallback logCallback;
    AllocateCallback allocateCallback;
    FreeCallback freeCallback;
    int simdLevel;  // 3: AVX2
    int flags;
};

struct AudioSettings {
    int samplingRate;  // Hz
    int frameSize;     // samples per block
};

struct HrtfSettings {
    int type;  // 0: the library's default HRTF
    const char* sofaFileName;
    const std::uint8_t* sofaData;
    int sofaDataSize;
    float volume;
    int normalization;  // 0: none
};

struct BinauralEffectSettings {
    Hrtf hrtf;
};

struct Vector3 {
    float x, y, z;
};

struct BinauralEffectParams {
    Vector3 direction;  // unit vector from the listener; -z is straight ahead, +x right
    int interpolation;  // 0: nearest
    float spatialBlend; // 0..1
    Hrtf hrtf;
    float* peakDelays;  // null: not wanted
};

struct AudioBuffer {
    int numChannels;
    int numSamples;
    float** data;  // one array of numSamples per channel
};

using ContextCreateFn = int (*)(ContextSettings* settings, Context* context);
using ContextReleaseFn = void (*)(Context* context);
using HrtfCreateFn = int (*)(Context context, AudioSettings* audio, HrtfSettings* settings, Hrtf* hrtf);
using HrtfReleaseFn = void (*)(Hrtf* hrtf);
using BinauralEffectCreateFn = int (*)(Context context, AudioSettings* audio, BinauralEffectSettings* settings,
                                       BinauralEffect* effect);
using BinauralEffectReleaseFn = void (*)(BinauralEffect* effect);
// Returns the effect state, which the renderer ignores.
using BinauralEffectApplyFn = int (*)(BinauralEffect effect, BinauralEffectParams* params, AudioBuffer* in,
                                      AudioBuffer* out);

}  // namespace steam_audio
