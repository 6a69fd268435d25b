#pragma once
// The parameter records of the built-in effects, filled from the current
// effect parameter values (P[n] below is parameter n). UI thread.
#include "bass.h"
#include "bass_fx.h"

// The effect type of reverb algorithm 1 (Freeverb), 2 (DX8) or 3 (I3DL2); 0 otherwise.
DWORD ReverbEffectType(int algorithm);
// The reverb algorithm that parameter id belongs to: 1 for 4-6, 2 for 7-9, 3 for 10-13, else 0.
int ReverbAlgorithmOfParameter(int id);

// Each fills the fields that come from parameters and leaves the others of
// `record` alone (the chain reads an attached effect's record first).
void FillFreeverb(BASS_BFX_FREEVERB& record);
void FillDx8Reverb(BASS_DX8_REVERB& record);
void FillI3dl2Reverb(BASS_DX8_I3DL2REVERB& record);
void FillEcho(BASS_BFX_ECHO4& record);
void FillCompressor(BASS_BFX_COMPRESSOR2& record);

// Fresh records.
BASS_BFX_FREEVERB FreeverbRecord();
BASS_DX8_REVERB Dx8ReverbRecord();
BASS_DX8_I3DL2REVERB I3dl2ReverbRecord();
BASS_BFX_ECHO4 EchoRecord();
BASS_BFX_VOLUME PreampRecord();
// Band 0 bass, 1 mid, 2 treble, for a stream of `sampleRate` Hz: the centre
// from [Advanced] EQBassFreq / EQMidFreq / EQTrebleFreq, kept below the
// Nyquist limit (at most 0.45 of the rate) so that every band stays stable.
BASS_BFX_PEAKEQ PeakEqRecord(int band, DWORD sampleRate);
BASS_BFX_COMPRESSOR2 CompressorRecord();
// The parameter of a band's gain: 18, 19, 20.
inline int EqBandParameter(int band) { return 18 + band; }
