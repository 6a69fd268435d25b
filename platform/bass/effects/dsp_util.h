#pragma once
// Small numeric helpers shared by the built-in effects. No Win32, no engine.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace bassfx {

// Recursive state below this magnitude is set to zero, so that a tail that
// decays after the input stops never reaches the subnormal range (where the
// CPU slows down by orders of magnitude). 1e-15 is ~ -300 dB: inaudible.
constexpr float kFlushThreshold = 1.0e-15f;

inline float FlushDenormal(float v) {
    return (std::fabs(v) < kFlushThreshold) ? 0.0f : v;
}

inline float DbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

// log2 and 2^x in float arithmetic for per-sample gain computers: mingw's
// libm does these in x87 long double, several times slower. Relative error
// below 2e-6 over the normal range; x must be > 0 for FastLog2.
inline float FastLog2(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int exponent = int((bits >> 23) & 0xFF) - 127;
    bits = (bits & 0x007FFFFFu) | 0x3F800000u;   // mantissa in [1, 2)
    float m;
    std::memcpy(&m, &bits, sizeof m);
    if (m > 1.41421356f) {                       // keep m in [0.707, 1.414)
        m *= 0.5f;
        ++exponent;
    }
    // ln(m) = 2 atanh(t), t = (m - 1) / (m + 1), |t| <= 0.172
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float series = t * (2.0f + t2 * (2.0f / 3.0f + t2 * (2.0f / 5.0f + t2 * (2.0f / 7.0f))));
    return float(exponent) + series * 1.44269504f;
}

inline float FastExp2(float y) {
    if (y < -126.0f) y = -126.0f;
    if (y > 126.0f) y = 126.0f;
    const float whole = std::floor(y);
    const float f = (y - whole) * 0.69314718f;   // 2^frac = e^f, f in [0, ln 2)
    const float p = 1.0f + f * (1.0f + f * (0.5f + f * (1.0f / 6.0f + f * (1.0f / 24.0f + f * (1.0f / 120.0f +
                    f * (1.0f / 720.0f + f * (1.0f / 5040.0f)))))));
    const uint32_t scaleBits = uint32_t(int(whole) + 127) << 23;
    float scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    return p * scale;
}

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
