// The parameter table and its values; a changed value goes on to the effect
// chain, which applies it to what plays.
#include "audio/effect_parameters.h"

#include <windows.h>

#include "audio/effect_chain.h"
#include "audio/volume_dsp.h"
#include "settings/settings.h"

#include <atomic>

// Row n must carry id n, because FindEffectParameter and ResetEffectParameters index the table
// directly and do not compare ids. The numbers also appear as literals in the switches below and
// in effect_records.cpp, and presets store them in their Param keys, so a row inserted in the
// middle would shift the meaning of saved values. For Volume the maximum here is the amplified
// limit; SetEffectParameter may choose a lower one.
const EffectParameterInfo EffectParameterTable[kEffectParameterCount] = {
    {0, "Volume", "%", 0.0f, 4.0f, 0.02f, 1.0f, EFFECT_GROUP_STREAM},
    {1, "Pitch", " semitones", -12.0f, 12.0f, 1.0f, 0.0f, EFFECT_GROUP_STREAM},
    {2, "Tempo", "%", -75.0f, 200.0f, 5.0f, 0.0f, EFFECT_GROUP_STREAM},
    {3, "Rate", "x", 0.25f, 4.0f, 0.01f, 1.0f, EFFECT_GROUP_STREAM},
    {4, "Reverb Mix", "%", 0.0f, 100.0f, 5.0f, 30.0f, EFFECT_GROUP_REVERB},
    {5, "Reverb Room", "%", 0.0f, 100.0f, 5.0f, 50.0f, EFFECT_GROUP_REVERB},
    {6, "Reverb Damp", "%", 0.0f, 100.0f, 5.0f, 50.0f, EFFECT_GROUP_REVERB},
    {7, "DX8 Reverb Time", "ms", 1.0f, 3000.0f, 100.0f, 1000.0f, EFFECT_GROUP_REVERB},
    {8, "DX8 HF Ratio", "", 0.001f, 0.999f, 0.1f, 0.5f, EFFECT_GROUP_REVERB},
    {9, "DX8 Reverb Mix", "dB", -96.0f, 0.0f, 3.0f, -10.0f, EFFECT_GROUP_REVERB},
    {10, "I3DL2 Room", "mB", -10000.0f, 0.0f, 500.0f, -1000.0f, EFFECT_GROUP_REVERB},
    {11, "I3DL2 Decay", "s", 0.1f, 20.0f, 0.5f, 1.49f, EFFECT_GROUP_REVERB},
    {12, "I3DL2 Diffusion", "%", 0.0f, 100.0f, 5.0f, 100.0f, EFFECT_GROUP_REVERB},
    {13, "I3DL2 Density", "%", 0.0f, 100.0f, 5.0f, 100.0f, EFFECT_GROUP_REVERB},
    {14, "Echo Delay", "ms", 10.0f, 2000.0f, 50.0f, 300.0f, EFFECT_GROUP_ECHO},
    {15, "Echo Feedback", "%", 0.0f, 90.0f, 5.0f, 40.0f, EFFECT_GROUP_ECHO},
    {16, "Echo Mix", "%", 0.0f, 100.0f, 5.0f, 30.0f, EFFECT_GROUP_ECHO},
    {17, "EQ Preamp", "dB", -15.0f, 0.0f, 1.0f, 0.0f, EFFECT_GROUP_EQ},
    {18, "EQ Bass", "dB", -15.0f, 15.0f, 1.0f, 0.0f, EFFECT_GROUP_EQ},
    {19, "EQ Mid", "dB", -15.0f, 15.0f, 1.0f, 0.0f, EFFECT_GROUP_EQ},
    {20, "EQ Treble", "dB", -15.0f, 15.0f, 1.0f, 0.0f, EFFECT_GROUP_EQ},
    {21, "Comp Threshold", "dB", -60.0f, 0.0f, 3.0f, -20.0f, EFFECT_GROUP_COMPRESSOR},
    {22, "Comp Ratio", ":1", 1.0f, 20.0f, 1.0f, 4.0f, EFFECT_GROUP_COMPRESSOR},
    {23, "Comp Attack", "ms", 0.01f, 500.0f, 10.0f, 20.0f, EFFECT_GROUP_COMPRESSOR},
    {24, "Comp Release", "ms", 10.0f, 2000.0f, 50.0f, 200.0f, EFFECT_GROUP_COMPRESSOR},
    {25, "Comp Gain", "dB", -20.0f, 20.0f, 1.0f, 0.0f, EFFECT_GROUP_COMPRESSOR},
    {26, "Stereo Width", "%", 0.0f, 200.0f, 10.0f, 100.0f, EFFECT_GROUP_STEREO_WIDTH},
    {27, "Center Cancel", "%", -100.0f, 100.0f, 10.0f, 0.0f, EFFECT_GROUP_CENTER_CANCEL},
    {28, "Conv Mix", "%", 0.0f, 100.0f, 5.0f, 50.0f, EFFECT_GROUP_CONVOLUTION},
    {29, "Conv Gain", "dB", -20.0f, 20.0f, 1.0f, 0.0f, EFFECT_GROUP_CONVOLUTION},
    {30, "3D Blend", "%", 0.0f, 100.0f, 5.0f, 100.0f, EFFECT_GROUP_SPATIAL},
    {31, "3D Width", " deg", 15.0f, 90.0f, 5.0f, 45.0f, EFFECT_GROUP_SPATIAL},
    {32, "3D Rotation", " deg", -180.0f, 180.0f, 5.0f, 0.0f, EFFECT_GROUP_SPATIAL},
    {33, "3D Mode", "", 0.0f, 1.0f, 1.0f, 0.0f, EFFECT_GROUP_SPATIAL},
    {34, "3D Rear Speaker", "", 0.0f, 1.0f, 1.0f, 1.0f, EFFECT_GROUP_SPATIAL},
    {35, "3D Listener X", "", -50.0f, 50.0f, 1.0f, 0.0f, EFFECT_GROUP_SPATIAL},
    {36, "3D Listener Y", "", -50.0f, 50.0f, 1.0f, 0.0f, EFFECT_GROUP_SPATIAL},
    {37, "3D Listener Z", "", -50.0f, 50.0f, 1.0f, 0.0f, EFFECT_GROUP_SPATIAL},
};

// Static storage starts the entries at zero, which lies outside some rows' ranges (parameter 22
// has a minimum of 1), so ResetEffectParameters or SetEffectParameter has to run before they hold
// usable values.
std::atomic<float> EffectParameters[kEffectParameterCount];

const EffectParameterInfo* FindEffectParameter(int id) {
    if (id < 0 || id >= kEffectParameterCount) return nullptr;
    return &EffectParameterTable[id];
}

// Relaxed loads are enough because each value stands alone; a reader that takes several parameters
// in a row may get a mix of old and new ones.
float GetEffectParameter(int id) {
    switch (id) {
    case 0: return Playback.Volume;
    case 1: return Playback.Pitch;
    case 2: return Playback.Tempo;
    case 3: return Playback.Rate;
    default:
        // Negative ids also reach this branch, so both bounds are checked before indexing.
        if (id < 0 || id >= kEffectParameterCount) return 0.0f;
        return EffectParameters[id].load(std::memory_order_relaxed);
    }
}

void SetEffectParameter(int id, float value) {
    const EffectParameterInfo* row = FindEffectParameter(id);
    if (!row) return;
    float maxValue = row->maxValue;
    // With AllowAmplify off, a request for 2.5 is stored as 1.0; with it on, 2.5 is kept.
    if (id == 0) maxValue = Playback.AllowAmplify ? 4.0f : 1.0f;
    // A NaN fails every ordered comparison, so the negated test sends it to the minimum (a NaN
    // pitch becomes -12), whereas value < minValue would let it through both limits.
    if (!(value >= row->minValue)) value = row->minValue;  // NaN too
    if (value > maxValue) value = maxValue;
    switch (id) {
    case 0: Playback.Volume = value; PublishGainVolume(value, Advanced.LegacyVolume); break;
    case 1: Playback.Pitch = value; break;
    case 2: Playback.Tempo = value; break;
    case 3: Playback.Rate = value; break;
    default: EffectParameters[id].store(value, std::memory_order_relaxed); break;
    }
    // Comes after the store, so that code reading back through GetEffectParameter, as the record
    // fillers do, finds the new value. It passes on the limited value, not the one asked for.
    ApplyEffectParameter(id, value);
}

// Only stores: there is no call to ApplyEffectParameter, so effects already playing are not told
// from here. Starting at 4 leaves volume, pitch, tempo and rate as they are.
void ResetEffectParameters() {
    for (int id = 4; id < kEffectParameterCount; ++id)
        EffectParameters[id].store(EffectParameterTable[id].defaultValue, std::memory_order_relaxed);
}
