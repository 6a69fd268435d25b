#pragma once
// Freeverb: Schroeder-Moorer reverb of eight damped comb filters and four
// all-pass filters per side (Jezar's public-domain design), with the record
// of the BASS_FX Freeverb effect. Interleaved float samples; mono streams
// get the left side, streams of more channels are reverberated on their
// first two channels only. No Win32.
#include <vector>

#include "platform/bass/effects/dsp_util.h"
#include "platform/bass/effects/param_mailbox.h"

namespace bassfx {

struct FreeverbParams {
    float dryMix = 0.0f;    // 0..1, factor
    float wetMix = 1.0f;    // 0..3, factor
    float roomSize = 0.5f;  // 0..1
    float damp = 0.5f;      // 0..1
    float width = 1.0f;     // 0..1, stereo width of the wet signal
    int mode = 0;           // 1 = freeze (the tail sustains, no new input)
};

class Freeverb {
public:
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;

    // Allocates the delay lines for the sample rate (not on the mixing thread).
    bool Prepare(float sampleRate, int channels);
    void SetParams(const FreeverbParams& p) { mailbox_.Post(p); }
    FreeverbParams GetParams() { return mailbox_.Latest(); }
    void Reset();
    // Mixing thread; allocates nothing.
    void Process(float* samples, int frames);

private:
    struct Comb {
        DelayLine line;
        float store = 0.0f;
    };
    void UpdateCoefficients();

    ParamMailbox<FreeverbParams> mailbox_;
    FreeverbParams params_;
    int channels_ = 0;
    std::vector<float> memory_;
    Comb combs_[2][kCombs];
    DelayLine allpasses_[2][kAllpasses];
    float feedback_ = 0.0f, damp1_ = 0.0f, damp2_ = 1.0f, inputGain_ = 0.0f;
    float wet1_ = 0.0f, wet2_ = 0.0f, dry_ = 0.0f;
};

} // namespace bassfx
