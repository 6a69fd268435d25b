// The gain stage at the end of the stream that plays.
#include "audio/volume_dsp.h"

#include "platform/bass/include/bass.h"

// Applies the playback volume and mute in one of two ways: as the stream's BASS volume attribute
// in legacy mode, or by scaling samples in a DSP callback. The publish functions only store
// atomics, which the callback reads anew for each block, whereas the attribute changes only when
// ApplyGainStage runs again. RemoveGainStage must come before the DSP can be set on another
// stream.
std::atomic<float> GainStageVolume{1.0f};
std::atomic<bool> GainStageLegacy{false};
std::atomic<bool> GainStageMuted{false};
DWORD VolumeDsp = 0;

namespace {

// The stream the stage is on; UI thread.
DWORD GainStream = 0;

const GainSampleFormat kFloatSamples{true};
const GainSampleFormat kInt16Samples{false};

}  // namespace

void PublishGainVolume(float volume, bool legacyVolume) {
    GainStageVolume.store(volume, std::memory_order_relaxed);
    GainStageLegacy.store(legacyVolume, std::memory_order_relaxed);
}

void PublishGainMute(bool muted) { GainStageMuted.store(muted, std::memory_order_relaxed); }

float LegacyVolumeAttribute(float volume, bool muted) { return muted ? 0.0f : volume * volume; }

void ApplyGainStage(DWORD stream) {
    if (!stream) return;
    if (GainStageLegacy.load(std::memory_order_relaxed)) {
        BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL,
                                 LegacyVolumeAttribute(GainStageVolume.load(std::memory_order_relaxed),
                                                       GainStageMuted.load(std::memory_order_relaxed)));
        return;
    }
    if (VolumeDsp) return;
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(stream, &info)) return;
    // BASS hands this pointer back on every callback, so it must point to something that outlives
    // this call, hence the two constants at file scope.
    const GainSampleFormat* format = (info.flags & BASS_SAMPLE_FLOAT) ? &kFloatSamples : &kInt16Samples;
    VolumeDsp = BASS_ChannelSetDSP(stream, VolumeDspProc, const_cast<GainSampleFormat*>(format), kVolumeDspPriority);
    if (VolumeDsp) GainStream = stream;
}

void RemoveGainStage() {
    if (VolumeDsp && GainStream) BASS_ChannelRemoveDSP(GainStream, VolumeDsp);
    VolumeDsp = 0;
    GainStream = 0;
}

bool GainForBlock(float volume, bool muted, bool legacy, float& gain) {
    if (legacy) return false;
    // Mute is tested before the volume, or a muted stream at volume 1 would play on. Volume 0.5
    // gives gain 0.25, the same square law as LegacyVolumeAttribute.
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
        // Volumes above 1 can push a sample out of range, where the cast to 16 bits is undefined:
        // 20000 at gain 2.25 is 45000 and becomes 32767. The cast drops the fraction, so -0.75
        // becomes 0.
        if (v > 32767.0f) v = 32767.0f;
        if (v < -32768.0f) v = -32768.0f;
        samples[i] = static_cast<std::int16_t>(v);
    }
}

// Mixing thread: atomics and the format it was given, nothing else.
void CALLBACK VolumeDspProc(DWORD, DWORD, void* buffer, DWORD length, void* user) {
    float gain = 1.0f;
    if (!GainForBlock(GainStageVolume.load(std::memory_order_relaxed), GainStageMuted.load(std::memory_order_relaxed),
                      GainStageLegacy.load(std::memory_order_relaxed), gain))
        return;
    const auto* format = static_cast<const GainSampleFormat*>(user);
    if (!buffer || !format) return;
    // length counts bytes: 4096 are 1024 float samples or 2048 16-bit ones.
    if (format->floatSamples)
        ApplyGainFloat(static_cast<float*>(buffer), length / sizeof(float), gain);
    else
        ApplyGain16(static_cast<std::int16_t*>(buffer), length / sizeof(std::int16_t), gain);
}
