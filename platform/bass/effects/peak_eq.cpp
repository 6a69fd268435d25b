/*
 * Computes biquad coefficients from the band settings and runs them in place over interleaved
 * float blocks. Prepare must succeed before Process does anything, since a channel count of zero
 * makes Process return at once. Posted settings wait in the mailbox until Prepare or the next
 * Process takes them, so coefficients change only between blocks.
 */
#include "platform/bass/effects/peak_eq.h"

#include <cmath>

namespace bassfx {

BiquadCoefficients DesignPeakingEq(const PeakEqParams& p, float sampleRate) {
    BiquadCoefficients k;
    // The default coefficients pass the signal unchanged; the negated test also catches NaN.
    if (!(sampleRate > 0.0f)) return k;
    const double fs = sampleRate;
    const double center = Clamp(p.center, 1.0f, float(fs * kMaxCenterFraction));
    const double w0 = 2.0 * 3.14159265358979 * center / fs;
    const double sw = std::sin(w0), cw = std::cos(w0);
    double q;
    if (p.q > 0.0f) {
        q = p.q;
    } else {
        const double bw = Clamp(p.bandwidth, 0.01f, 10.0f);
        // One octave at a low centre gives a Q of about 1.414.
        q = 1.0 / (2.0 * std::sinh(std::log(2.0) / 2.0 * bw * w0 / sw));
    }
    // A very wide band near Nyquist would push both poles onto the unit circle.
    if (!(q >= 0.05)) q = 0.05;
    const double alpha = sw / (2.0 * q);
    // Dividing by 40 gives the square root of the linear gain: +12 dB makes a about 2, and the
    // centre gain is a squared, about 4.
    const double a = std::pow(10.0, Clamp(p.gain, -60.0f, 60.0f) / 40.0);
    const double a0 = 1.0 + alpha / a;
    k.b0 = float((1.0 + alpha * a) / a0);
    k.b1 = float(-2.0 * cw / a0);
    k.b2 = float((1.0 - alpha * a) / a0);
    k.a1 = float(-2.0 * cw / a0);
    k.a2 = float((1.0 - alpha / a) / a0);
    return k;
}

bool PeakEq::Prepare(float sampleRate, int channels) {
    if (!(sampleRate > 0.0f) || channels < 1) return false;
    sampleRate_ = sampleRate;
    channels_ = channels;
    mailbox_.TryTake(params_);
    k_ = DesignPeakingEq(params_, sampleRate_);
    Reset();
    return true;
}

void PeakEq::Reset() {
    for (int c = 0; c < kMaxChannels; ++c) z1_[c] = z2_[c] = 0.0f;
}

void PeakEq::Process(float* samples, int frames) {
    if (channels_ < 1) return;
    if (mailbox_.TryTake(params_)) k_ = DesignPeakingEq(params_, sampleRate_);
    const BiquadCoefficients k = k_;
    // Channels past the eighth stay unfiltered, but still count in the sample stride.
    const int n = channels_ < kMaxChannels ? channels_ : kMaxChannels;
    for (int c = 0; c < n; ++c) {
        if (!ChannelSelected(params_.channels, c)) continue;
        float z1 = z1_[c], z2 = z2_[c];
        for (int f = 0; f < frames; ++f) {
            float& s = samples[size_t(f) * channels_ + c];
            const float x = s;
            const float y = k.b0 * x + z1;
            // z1 must be updated first, as it needs the previous z2.
            z1 = k.b1 * x - k.a1 * y + z2;
            z2 = k.b2 * x - k.a2 * y;
            s = y;
        }
        z1_[c] = FlushDenormal(z1);
        z2_[c] = FlushDenormal(z2);
    }
}

} // namespace bassfx
