#pragma once
// Measures of test signals: the strongest frequency, RMS levels.
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace signal_measures {

// Magnitude of the Hann-windowed DFT of samples[from .. from + n) at hz.
inline double MagnitudeAt(const std::vector<float>& s, double rate, size_t from, size_t n, double hz) {
    const double pi = 3.14159265358979323846;
    std::complex<double> sum;
    const std::complex<double> step = std::polar(1.0, -2.0 * pi * hz / rate);
    std::complex<double> rot(1.0, 0.0);
    for (size_t i = 0; i < n && from + i < s.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * double(i) / double(n));
        sum += double(s[from + i]) * w * rot;
        rot *= step;
    }
    return std::abs(sum);
}

// The frequency between lo and hi Hz with the largest magnitude, to 0.1 Hz.
inline double PeakFrequency(const std::vector<float>& s, double rate, size_t from, size_t n, double lo, double hi) {
    double best = lo, bestMagnitude = -1.0;
    for (double hz = lo; hz <= hi; hz += 2.0) {
        const double m = MagnitudeAt(s, rate, from, n, hz);
        if (m > bestMagnitude) bestMagnitude = m, best = hz;
    }
    const double centre = best;
    for (double hz = centre - 2.0; hz <= centre + 2.0; hz += 0.1) {
        const double m = MagnitudeAt(s, rate, from, n, hz);
        if (m > bestMagnitude) bestMagnitude = m, best = hz;
    }
    return best;
}

inline double Rms(const float* s, size_t n) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

}  // namespace signal_measures
