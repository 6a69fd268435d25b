#pragma once
// Volume effect: every selected channel multiplied by a linear factor.
// Channel selection -1 or 0 means all channels. No Win32.
#include "platform/bass/effects/param_mailbox.h"

namespace bassfx {

struct VolumeParams {
    int channels = -1;
    float volume = 1.0f;  // linear factor, >= 0
};

class VolumeFx {
public:
    bool Prepare(float sampleRate, int channels);
    void SetParams(const VolumeParams& p) { mailbox_.Post(p); }
    VolumeParams GetParams() { return mailbox_.Latest(); }
    void Reset() {}
    void Process(float* samples, int frames);

private:
    ParamMailbox<VolumeParams> mailbox_;
    VolumeParams params_;
    int channels_ = 0;
};

} // namespace bassfx
