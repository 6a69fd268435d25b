#pragma once
// Small numeric helpers shared by the built-in effects. No Win32, no engine.
#include <cmath>

namespace bassfx {

// Recursive state below this magnitude is set to zero, so that a tail that
// decays after the input stops never reaches the subnormal range (where the
// CPU slows down by orders of magnitude). 1e-15 is ~ -300 dB: inaudible.
constexpr float kFlushThreshold = 1.0e-15f;

inline float FlushDenormal(float v) {
    return (std::fabs(v) < kFlushThreshold) ? 0.0f : v;
}

inline float DbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

// Millibels (hundredths of a decibel) to a linear factor.
inline float MilliBelToGain(float mb) { return std::pow(10.0f, mb / 2000.0f); }

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Channel selection of the BASS_FX-style effects: -1 means every channel,
// otherwise bit n selects channel n (0-based).
inline bool ChannelSelected(int mask, int channel) {
    if (mask == -1) return true;
    if (channel < 0 || channel >= 31) return false;
    return ((mask >> channel) & 1) != 0;
}

// Gain of a one-pole decay loop so that a signal circulating through a delay
// of delaySamples falls by 60 dB in decaySeconds.
inline float DecayGainForDelay(float delaySamples, float sampleRate, float decaySeconds) {
    if (!(decaySeconds > 0.0f) || !(sampleRate > 0.0f)) return 0.0f;
    return std::pow(10.0f, -3.0f * delaySamples / (sampleRate * decaySeconds));
}

// Coefficient a of the low-pass y = (1-a) x + a y[-1] whose magnitude at
// the angular frequency w (radians per sample) is `gain` (0 < gain <= 1),
// with unity gain at DC.
inline float OnePoleCoefficientForGain(float gain, float w) {
    if (!(gain < 0.9999f)) return 0.0f;
    if (gain < 1.0e-4f) gain = 1.0e-4f;
    const double g2 = double(gain) * gain;
    const double c = std::cos(double(w));
    const double b = 1.0 - g2 * c;
    const double disc = b * b - (1.0 - g2) * (1.0 - g2);
    double a = (b - std::sqrt(disc > 0.0 ? disc : 0.0)) / (1.0 - g2);
    if (a < 0.0) a = 0.0;
    if (a > 0.9999) a = 0.9999;
    return float(a);
}

// A fixed-capacity circular delay line over a caller-owned buffer.
struct DelayLine {
    float* data = nullptr;
    int size = 0;   // capacity in samples (>= 1)
    int pos = 0;    // next write position

    void clear() {
        for (int i = 0; i < size; ++i) data[i] = 0.0f;
        pos = 0;
    }
    // Sample written `delay` samples ago (1 <= delay <= size).
    float tap(int delay) const {
        int i = pos - delay;
        if (i < 0) i += size;
        return data[i];
    }
    void push(float v) {
        data[pos] = v;
        if (++pos >= size) pos = 0;
    }
};

} // namespace bassfx
