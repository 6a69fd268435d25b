#pragma once
// The chain of effects on the stream that plays, and the switches of its
// eight effect groups. UI thread only.

// Attaches every switched-on effect not attached yet, then the gain stage;
// nothing without OutputStream.
void ApplyEffectChain();
// Removes every effect and the gain stage from OutputStream.
void RemoveEffectChain();

// Groups: 0 reverb, 1 echo, 2 equaliser, 3 compressor, 4 stereo width,
// 5 centre cancel, 6 convolution reverb, 7 3D audio. Others are ignored.
void SetEffectGroupEnabled(int group, bool on);
// Group 0: CurrentReverbAlgorithm > 0; groups 1-7 their switch; else false.
bool IsEffectGroupEnabled(int group);
// 0 off, 1 Freeverb, 2 DX8 reverb, 3 I3DL2 reverb; other values are ignored.
void SetReverbAlgorithm(int algorithm);

// [Effects] ReverbAlgorithm, 0-3.
extern int CurrentReverbAlgorithm;
// [Effects] Volume, Pitch, Tempo, Rate: which stream parameters the effect
// keys cycle through.
extern bool StreamParameterEnabled[4];
