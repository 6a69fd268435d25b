/*
 * Turns the current parameter values into the structures that BASS and BASS_FX take for reverb,
 * echo, compressor, preamp and equaliser. The Fill functions convert units and write just the
 * adjustable fields; the Record functions that use them start from a zeroed structure and add the
 * fixed fields. Values are read through GetEffectParameter during the call, so a record is a
 * snapshot and has to be filled again after a change.
 */
#include "audio/effect_records.h"

#include <cmath>

#include "audio/effect_parameters.h"
#include "settings/settings.h"

namespace {
float P(int id) { return GetEffectParameter(id); }
}  // namespace

DWORD ReverbEffectType(int algorithm) {
    switch (algorithm) {
    case 1: return BASS_FX_BFX_FREEVERB;
    case 2: return BASS_FX_DX8_REVERB;
    case 3: return BASS_FX_DX8_I3DL2REVERB;
    default: return 0;
    }
}

int ReverbAlgorithmOfParameter(int id) {
    if (id >= 4 && id <= 6) return 1;
    if (id >= 7 && id <= 9) return 2;
    if (id >= 10 && id <= 13) return 3;
    return 0;
}

void FillFreeverb(BASS_BFX_FREEVERB& r) {
    r.fDryMix = 1.0f - P(4) / 100.0f;
    // The wet level is scaled to run from 0 to 3: a mix of 30 gives dry 0.7 and wet 0.9.
    r.fWetMix = P(4) / 100.0f * 3.0f;
    r.fRoomSize = P(5) / 100.0f;
    r.fDamp = P(6) / 100.0f;
}

void FillDx8Reverb(BASS_DX8_REVERB& r) {
    r.fReverbMix = P(9);
    r.fReverbTime = P(7);
    r.fHighFreqRTRatio = P(8);
}

void FillI3dl2Reverb(BASS_DX8_I3DL2REVERB& r) {
    r.lRoom = static_cast<int>(P(10));
    r.flDecayTime = P(11);
    r.flDiffusion = P(12);
    r.flDensity = P(13);
}

void FillEcho(BASS_BFX_ECHO4& r) {
    r.fDryMix = 1.0f - P(16) / 100.0f;
    r.fWetMix = P(16) / 100.0f;
    r.fFeedback = P(15) / 100.0f;
    // Milliseconds to seconds: 300 becomes 0.3.
    r.fDelay = P(14) / 1000.0f;
}

void FillCompressor(BASS_BFX_COMPRESSOR2& r) {
    r.fGain = P(25);
    r.fThreshold = P(21);
    r.fRatio = P(22);
    // Attack and release stay in milliseconds, unlike the echo delay.
    r.fAttack = P(23);
    r.fRelease = P(24);
}

BASS_BFX_FREEVERB FreeverbRecord() {
    BASS_BFX_FREEVERB r{};
    FillFreeverb(r);
    r.fWidth = 1.0f;
    r.lMode = 0;
    r.lChannel = BASS_BFX_CHANALL;
    return r;
}

BASS_DX8_REVERB Dx8ReverbRecord() {
    BASS_DX8_REVERB r{};
    r.fInGain = 0.0f;
    FillDx8Reverb(r);
    return r;
}

BASS_DX8_I3DL2REVERB I3dl2ReverbRecord() {
    BASS_DX8_I3DL2REVERB r{};
    r.lRoomHF = 0;
    r.flRoomRolloffFactor = 0.0f;
    r.flDecayHFRatio = 0.83f;
    r.lReflections = -2602;
    r.flReflectionsDelay = 0.007f;
    r.lReverb = 200;
    r.flReverbDelay = 0.011f;
    r.flHFReference = 5000.0f;
    FillI3dl2Reverb(r);
    return r;
}

BASS_BFX_ECHO4 EchoRecord() {
    BASS_BFX_ECHO4 r{};
    FillEcho(r);
    r.bStereo = TRUE;
    r.lChannel = BASS_BFX_CHANALL;
    return r;
}

// Decibels to a linear factor: -6 dB gives about 0.5, and the row's maximum of 0 dB gives 1, so
// the preamp can only attenuate.
BASS_BFX_VOLUME PreampRecord() { return {BASS_BFX_CHANALL, std::pow(10.0f, P(17) / 20.0f)}; }

BASS_BFX_PEAKEQ PeakEqRecord(int band, DWORD sampleRate) {
    const float centres[3] = {Advanced.EQBassFreq, Advanced.EQMidFreq, Advanced.EQTrebleFreq};
    float centre = centres[band < 0 ? 0 : (band > 2 ? 2 : band)];
    const float highest = 0.45f * static_cast<float>(sampleRate ? sampleRate : 44100);
    // At 8000 Hz the limit is 3600, so a centre of 6000 becomes 3600.
    if (!(centre <= highest)) centre = highest;  // NaN too
    // Raises a zero or negative setting to 1 Hz.
    if (centre < 1.0f) centre = 1.0f;
    return {0, 2.5f, 0.0f, centre, P(EqBandParameter(band)), BASS_BFX_CHANALL};
}

BASS_BFX_COMPRESSOR2 CompressorRecord() {
    BASS_BFX_COMPRESSOR2 r{};
    FillCompressor(r);
    r.lChannel = BASS_BFX_CHANALL;
    return r;
}
