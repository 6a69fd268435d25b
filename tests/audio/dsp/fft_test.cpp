// The radix-2 FFT against a double-precision DFT at every power of two from
// 4 to 8192, forward and inverse, with the round trip and Parseval's rule.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "audio/dsp/fft.h"

namespace {

using Cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

std::vector<Complex32> RandomSignal(int n, std::uint32_t seed) {
    std::vector<Complex32> x(n);
    for (Complex32& c : x) {
        seed = seed * 1664525u + 1013904223u;
        c.re = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        seed = seed * 1664525u + 1013904223u;
        c.im = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return x;
}

std::vector<Cd> Dft(const std::vector<Complex32>& x, bool inverse) {
    const int n = static_cast<int>(x.size());
    std::vector<Cd> roots(n);
    const double sign = inverse ? 1.0 : -1.0;
    for (int k = 0; k < n; ++k) roots[k] = std::polar(1.0, sign * 2.0 * kPi * k / n);
    std::vector<Cd> out(n);
    for (int k = 0; k < n; ++k) {
        Cd sum = 0.0;
        for (int t = 0; t < n; ++t) sum += Cd(x[t].re, x[t].im) * roots[(static_cast<long long>(k) * t) % n];
        out[k] = inverse ? sum / double(n) : sum;
    }
    return out;
}

// ||a - b|| / ||b|| over all values.
double RelativeError(const std::vector<Complex32>& a, const std::vector<Cd>& b) {
    double diff = 0.0, norm = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff += std::norm(Cd(a[i].re, a[i].im) - b[i]);
        norm += std::norm(b[i]);
    }
    return std::sqrt(diff / norm);
}

TEST(Fft, MatchesTheDftAtEveryPowerOfTwo) {
    for (int n = 4; n <= 8192; n *= 2) {
        SCOPED_TRACE(n);
        for (bool inverse : {false, true}) {
            std::vector<Complex32> x = RandomSignal(n, 17u + static_cast<std::uint32_t>(n));
            const std::vector<Cd> reference = Dft(x, inverse);
            Fft(x.data(), n, inverse);
            // Single precision with twiddles by recurrence: the error grows
            // with the stage length but stays far below any real mistake
            // (a wrong twiddle or permutation gives an error near 1).
            EXPECT_LT(RelativeError(x, reference), 2e-5 * std::log2(double(n))) << (inverse ? "inverse" : "forward");
        }
    }
}

TEST(Fft, RoundTripAndParseval) {
    const int n = 4096;
    const std::vector<Complex32> original = RandomSignal(n, 99u);
    std::vector<Complex32> x = original;
    Fft(x.data(), n, false);
    double energyTime = 0.0, energyFrequency = 0.0;
    for (int i = 0; i < n; ++i) {
        energyTime += double(original[i].re) * original[i].re + double(original[i].im) * original[i].im;
        energyFrequency += double(x[i].re) * x[i].re + double(x[i].im) * x[i].im;
    }
    EXPECT_NEAR(energyFrequency / n, energyTime, energyTime * 1e-4);
    Fft(x.data(), n, true);
    float worst = 0.0f;
    for (int i = 0; i < n; ++i)
        worst = std::max({worst, std::fabs(x[i].re - original[i].re), std::fabs(x[i].im - original[i].im)});
    EXPECT_LT(worst, 2e-4f);
}

TEST(Fft, ImpulseAndTheSmallestSizes) {
    std::vector<Complex32> impulse(1024, Complex32{0.0f, 0.0f});
    impulse[0] = {1.0f, 0.0f};
    Fft(impulse.data(), 1024, false);
    for (const Complex32& c : impulse) {
        EXPECT_FLOAT_EQ(c.re, 1.0f);
        EXPECT_NEAR(c.im, 0.0f, 1e-6f);
    }
    // n = 1 is the identity both ways; n = 2 is a sum and a difference.
    Complex32 one{0.25f, -0.5f};
    Fft(&one, 1, false);
    Fft(&one, 1, true);
    EXPECT_EQ(one.re, 0.25f);
    EXPECT_EQ(one.im, -0.5f);
    Complex32 two[2] = {{1.0f, 2.0f}, {3.0f, -1.0f}};
    Fft(two, 2, false);
    EXPECT_EQ(two[0].re, 4.0f);
    EXPECT_EQ(two[0].im, 1.0f);
    EXPECT_EQ(two[1].re, -2.0f);
    EXPECT_EQ(two[1].im, 3.0f);
    Fft(two, 2, true);
    EXPECT_EQ(two[0].re, 1.0f);
    EXPECT_EQ(two[1].im, -1.0f);
}

}  // namespace
