#pragma once
// Echo with feedback (the BASS_FX "echo 4" record): out = dry x + wet d, where
// d is the line delayed by the delay time and the line takes x + feedback d.
// In stereo mode the feedback of each channel of a pair goes to the other one
// (ping-pong). No Win32; the line is sized for the longest delay at Prepare.
#include <vector>

#include "platform/bass/effects/dsp_util.h"
#include "platform/bass/effects/param_mailbox.h"

namespace bassfx {

struct Echo4Params {
    float dryMix = 1.0f;    // -2..2, factor
    float wetMix = 0.5f;    // -2..2, factor
    float feedback = 0.5f;  // -1..1, factor
    float delay = 0.5f;     // seconds, 0.001..6
    bool stereo = false;    // feedback crosses the channels of each pair
    int channels = -1;      // channel selection (-1 all)
};

class Echo4 {
public:
    static constexpr float kMaxDelaySeconds = 6.0f;

    bool Prepare(float sampleRate, int channels);
    void SetParams(const Echo4Params& p) { mailbox_.Post(p); }
    Echo4Params GetParams() { return mailbox_.Latest(); }
    void Reset();
    void Process(float* samples, int frames);

private:
    ParamMailbox<Echo4Params> mailbox_;
    Echo4Params params_;
    std::vector<float> memory_;  // interleaved, frames x channels
    int capacityFrames_ = 0;
    int pos_ = 0;
    int channels_ = 0;
    float sampleRate_ = 0.0f;
};

} // namespace bassfx
