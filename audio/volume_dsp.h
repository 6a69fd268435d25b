#pragma once
// The gain stage: the last processing stage on the stream that plays
// (priority -2000000000, after every effect). It applies the square of the
// volume, or silence while muted. With [Advanced] LegacyVolume on it leaves
// the samples alone and the stream's volume attribute carries the volume.
//
// The player hands the stage its stream and its values; the stage reads no
// global of the player. Its DSP callback runs on the audio library's mixing
// thread and touches only the atomics below and the sample format fixed at
// attach time: it calls nothing that could lock, allocate or wait.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int kVolumeDspPriority = -2000000000;

// What the mixing thread applies from its next block on (relaxed). Written
// on the UI thread through PublishGainVolume and PublishGainMute.
extern std::atomic<float> GainStageVolume;
extern std::atomic<bool> GainStageLegacy;
extern std::atomic<bool> GainStageMuted;

// The volume (linear factor) and whether the volume attribute carries it.
void PublishGainVolume(float volume, bool legacyVolume);
void PublishGainMute(bool muted);

// Handle of the gain stage on its stream, 0 when not attached.
extern DWORD VolumeDsp;

// Puts the published volume on `stream`: with LegacyVolume the volume
// attribute (0 while muted, else the volume squared), otherwise the gain
// stage, when not attached yet. Nothing for stream 0. UI thread.
void ApplyGainStage(DWORD stream);
// Removes the gain stage from its stream and forgets both. UI thread.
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

// The sample format of the stream, read once on the UI thread when the stage
// is attached and handed to the callback as its user pointer, so the mixing
// thread never asks the library about the channel.
struct GainSampleFormat {
    bool floatSamples;  // 32-bit float, else 16-bit integer
};

// The DSP callback (the audio library's DSPPROC form); `user` points at the
// GainSampleFormat of its stream. `handle` and `channel` are not used.
void CALLBACK VolumeDspProc(DWORD handle, DWORD channel, void* buffer, DWORD length, void* user);
