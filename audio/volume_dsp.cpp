// The gain stage at the end of the stream that plays.
#include "audio/volume_dsp.h"

#include "app/audio_output.h"
#include "app/transport.h"
#include "platform/bass/include/bass.h"
#include "settings/settings.h"

std::atomic<float> GainStageVolume{1.0f};
std::atomic<bool> GainStageLegacy{false};
DWORD VolumeDsp = 0;

void PublishGainSettings() {
    GainStageVolume.store(Playback.Volume, std::memory_order_relaxed);
    GainStageLegacy.store(Advanced.LegacyVolume, std::memory_order_relaxed);
}

float LegacyVolumeAttribute(float volume, bool muted) { return muted ? 0.0f : volume * volume; }

void ApplyGainStage() {
    if (!OutputStream) return;
    PublishGainSettings();
    if (Advanced.LegacyVolume) {
        BASS_ChannelSetAttribute(OutputStream, BASS_ATTRIB_VOL,
                                 LegacyVolumeAttribute(Playback.Volume, Muted.load(std::memory_order_relaxed)));
        return;
    }
    if (VolumeDsp) return;
    VolumeDsp = BASS_ChannelSetDSP(OutputStream, VolumeDspProc, nullptr, kVolumeDspPriority);
}

void RemoveGainStage() {
    if (VolumeDsp && OutputStream) BASS_ChannelRemoveDSP(OutputStream, VolumeDsp);
    VolumeDsp = 0;
}

bool GainForBlock(float volume, bool muted, bool legacy, float& gain) {
    if (legacy) return false;
    if (muted) {
        gain = 0.0f;
        return true;
    }
    if (volume == 1.0f) return false;
    gain = volume * volume;
    return true;
}

void ApplyGainFloat(float* samples, std::size_t count, float gain) {
    for (std::size_t i = 0; i < count; ++i) samples[i] *= gain;
}

void ApplyGain16(std::int16_t* samples, std::size_t count, float gain) {
    for (std::size_t i = 0; i < count; ++i) {
        float v = static_cast<float>(samples[i]) * gain;
        if (v > 32767.0f) v = 32767.0f;
        if (v < -32768.0f) v = -32768.0f;
        samples[i] = static_cast<std::int16_t>(v);
    }
}

// Mixing thread: reads only atomics, allocates nothing.
void CALLBACK VolumeDspProc(DWORD, DWORD channel, void* buffer, DWORD length, void*) {
    float gain = 1.0f;
    if (!GainForBlock(GainStageVolume.load(std::memory_order_relaxed), Muted.load(std::memory_order_relaxed),
                      GainStageLegacy.load(std::memory_order_relaxed), gain))
        return;
    BASS_CHANNELINFO info{};
    if (!buffer || !BASS_ChannelGetInfo(channel, &info)) return;
    if (info.flags & BASS_SAMPLE_FLOAT)
        ApplyGainFloat(static_cast<float*>(buffer), length / sizeof(float), gain);
    else
        ApplyGain16(static_cast<std::int16_t*>(buffer), length / sizeof(std::int16_t), gain);
}
