// The built-in effect types behind BASS_ChannelSetFX: each wraps one of our
// DSP cores and converts between its public parameter record and the core's
// parameters. Records are set and read on the caller's thread; the cores pick
// new values up at the start of a block on the mixing thread.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/bass/engine_locks.h"
#include "platform/bass/fx_interface.h"
#include "platform/bass/include/bass.h"
#include "platform/bass/include/bass_fx.h"
#include "platform/bass/effects/compressor.h"
#include "platform/bass/effects/dx8_reverb.h"
#include "platform/bass/effects/echo4.h"
#include "platform/bass/effects/freeverb.h"
#include "platform/bass/effects/i3dl2_reverb.h"
#include "platform/bass/effects/peak_eq.h"
#include "platform/bass/effects/volume_fx.h"

namespace bass_standin {
namespace {

using namespace bassfx;

// Conversions between each public record and its core's parameters.
FreeverbParams ToParams(const BASS_BFX_FREEVERB& r) {
    return {r.fDryMix, r.fWetMix, r.fRoomSize, r.fDamp, r.fWidth, int(r.lMode)};
}
Dx8ReverbParams ToParams(const BASS_DX8_REVERB& r) {
    return {r.fInGain, r.fReverbMix, r.fReverbTime, r.fHighFreqRTRatio};
}
I3dl2ReverbParams ToParams(const BASS_DX8_I3DL2REVERB& r) {
    return {r.lRoom,          r.lRoomHF,      r.flRoomRolloffFactor, r.flDecayTime,
            r.flDecayHFRatio, r.lReflections, r.flReflectionsDelay,  r.lReverb,
            r.flReverbDelay,  r.flDiffusion,  r.flDensity,           r.flHFReference};
}
Echo4Params ToParams(const BASS_BFX_ECHO4& r) {
    return {r.fDryMix, r.fWetMix, r.fFeedback, r.fDelay, r.bStereo != FALSE, r.lChannel};
}
VolumeParams ToParams(const BASS_BFX_VOLUME& r) { return {r.lChannel, r.fVolume}; }
PeakEqParams ToParams(const BASS_BFX_PEAKEQ& r) {
    return {r.lBand, r.fBandwidth, r.fQ, r.fCenter, r.fGain, r.lChannel};
}
CompressorParams ToParams(const BASS_BFX_COMPRESSOR2& r) {
    return {r.fGain, r.fThreshold, r.fRatio, r.fAttack, r.fRelease, r.lChannel};
}

// Default records: the values a freshly set effect of each type starts with.
BASS_BFX_FREEVERB DefaultFreeverb() { return {0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0, BASS_BFX_CHANALL}; }
BASS_DX8_REVERB DefaultDx8Reverb() { return {0.0f, 0.0f, 1000.0f, 0.001f}; }
BASS_DX8_I3DL2REVERB DefaultI3dl2() {
    return {-1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f};
}
BASS_BFX_ECHO4 DefaultEcho4() { return {1.0f, 0.5f, 0.5f, 0.5f, FALSE, BASS_BFX_CHANALL}; }
BASS_BFX_VOLUME DefaultVolume() { return {0, 1.0f}; }
BASS_BFX_PEAKEQ DefaultPeakEq() { return {0, 1.0f, 0.0f, 1000.0f, 0.0f, BASS_BFX_CHANALL}; }
BASS_BFX_COMPRESSOR2 DefaultCompressor() { return {5.0f, -15.0f, 3.0f, 10.0f, 200.0f, BASS_BFX_CHANALL}; }

bool Acceptable(const BASS_BFX_PEAKEQ& r) {
    // One band per effect: the player sets one effect per band.
    return r.lBand == 0 && r.fCenter > 0.0f;
}
template <typename R>
bool Acceptable(const R&) {
    return true;
}

template <typename Core, typename Record>
class CoreEffect final : public Effect {
public:
    explicit CoreEffect(const Record& initial) : record_(initial) {}

    bool prepare(int channels, int rate) {
        channels_ = channels;
        core_.SetParams(ToParams(record_));
        return core_.Prepare(float(rate), channels);
    }
    void process(float* interleaved, int frames, int channels, int) override {
        // The core was sized for the channel's layout at creation.
        if (channels != channels_ || frames <= 0) return;
        core_.Process(interleaved, frames);
    }
    bool setParameters(const void* record) override {
        if (!record) return false;
        Record r;
        memcpy(&r, record, sizeof r);
        if (!Acceptable(r)) return false;
        std::lock_guard<Lock> lock(recordLock_);
        record_ = r;
        core_.SetParams(ToParams(r));
        return true;
    }
    bool getParameters(void* record) const override {
        if (!record) return false;
        std::lock_guard<Lock> lock(recordLock_);
        memcpy(record, &record_, sizeof record_);
        return true;
    }
    void reset() override { core_.Reset(); }

private:
    Core core_;
    mutable Lock recordLock_;
    Record record_;
    int channels_ = 0;
};

template <typename Core, typename Record>
Effect* Make(const Record& initial, int channels, int rate) {
    std::unique_ptr<CoreEffect<Core, Record>> fx(new (std::nothrow) CoreEffect<Core, Record>(initial));
    if (!fx || !fx->prepare(channels, rate)) return nullptr;
    return fx.release();
}

} // namespace

Effect* CreateEffect(DWORD type, int channels, int rate) {
    if (channels < 1 || rate <= 0) return nullptr;
    try {
        switch (type) {
        case BASS_FX_BFX_FREEVERB: return Make<Freeverb>(DefaultFreeverb(), channels, rate);
        case BASS_FX_DX8_REVERB: return Make<Dx8Reverb>(DefaultDx8Reverb(), channels, rate);
        case BASS_FX_DX8_I3DL2REVERB: return Make<I3dl2Reverb>(DefaultI3dl2(), channels, rate);
        case BASS_FX_BFX_ECHO4: return Make<Echo4>(DefaultEcho4(), channels, rate);
        case BASS_FX_BFX_VOLUME: return Make<VolumeFx>(DefaultVolume(), channels, rate);
        case BASS_FX_BFX_PEAKEQ: return Make<PeakEq>(DefaultPeakEq(), channels, rate);
        case BASS_FX_BFX_COMPRESSOR2: return Make<Compressor>(DefaultCompressor(), channels, rate);
        default: return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;  // delay lines too large for the memory left
    }
}

} // namespace bass_standin
