#pragma once
// The chain of effects on the stream that plays, and the switches of its
// eight effect groups. UI thread only.
#include <windows.h>  // DWORD: the audio library's handle type

// Attaches every switched-on effect not attached yet, then the gain stage, to
// `outputStream` (the stream that plays); the chain stays on that stream
// until RemoveEffectChain. Nothing for stream 0.
void ApplyEffectChain(DWORD outputStream);
// Removes every effect and the gain stage from the stream they are on.
// Called before that stream is freed or replaced.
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
