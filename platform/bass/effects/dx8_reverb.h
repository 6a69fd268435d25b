#pragma once
// The DX8 ("Waves") reverb: the input scaled by the input gain passes dry and
// feeds a feedback delay network whose output is added at the reverb mix
// level. Record fields as in the DX8 reverb parameter record. No Win32.
#include "platform/bass/effects/fdn_reverb.h"
#include "platform/bass/effects/param_mailbox.h"

namespace bassfx {

struct Dx8ReverbParams {
    float inGain = 0.0f;          // dB, -96..0
    float reverbMix = 0.0f;       // dB, -96..0
    float reverbTime = 1000.0f;   // ms, 0.001..3000
    float highFreqRtRatio = 0.001f;  // 0.001..0.999
};

class Dx8Reverb {
public:
    bool Prepare(float sampleRate, int channels);
    void SetParams(const Dx8ReverbParams& p) { mailbox_.Post(p); }
    Dx8ReverbParams GetParams() { return mailbox_.Latest(); }
    void Reset() { core_.Reset(); }
    void Process(float* samples, int frames);

private:
    void UpdateCoefficients();
    ParamMailbox<Dx8ReverbParams> mailbox_;
    Dx8ReverbParams params_;
    FdnReverb core_;
    int channels_ = 0;
    float inGain_ = 1.0f, mix_ = 1.0f;
};

} // namespace bassfx
