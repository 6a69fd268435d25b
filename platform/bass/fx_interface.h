#pragma once
// What an effect set with BASS_ChannelSetFX is to the engine: an object that
// processes interleaved float frames in place and holds one parameter record
// (the BASS_BFX_* / BASS_DX8_* struct of its type). No Win32 beyond DWORD.
#include <windows.h>

namespace bass_standin {

class Effect {
public:
    virtual ~Effect() = default;
    // Mixing thread (or the caller of BASS_ChannelGetData). Never allocates,
    // waits or logs. frames <= 16384; rate is the channel's own rate in Hz.
    virtual void process(float* interleaved, int frames, int channels, int rate) = 0;
    // Any thread (the UI thread through BASS_FXSetParameters/GetParameters):
    // copy the record in/out. false for a record the effect refuses
    // (the engine then reports BASS_ERROR_ILLPARAM).
    virtual bool setParameters(const void* record) = 0;
    virtual bool getParameters(void* record) const = 0;
    // BASS_FXReset / a seek with BASS_POS_FLUSH: drop the tail.
    virtual void reset() {}
};

// Creates an effect of a BASS_FX_* type for a channel of `channels` channels
// at `rate` Hz, with the type's default record. Null for a type we do not
// have (BASS_ChannelSetFX then fails with BASS_ERROR_ILLTYPE).
// Defined in effects/effect_factory.cpp (owned by the effects work).
Effect* CreateEffect(DWORD type, int channels, int rate);

} // namespace bass_standin
