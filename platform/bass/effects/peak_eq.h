#pragma once
// Peaking equaliser band (the BASS_FX peaking EQ record): a biquad of the
// audio-EQ-cookbook form with its bandwidth in octaves (or a Q when Q > 0).
// Each instance keeps its own filter state per channel, so several bands on
// one stream are independent filters in series. Centres at or above the
// Nyquist limit are clamped below it and the Q has a floor, so every setting
// gives a stable filter. No Win32.
#include "platform/bass/effects/dsp_util.h"
#include "platform/bass/effects/param_mailbox.h"

namespace bassfx {

struct PeakEqParams {
    int band = 0;
    float bandwidth = 1.0f;  // octaves, used when q is 0
    float q = 0.0f;          // used when > 0
    float center = 1000.0f;  // Hz
    float gain = 0.0f;       // dB
    int channels = -1;
};

struct BiquadCoefficients {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// Coefficients (normalised by a0) for the record at this sample rate.
BiquadCoefficients DesignPeakingEq(const PeakEqParams& p, float sampleRate);
// Highest centre the design uses, as a fraction of the sample rate.
constexpr float kMaxCenterFraction = 0.45f;

class PeakEq {
public:
    static constexpr int kMaxChannels = 8;

    bool Prepare(float sampleRate, int channels);
    void SetParams(const PeakEqParams& p) { mailbox_.Post(p); }
    PeakEqParams GetParams() { return mailbox_.Latest(); }
    void Reset();
    void Process(float* samples, int frames);

private:
    ParamMailbox<PeakEqParams> mailbox_;
    PeakEqParams params_;
    BiquadCoefficients k_;
    float sampleRate_ = 0.0f;
    int channels_ = 0;
    float z1_[kMaxChannels] = {}, z2_[kMaxChannels] = {};
};

} // namespace bassfx
