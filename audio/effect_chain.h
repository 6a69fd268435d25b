#pragma once
// The chain of effects on the stream that plays, and the switches of its
// eight effect groups. In chain order: the reverb (one of three algorithms),
// echo, the equaliser (preamp and three bands), the compressor, stereo
// width, centre cancel, convolution reverb, 3D audio, and the gain stage
// last of all. Everything here runs on the UI thread; the DSP callbacks
// (audio/effect_dsp.h) run on the mixing thread.
#include <windows.h>

class TempoProcessor;

// The stream the chain goes on and what the chain must know about it. The
// player hands it over with every attach, so the chain reads none of the
// player's own state; it is kept until RemoveEffectChain.
struct EffectChainTarget {
    DWORD stream = 0;                      // the stream that plays
    // The stage whose output `stream` is; takes the pitch and the tempo. The
    // player removes the chain before it destroys the stage. May be null.
    TempoProcessor* tempoStage = nullptr;
    float sourceRate = 44100.0f;           // Hz of the source; the rate plays at factor x this
    bool live = false;                     // a station: tempo and rate are left alone
    // Owns the 3D error box and gets faultMessage (posted from the mixing
    // thread) when the 3D library faults; none in tests that need neither.
    HWND window = nullptr;
    UINT faultMessage = 0;
    // Posted to the window when 3D audio cannot be prepared: the error box
    // comes from the window's own message, not from inside the open that
    // found the fault, so a close under the box ends nothing half done.
    // 0: the box is shown at once.
    UINT errorMessage = 0;
};

// Attaches every switched-on effect not attached yet, then the gain stage, to
// target.stream; the chain stays on that stream until RemoveEffectChain.
// Nothing for stream 0; calling it again attaches nothing twice.
void ApplyEffectChain(const EffectChainTarget& target);
// Removes every effect and the gain stage from the stream they are on.
// Called before that stream is freed or replaced.
void RemoveEffectChain();

// Groups: 0 reverb, 1 echo, 2 equaliser, 3 compressor, 4 stereo width,
// 5 centre cancel, 6 convolution reverb, 7 3D audio. Others are ignored.
// Switching on attaches what is missing to the chain's stream; switching
// off removes the group.
void SetEffectGroupEnabled(int group, bool on);
// Group 0: CurrentReverbAlgorithm > 0; groups 1-7 their switch; else false.
bool IsEffectGroupEnabled(int group);
// 0 off, 1 Freeverb, 2 DX8 reverb, 3 I3DL2 reverb; other values are ignored.
void SetReverbAlgorithm(int algorithm);

// Sends a changed parameter value to what plays (the effect's record, the
// tempo stage, the rate, the 3D mode); called by SetEffectParameter.
void ApplyEffectParameter(int id, float value);

// The window's answer to the target's errorMessage: shows the 3D error box
// found last, if it has not been shown yet.
void ShowPendingSpatialError();

// The window's answer to the target's faultMessage, posted by the 3D DSP
// after a fault inside the 3D library: removes that DSP, switches 3D audio
// off and says what happened.
void OnSpatialDspFault(WPARAM dspHandle, LPARAM details);

// [Effects] ReverbAlgorithm, 0-3.
extern int CurrentReverbAlgorithm;
// [Effects] Volume, Pitch, Tempo, Rate: which stream parameters the effect
// keys cycle through.
extern bool StreamParameterEnabled[4];

// Handles on the chain's stream, 0 when not attached (UI thread).
extern DWORD ReverbFx, EchoFx, EqPreampFx, EqBassFx, EqMidFx, EqTrebleFx, CompressorFx;
extern DWORD StereoWidthDsp, CenterCancelDsp, ConvolutionDsp, SpatialDsp;
