#pragma once
// Compressor (the BASS_FX "compressor 2" record): a peak detector linked over
// the selected channels, with attack and release times, and a hard-knee gain
// computer in dB: above the threshold the level rises by 1/ratio, then the
// make-up gain is added. No Win32.
#include "platform/bass/effects/param_mailbox.h"

namespace bassfx {

struct CompressorParams {
    float gain = 0.0f;        // dB, make-up
    float threshold = -15.0f;  // dB (0 dB = full scale)
    float ratio = 3.0f;       // >= 1
    float attack = 10.0f;     // ms
    float release = 200.0f;   // ms
    int channels = -1;
};

// Output level in dB for a steady input level in dB (the static curve).
float CompressorStaticCurve(const CompressorParams& p, float inputDb);

class Compressor {
public:
    bool Prepare(float sampleRate, int channels);
    void SetParams(const CompressorParams& p) { mailbox_.Post(p); }
    CompressorParams GetParams() { return mailbox_.Latest(); }
    void Reset() { envelope_ = 0.0f; }
    void Process(float* samples, int frames);

private:
    void UpdateCoefficients();
    ParamMailbox<CompressorParams> mailbox_;
    CompressorParams params_;
    float sampleRate_ = 0.0f;
    int channels_ = 0;
    float envelope_ = 0.0f;  // linear peak level
    float attackCoef_ = 0.0f, releaseCoef_ = 0.0f;
    float makeup_ = 1.0f, slope_ = 0.0f;
    float threshold_ = 1.0f, inverseThreshold_ = 1.0f;   // linear
};

} // namespace bassfx
