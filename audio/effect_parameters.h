#pragma once
#include <atomic>

// The table of the 38 adjustable parameters (0-3 the stream parameters, 4-37
// the effect parameters) and their current values.
//
// Threads: the table is constant. Values are written on the UI thread and read
// without a lock by the DSP callbacks (relaxed atomics: a reader sees the old
// or the new value).

// Effect groups; 0-7 index the group switches of the effect chain.
enum EffectGroup : int {
    EFFECT_GROUP_STREAM = -1,
    EFFECT_GROUP_REVERB = 0,
    EFFECT_GROUP_ECHO = 1,
    EFFECT_GROUP_EQ = 2,
    EFFECT_GROUP_COMPRESSOR = 3,
    EFFECT_GROUP_STEREO_WIDTH = 4,
    EFFECT_GROUP_CENTER_CANCEL = 5,
    EFFECT_GROUP_CONVOLUTION = 6,
    EFFECT_GROUP_SPATIAL = 7,
};

struct EffectParameterInfo {
    int id;              // equal to its index in the table
    const char* name;    // UTF-8
    const char* unit;    // appended directly after the number
    float minValue;
    float maxValue;
    float step;
    float defaultValue;
    EffectGroup group;
};

inline constexpr int kEffectParameterCount = 38;
extern const EffectParameterInfo EffectParameterTable[kEffectParameterCount];

// Current values of identifiers 4-37 (0-3 are the [Playback] settings and
// their entries here are unused). Written on the UI thread, read by the DSPs.
extern std::atomic<float> EffectParameters[kEffectParameterCount];

// The row with that identifier, null when none.
const EffectParameterInfo* FindEffectParameter(int id);
// 0-3: [Playback] Volume, Pitch, Tempo, Rate; 4-37 the stored value; else 0.
float GetEffectParameter(int id);
// Limits the value to the row's range (volume: 4.0 with [Playback]
// AllowAmplify, else 1.0), stores it and applies it at once to what plays
// (audio/effect_chain.h); unknown identifiers are ignored. UI thread.
void SetEffectParameter(int id, float value);
// Every effect parameter (4-37) to its row default.
void ResetEffectParameters();
