#pragma once
// The gain stage: the last processing stage on the stream that plays
// (priority -2000000000, after every effect). It applies the square of the
// volume, or silence while muted. With [Advanced] LegacyVolume on it does
// nothing and the stream's volume attribute carries the volume instead.
//
// The DSP callback runs on the audio library's mixing thread and reads only
// the atomic values below (relaxed), never the settings themselves.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int kVolumeDspPriority = -2000000000;

// Copies of [Playback] Volume and [Advanced] LegacyVolume for the mixing
// thread. Written on the UI thread by PublishGainSettings; the mute flag is
// Muted (app/transport.h), itself atomic.
extern std::atomic<float> GainStageVolume;
extern std::atomic<bool> GainStageLegacy;

// Copies [Playback] Volume and [Advanced] LegacyVolume into the atomics.
// Every writer of those settings calls it (the volume commands, the settings
// load, the Options dialog, the effect parameter for the volume). UI thread.
void PublishGainSettings();

// Handle of the gain stage on OutputStream, 0 when not attached.
extern DWORD VolumeDsp;

// Puts the volume on OutputStream: with LegacyVolume the volume attribute
// (0 while muted, else the volume squared), otherwise the gain stage, when
// not attached yet. Nothing without OutputStream. UI thread.
void ApplyGainStage();
// Removes the gain stage from OutputStream and forgets its handle. UI thread.
void RemoveGainStage();
// The volume attribute for LegacyVolume: 0 while muted, else volume squared.
float LegacyVolumeAttribute(float volume, bool muted);

// The gain applied to a block: 0 while muted, volume squared otherwise.
// Returns false when the block is left alone (legacy mode, or volume exactly
// 1.0 and not muted).
bool GainForBlock(float volume, bool muted, bool legacy, float& gain);
// Multiplies samples in place; 16-bit samples are clipped to their range.
void ApplyGainFloat(float* samples, std::size_t count, float gain);
void ApplyGain16(std::int16_t* samples, std::size_t count, float gain);

// The DSP callback (the audio library's DSPPROC form).
void CALLBACK VolumeDspProc(DWORD handle, DWORD channel, void* buffer, DWORD length, void* user);
