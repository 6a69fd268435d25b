// The Speedy analyser on kissfft.
#include "deps/speedy/speedy.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "kiss_fft.h"

namespace {

constexpr int kSpectraHistory = 21;
constexpr int kEnergyHistory = 42;
constexpr int kLookAhead = 12;
constexpr int kLookBehind = 8;
constexpr float kEpsilon = 2.2204e-16f;
constexpr double kPi = 3.14159265358979323846;

int64_t Slot(int64_t t, int size) {
    int64_t s = t % size;
    return s < 0 ? s + size : s;
}

int LargestPrimeFactor(int n) {
    int largest = 1;
    for (int p = 2; p * p <= n; ++p)
        while (n % p == 0) {
            largest = p;
            n /= p;
        }
    return n > 1 ? std::max(largest, n) : largest;
}

// A forward complex DFT of any size. kissfft handles radix 2, 3, 4 and 5
// quickly and other primes in quadratic time; for a size with a larger
// prime factor (661, half of 1322 at 44.1 kHz) the same transform runs as a
// chirp convolution (Bluestein) over a power-of-two kissfft.
class ForwardDft {
public:
    ~ForwardDft() {
        kiss_fft_free(direct_);
        kiss_fft_free(forward_);
        kiss_fft_free(inverse_);
    }
    // Inputs are zero from index `used` on; the chirp convolution then
    // needs only used + n - 1 points.
    bool Init(int n, int used) {
        n_ = n;
        used_ = std::clamp(used, 1, n);
        if (LargestPrimeFactor(n) <= 5) {
            direct_ = kiss_fft_alloc(n, 0, nullptr, nullptr);
            return direct_ != nullptr;
        }
        size_ = 1;
        while (size_ < used_ + n - 1) size_ *= 2;
        forward_ = kiss_fft_alloc(size_, 0, nullptr, nullptr);
        inverse_ = kiss_fft_alloc(size_, 1, nullptr, nullptr);
        if (!forward_ || !inverse_) return false;
        chirp_.resize(size_t(n));
        for (int m = 0; m < n; ++m) {
            // e^(-i pi m^2 / n), with m^2 reduced modulo 2n in integers.
            const int64_t r = (int64_t(m) * m) % (2 * int64_t(n));
            const double angle = -kPi * double(r) / double(n);
            chirp_[size_t(m)] = {float(std::cos(angle)), float(std::sin(angle))};
        }
        // conj(chirp) at offsets -(used - 1) .. n - 1, placed circularly.
        std::vector<kiss_fft_cpx> b(size_t(size_), kiss_fft_cpx{0.0f, 0.0f});
        for (int m = 0; m < n; ++m) {
            const kiss_fft_cpx c = {chirp_[size_t(m)].r, -chirp_[size_t(m)].i};
            b[size_t(m)] = c;
            if (m > 0 && m < used_) b[size_t(size_ - m)] = c;
        }
        kernel_.resize(size_t(size_));
        kiss_fft(forward_, b.data(), kernel_.data());
        work_.resize(size_t(size_));
        spectrum_.resize(size_t(size_));
        return true;
    }
    void Run(const kiss_fft_cpx* in, kiss_fft_cpx* out) {
        if (direct_) {
            kiss_fft(direct_, in, out);
            return;
        }
        const int n = n_;
        for (int m = 0; m < used_; ++m) {
            const kiss_fft_cpx x = in[m], c = chirp_[size_t(m)];
            work_[size_t(m)] = {x.r * c.r - x.i * c.i, x.r * c.i + x.i * c.r};
        }
        std::fill(work_.begin() + used_, work_.end(), kiss_fft_cpx{0.0f, 0.0f});
        kiss_fft(forward_, work_.data(), spectrum_.data());
        for (int k = 0; k < size_; ++k) {
            const kiss_fft_cpx a = spectrum_[size_t(k)], b = kernel_[size_t(k)];
            spectrum_[size_t(k)] = {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r};
        }
        kiss_fft(inverse_, spectrum_.data(), work_.data());
        const float scale = 1.0f / float(size_);
        for (int k = 0; k < n; ++k) {
            const kiss_fft_cpx y = work_[size_t(k)], c = chirp_[size_t(k)];
            out[k] = {(y.r * c.r - y.i * c.i) * scale, (y.r * c.i + y.i * c.r) * scale};
        }
    }

private:
    int n_ = 0, size_ = 0, used_ = 0;
    kiss_fft_cfg direct_ = nullptr, forward_ = nullptr, inverse_ = nullptr;
    std::vector<kiss_fft_cpx> chirp_, kernel_, work_, spectrum_;
};

// The magnitudes of the N-point DFT of a real block (N even) through one
// complex DFT of N/2 points: even and odd samples as real and imaginary
// parts, then split. A quarter of the work of the N-point complex DFT.
class RealMagnitudes {
public:
    // The block is zero from sample `used` on.
    bool Init(int n, int used) {
        n_ = n;
        half_ = n / 2;
        packed_.assign(size_t(half_), kiss_fft_cpx{0.0f, 0.0f});
        spectrum_.assign(size_t(half_), kiss_fft_cpx{0.0f, 0.0f});
        twiddle_.resize(size_t(half_) + 1);
        for (int k = 0; k <= half_; ++k) {
            const double angle = -2.0 * kPi * double(k) / double(n);
            twiddle_[size_t(k)] = {float(std::cos(angle)), float(std::sin(angle))};
        }
        return dft_.Init(half_, (used + 1) / 2);
    }
    void Run(const float* x, float* magnitude) {
        const int m = half_;
        for (int j = 0; j < m; ++j) packed_[size_t(j)] = {x[2 * j], x[2 * j + 1]};
        dft_.Run(packed_.data(), spectrum_.data());
        for (int k = 0; k <= m; ++k) {
            const kiss_fft_cpx a = spectrum_[size_t(k % m)];
            const kiss_fft_cpx b = spectrum_[size_t((m - k) % m)];  // conjugated below
            // even part (a + conj b) / 2, odd part (a - conj b) / 2i
            const float er = 0.5f * (a.r + b.r), ei = 0.5f * (a.i - b.i);
            const float orr = 0.5f * (a.i + b.i), oi = -0.5f * (a.r - b.r);
            const kiss_fft_cpx w = twiddle_[size_t(k)];
            const float xr = er + (orr * w.r - oi * w.i), xi = ei + (orr * w.i + oi * w.r);
            const float mag = std::sqrt(xr * xr + xi * xi);
            magnitude[k] = mag;
            if (k > 0 && k < m) magnitude[n_ - k] = mag;  // a real block's spectrum is symmetric
        }
    }

private:
    int n_ = 0, half_ = 0;
    ForwardDft dft_;
    std::vector<kiss_fft_cpx> packed_, spectrum_, twiddle_;
};

}  // namespace

struct SpeedyAnalyzer {
    int sampleRate = 0;
    int frameLength = 0;  // L
    int fftSize = 0;      // N = 2 L
    int hop = 0;
    std::vector<float> window, input, emphasized, magnitude;
    std::vector<float> fftIn;  // the windowed frame zero-padded to N
    RealMagnitudes dft;
    std::vector<std::vector<float>> spectra;  // kSpectraHistory x N
    std::vector<float> normalizedCurrent, normalizedPrevious;
    std::vector<float> energies;  // kEnergyHistory
    int64_t lastTimeAdded = 0;
    float preemphasisState = 0.0f;
    float energyAverage = 2.14204f;
    float energySmoothing = std::exp(-0.01f);
    float differenceAverage = 123.837f;
    float differenceSmoothing = std::exp(-0.01f);
    float differenceOffset = 123.979f;
    float differenceCapBase = 0.971975f;
    float silenceBase = 1.41421f;
    int firstFrameCounter = 1;
    float playedDuration = 0.0f;
    float nominalDuration = 0.0f;
    SpeedyDiagnostics diagnostics;
};

SpeedyAnalyzer* SpeedyAnalyzerCreate(int sampleRate) {
    if (sampleRate < 200) return nullptr;
    SpeedyAnalyzer* a = new (std::nothrow) SpeedyAnalyzer;
    if (!a) return nullptr;
    try {
        a->sampleRate = sampleRate;
        a->frameLength = int(sampleRate * 1.5 / 100);
        a->fftSize = 2 * a->frameLength;
        a->hop = int(sampleRate / 100.0);
        const int l = a->frameLength, n = a->fftSize;
        a->window.resize(size_t(l));
        for (int j = 0; j < l; ++j)
            a->window[size_t(j)] = float(0.54 - 0.46 * std::cos(2.0 * kPi * j / double(l - 1)));
        a->input.assign(size_t(l), 0.0f);
        a->emphasized.assign(size_t(l), 0.0f);
        a->magnitude.assign(size_t(n), 0.0f);
        a->fftIn.assign(size_t(n), 0.0f);
        a->spectra.assign(kSpectraHistory, std::vector<float>(size_t(n), 0.0f));
        a->normalizedCurrent.assign(size_t(n), 0.0f);
        a->normalizedPrevious.assign(size_t(n), 0.0f);
        a->energies.assign(kEnergyHistory, 0.0f);
        if (!a->dft.Init(n, l)) {
            delete a;
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        delete a;
        return nullptr;
    }
    return a;
}

void SpeedyAnalyzerDestroy(SpeedyAnalyzer* analyzer) { delete analyzer; }

namespace {

void Preemphasis(SpeedyAnalyzer* a, float* y) {
    const int l = a->frameLength;
    float previous = a->preemphasisState;
    for (int i = 0; i < l; ++i) {
        y[i] = a->input[size_t(i)] - 0.97f * previous;
        previous = a->input[size_t(i)];
    }
    // Frames overlap by 5 ms: the state is this frame's last sample, not the
    // one before the next frame.
    a->preemphasisState = a->input[size_t(l - 1)];
}

void Spectrum(SpeedyAnalyzer* a, const float* y) {
    const int l = a->frameLength, n = a->fftSize;
    for (int j = 0; j < n; ++j) a->fftIn[size_t(j)] = j < l ? a->window[size_t(j)] * y[j] : 0.0f;
    a->dft.Run(a->fftIn.data(), a->magnitude.data());
}

void ComputeEnergy(SpeedyAnalyzer* a, int64_t t) {
    const int half = a->fftSize / 2;
    float e = 0.0f;
    for (int k = 1; k < half; ++k) e += a->magnitude[size_t(k)] * a->magnitude[size_t(k)];
    const float alpha = a->energySmoothing;
    a->energyAverage = (1.0f - alpha) * e + alpha * a->energyAverage;
    // After long silence the average decays to 0 (denormals flushed):
    // silence over silence is no energy, never 0/0.
    const float relative = a->energyAverage > 0.0f ? e / a->energyAverage : 0.0f;
    a->energies[size_t(Slot(t, kEnergyHistory))] = std::sqrt(std::min(relative, 2.0f));
    a->diagnostics.energySum = e;
    a->diagnostics.relativeEnergy = relative;
}

void SpectralDifference(SpeedyAnalyzer* a, const float* current, const float* previous, int64_t t) {
    const int n = a->fftSize / 2;
    const float h = SpeedyTemporalHysteresis(a, t);
    const float s = SpeedyNormalizeSpectrum(current, a->normalizedCurrent.data(), n);
    SpeedyNormalizeSpectrum(previous, a->normalizedPrevious.data(), n);
    const bool silent = a->silenceBase * 0.04f >= s;
    const bool first = a->firstFrameCounter > 0;
    a->firstFrameCounter = silent ? 1 : 0;
    SpeedyDiagnostics& d = a->diagnostics;
    d.silent = silent;
    d.hysteresis = h;
    const float alpha = a->differenceSmoothing;
    if (silent || first) {
        d.difference = 0.0f;
        d.normalizedDifference = 0.0f;
        d.cappedDifference = 0.0f;
        a->differenceAverage = alpha * a->differenceAverage;
        return;
    }
    float peak = 0.0f;
    for (int k = 1; k < n; ++k) peak = std::max(peak, current[k]);
    const float threshold = peak / 100.0f;
    float sum = 0.0f;
    for (int k = 1; k < n; ++k)
        if (current[k] > threshold && previous[k] > threshold)
            sum += std::fabs(std::log((a->normalizedCurrent[size_t(k)] + kEpsilon) /
                                      (a->normalizedPrevious[size_t(k)] + kEpsilon)));
    const float difference = sum * h;
    a->differenceAverage = (1.0f - alpha) * difference + alpha * a->differenceAverage;
    const float normalized = difference / (a->differenceOffset * 0.01f + a->differenceAverage);
    d.difference = difference;
    d.normalizedDifference = normalized;
    d.cappedDifference = std::min(normalized, 4.0f * a->differenceCapBase);
}

}  // namespace

void SpeedyAddFrame(SpeedyAnalyzer* a, const int16_t* frame, int64_t t) {
    const int l = a->frameLength;
    for (int i = 0; i < l; ++i) a->input[size_t(i)] = float(frame[i]) * (1.0f / 32768.0f);
    float* y = a->emphasized.data();
    Preemphasis(a, y);
    Spectrum(a, y);
    std::copy(a->magnitude.begin(), a->magnitude.end(), a->spectra[size_t(Slot(t, kSpectraHistory))].begin());
    ComputeEnergy(a, t);
    a->lastTimeAdded = t;
    a->diagnostics.frameTime = t;
}

float SpeedyTemporalHysteresis(SpeedyAnalyzer* a, int64_t t) {
    auto e = [a](int64_t k) { return a->energies[size_t(Slot(k, kEnergyHistory))]; };
    float ahead = std::max(0.0f, e(t));
    for (int k = 1; k <= kLookAhead; ++k)
        ahead = std::max(ahead, e(t + k) * float(kLookAhead - k) / float(kLookAhead));
    float behind = std::max(0.0f, e(t));
    for (int k = 1; k <= kLookBehind; ++k)
        behind = std::max(behind, e(t - k) * float(kLookBehind - k) / float(kLookBehind));
    return (ahead + behind) * 0.5f;
}

float SpeedyNormalizeSpectrum(const float* spectrum, float* out, int n) {
    float s = 0.0f;
    for (int k = 1; k < n; ++k) s += spectrum[k] * spectrum[k];
    const float scale = std::sqrt(s) + kEpsilon;
    for (int k = 0; k < n; ++k) out[k] = spectrum[k] / scale;
    return s;
}

bool SpeedyComputeTension(SpeedyAnalyzer* a, int64_t t, float* tension) {
    if (t + kLookAhead > a->lastTimeAdded) return false;
    const float h = SpeedyTemporalHysteresis(a, t);
    SpectralDifference(a, a->spectra[size_t(Slot(t, kSpectraHistory))].data(),
                       a->spectra[size_t(Slot(t - 1, kSpectraHistory))].data(), t);
    const float value = (a->diagnostics.cappedDifference - 1.0f) * 0.25f + (h - 0.7f) * 0.5f;
    a->diagnostics.tension = value;
    a->diagnostics.tensionTime = t;
    *tension = value;
    return true;
}

float SpeedyComputeSpeedFromTension(float tension, float nominalSpeed, float feedbackStrength,
                                    SpeedyAnalyzer* a) {
    const float r = nominalSpeed;
    const float adjust = (1.0f - r) * tension;
    float speed = r > 1.0f ? std::max(1.0f, r + adjust) : std::max(0.01f, std::min(1.0f, r - adjust));
    if (feedbackStrength > 0.0f)
        speed += std::max(0.01f, (a->playedDuration - a->nominalDuration) * feedbackStrength);
    a->playedDuration += 0.01f / speed;
    a->nominalDuration += 0.01f / r;
    return speed;
}

int SpeedyInputFrameSize(const SpeedyAnalyzer* a) { return a->frameLength; }
int SpeedyHopSize(const SpeedyAnalyzer* a) { return a->hop; }
int SpeedyFftSize(const SpeedyAnalyzer* a) { return a->fftSize; }
const float* SpeedyMagnitudeSpectrum(const SpeedyAnalyzer* a) { return a->magnitude.data(); }
const float* SpeedyNormalizedSpectrum(const SpeedyAnalyzer* a) { return a->normalizedCurrent.data(); }
const SpeedyDiagnostics* SpeedyGetDiagnostics(const SpeedyAnalyzer* a) { return &a->diagnostics; }
