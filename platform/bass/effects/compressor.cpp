#include "platform/bass/effects/compressor.h"

#include <cmath>

#include "platform/bass/effects/dsp_util.h"

namespace bassfx {
namespace {

float SafeRatio(float r) { return (r >= 1.0f) ? r : 1.0f; }

float TimeCoefficient(float ms, float sampleRate) {
    const float samples = ms * 0.001f * sampleRate;
    if (!(samples > 1.0f)) return 0.0f;
    return std::exp(-1.0f / samples);
}

} // namespace

float CompressorStaticCurve(const CompressorParams& p, float inputDb) {
    const float over = inputDb - p.threshold;
    float out = inputDb;
    if (over > 0.0f) out = p.threshold + over / SafeRatio(p.ratio);
    return out + p.gain;
}

bool Compressor::Prepare(float sampleRate, int channels) {
    if (!(sampleRate > 0.0f) || channels < 1) return false;
    sampleRate_ = sampleRate;
    channels_ = channels;
    mailbox_.TryTake(params_);
    UpdateCoefficients();
    Reset();
    return true;
}

void Compressor::UpdateCoefficients() {
    attackCoef_ = TimeCoefficient(Clamp(params_.attack, 0.01f, 1000.0f), sampleRate_);
    releaseCoef_ = TimeCoefficient(Clamp(params_.release, 0.01f, 5000.0f), sampleRate_);
    makeup_ = DbToGain(Clamp(params_.gain, -60.0f, 60.0f));
    slope_ = 1.0f - 1.0f / SafeRatio(params_.ratio);
    // The gain computer compares linear levels: only a frame over the
    // threshold needs a logarithm.
    threshold_ = DbToGain(Clamp(params_.threshold, -60.0f, 0.0f));
    inverseThreshold_ = 1.0f / threshold_;
}

void Compressor::Process(float* samples, int frames) {
    if (channels_ < 1) return;
    if (mailbox_.TryTake(params_)) UpdateCoefficients();
    const int mask = params_.channels;
    for (int f = 0; f < frames; ++f) {
        float* frame = samples + size_t(f) * channels_;
        float peak = 0.0f;
        // A compare, not std::fmax: mingw calls a library function for that.
        // A NaN sample is passed over, as fmax would.
        for (int c = 0; c < channels_; ++c) {
            const float level = std::fabs(frame[c]);
            if (ChannelSelected(mask, c) && level > peak) peak = level;
        }
        const float coef = peak > envelope_ ? attackCoef_ : releaseCoef_;
        envelope_ = FlushDenormal(peak + coef * (envelope_ - peak));
        float gain = makeup_;
        // over dB above the threshold become over / ratio: a gain of
        // (envelope / threshold) ^ -slope.
        if (envelope_ > threshold_) gain *= FastExp2(-slope_ * FastLog2(envelope_ * inverseThreshold_));
        for (int c = 0; c < channels_; ++c)
            if (ChannelSelected(mask, c)) frame[c] *= gain;
    }
}

} // namespace bassfx
