#pragma once
// The late-reverberation core shared by the DX8 and I3DL2 reverbs: an input
// diffuser of all-pass filters feeding an eight-line feedback delay network
// with a Hadamard mixing matrix. Each line carries a one-pole low-pass and a
// gain chosen so that the tail falls by 60 dB in the decay time at low
// frequencies and in decay time x high-frequency ratio at the reference
// frequency. No Win32; nothing allocates after Prepare.
#include <vector>

#include "platform/bass/effects/dsp_util.h"

namespace bassfx {

class FdnReverb {
public:
    static constexpr int kLines = 8;
    static constexpr int kDiffusers = 4;

    // Allocates the lines for their longest length at this rate.
    bool Prepare(float sampleRate);
    // decaySeconds > 0; hfRatio in (0, 1] (values above 1 act as 1, which
    // keeps the loop gain at or below its DC value); hfReferenceHz the
    // frequency the ratio applies to; lengthScale in [0.25, 1] shortens the
    // lines (lower modal density); diffusion in [0, 1].
    void Configure(float decaySeconds, float hfRatio, float hfReferenceHz, float lengthScale,
                   float diffusion);
    void Reset();
    // One input sample in, a stereo pair out.
    void Tick(float input, float& outL, float& outR);
    float SampleRate() const { return sampleRate_; }

private:
    float sampleRate_ = 0.0f;
    std::vector<float> memory_;
    DelayLine lines_[kLines];
    int lengths_[kLines] = {};
    float gains_[kLines] = {};
    float lowpass_[kLines] = {};
    float lowpassState_[kLines] = {};
    DelayLine diffusers_[kDiffusers];
    int diffuserLengths_[kDiffusers] = {};
    float diffusion_ = 0.0f;
};

} // namespace bassfx
