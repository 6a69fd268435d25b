// Magnitudes of a real frame's DFT through a half-size complex DFT.
#include "deps/speedy/frame_spectrum.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;

int LargestPrimeFactor(int n) {
    int largest = 1;
    for (int p = 2; p * p <= n; ++p)
        while (n % p == 0) {
            largest = p;
            n /= p;
        }
    return n > 1 ? std::max(largest, n) : largest;
}

// Lanes 3, 2, 1, 0 of v.
inline __m128 Reversed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

}  // namespace

FrameSpectrum::~FrameSpectrum() { kiss_fft_free(direct_); }

bool FrameSpectrum::Init(int n, int used) {
    n_ = n;
    half_ = n / 2;
    packedUsed_ = std::clamp((used + 1) / 2, 1, half_);
    try {
        // Padded by a vector so the four-lane loops may read past the end.
        packedRe_.assign(size_t(half_) + 4, 0.0f);
        packedIm_.assign(size_t(half_) + 4, 0.0f);
        zRe_.assign(size_t(half_) + 4, 0.0f);
        zIm_.assign(size_t(half_) + 4, 0.0f);
        splitRe_.assign(size_t(half_) + 4, 0.0f);
        splitIm_.assign(size_t(half_) + 4, 0.0f);
        for (int k = 0; k <= half_; ++k) {
            const double angle = -2.0 * kPi * double(k) / double(n);
            splitRe_[size_t(k)] = float(std::cos(angle));
            splitIm_[size_t(k)] = float(std::sin(angle));
        }
        if (LargestPrimeFactor(half_) <= 5) {
            direct_ = kiss_fft_alloc(half_, 0, nullptr, nullptr);
            directIn_.assign(size_t(half_), kiss_fft_cpx{0.0f, 0.0f});
            directOut_.assign(size_t(half_), kiss_fft_cpx{0.0f, 0.0f});
            return direct_ != nullptr;
        }
        // The linear convolution of packedUsed_ inputs with the chirp gives
        // the half_ outputs needed within packedUsed_ + half_ - 1 points.
        int size = 16;
        while (size < packedUsed_ + half_ - 1) size *= 2;
        if (!fft_.Init(size)) return false;
        chirpRe_.assign(size_t(half_) + 4, 0.0f);
        chirpIm_.assign(size_t(half_) + 4, 0.0f);
        for (int m = 0; m < half_; ++m) {
            // e^(-i pi m^2 / half), with m^2 reduced modulo 2 half in integers.
            const int64_t r = (int64_t(m) * m) % (2 * int64_t(half_));
            const double angle = -kPi * double(r) / double(half_);
            chirpRe_[size_t(m)] = float(std::cos(angle));
            chirpIm_[size_t(m)] = float(std::sin(angle));
        }
        // conj(chirp) at offsets -(packedUsed_ - 1) .. half_ - 1, placed circularly.
        workRe_.assign(size_t(size), 0.0f);
        workIm_.assign(size_t(size), 0.0f);
        otherRe_.assign(size_t(size), 0.0f);
        otherIm_.assign(size_t(size), 0.0f);
        for (int m = 0; m < half_; ++m) {
            workRe_[size_t(m)] = chirpRe_[size_t(m)];
            workIm_[size_t(m)] = -chirpIm_[size_t(m)];
            if (m > 0 && m < packedUsed_) {
                workRe_[size_t(size - m)] = chirpRe_[size_t(m)];
                workIm_[size_t(size - m)] = -chirpIm_[size_t(m)];
            }
        }
        float* re;
        float* im;
        fft_.Run(workRe_.data(), workIm_.data(), otherRe_.data(), otherIm_.data(), &re, &im);
        kernelRe_.assign(re, re + size);
        kernelIm_.assign(im, im + size);
        // The inverse transform comes unscaled: the kernel carries 1 / size.
        for (int k = 0; k < size; ++k) {
            kernelRe_[size_t(k)] /= float(size);
            kernelIm_[size_t(k)] /= float(size);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void FrameSpectrum::ChirpDft() {
    const int size = fft_.Size();
    float* ar = workRe_.data();
    float* ai = workIm_.data();
    // a = z c on the used points, zero after them.
    for (int m = 0; m < packedUsed_; m += 4) {
        const __m128 zr = _mm_loadu_ps(&packedRe_[size_t(m)]), zi = _mm_loadu_ps(&packedIm_[size_t(m)]);
        const __m128 cr = _mm_loadu_ps(&chirpRe_[size_t(m)]), ci = _mm_loadu_ps(&chirpIm_[size_t(m)]);
        _mm_storeu_ps(ar + m, _mm_sub_ps(_mm_mul_ps(zr, cr), _mm_mul_ps(zi, ci)));
        _mm_storeu_ps(ai + m, _mm_add_ps(_mm_mul_ps(zr, ci), _mm_mul_ps(zi, cr)));
    }
    std::fill(ar + packedUsed_, ar + size, 0.0f);
    std::fill(ai + packedUsed_, ai + size, 0.0f);
    float* sr;
    float* si;
    fft_.Run(ar, ai, otherRe_.data(), otherIm_.data(), &sr, &si);
    for (int k = 0; k < size; k += 4) {
        const __m128 xr = _mm_loadu_ps(sr + k), xi = _mm_loadu_ps(si + k);
        const __m128 kr = _mm_loadu_ps(&kernelRe_[size_t(k)]), ki = _mm_loadu_ps(&kernelIm_[size_t(k)]);
        _mm_storeu_ps(sr + k, _mm_sub_ps(_mm_mul_ps(xr, kr), _mm_mul_ps(xi, ki)));
        _mm_storeu_ps(si + k, _mm_add_ps(_mm_mul_ps(xr, ki), _mm_mul_ps(xi, kr)));
    }
    // The inverse: the forward transform with real and imaginary parts swapped.
    float* yi;
    float* yr;
    float* freeRe = sr == ar ? otherRe_.data() : ar;
    float* freeIm = si == ai ? otherIm_.data() : ai;
    fft_.Run(si, sr, freeIm, freeRe, &yi, &yr);
    for (int k = 0; k < half_; k += 4) {
        const __m128 vr = _mm_loadu_ps(yr + k), vi = _mm_loadu_ps(yi + k);
        const __m128 cr = _mm_loadu_ps(&chirpRe_[size_t(k)]), ci = _mm_loadu_ps(&chirpIm_[size_t(k)]);
        _mm_storeu_ps(&zRe_[size_t(k)], _mm_sub_ps(_mm_mul_ps(vr, cr), _mm_mul_ps(vi, ci)));
        _mm_storeu_ps(&zIm_[size_t(k)], _mm_add_ps(_mm_mul_ps(vr, ci), _mm_mul_ps(vi, cr)));
    }
}

void FrameSpectrum::HalfDft() {
    if (!direct_) {
        ChirpDft();
        return;
    }
    for (int j = 0; j < half_; ++j) directIn_[size_t(j)] = {packedRe_[size_t(j)], packedIm_[size_t(j)]};
    kiss_fft(direct_, directIn_.data(), directOut_.data());
    for (int k = 0; k < half_; ++k) {
        zRe_[size_t(k)] = directOut_[size_t(k)].r;
        zIm_[size_t(k)] = directOut_[size_t(k)].i;
    }
}

void FrameSpectrum::Run(const float* x, float* magnitude) {
    // Even samples to the real parts, odd ones to the imaginary parts (x
    // holds n_ samples, n_ >= 2 packedUsed_).
    int j = 0;
    for (; j + 3 < packedUsed_; j += 4) {
        const __m128 first = _mm_loadu_ps(x + 2 * j), second = _mm_loadu_ps(x + 2 * j + 4);
        _mm_storeu_ps(&packedRe_[size_t(j)], _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(&packedIm_[size_t(j)], _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; j < packedUsed_; ++j) {
        packedRe_[size_t(j)] = x[2 * j];
        packedIm_[size_t(j)] = x[2 * j + 1];
    }
    HalfDft();
    // X[k] = E[k] + e^(-2 pi i k / n) O[k], where the even samples' DFT is
    // E[k] = (Z[k] + conj Z[m - k]) / 2 and the odd samples' O[k] = (Z[k] -
    // conj Z[m - k]) / 2i, m = half_ (indices modulo m).
    const int m = half_;
    auto bin = [&](float ar, float ai, float br, float bi, float wr, float wi) {
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const float orr = 0.5f * (ai + bi), oi = -0.5f * (ar - br);
        const float xr = er + (orr * wr - oi * wi), xi = ei + (orr * wi + oi * wr);
        return std::sqrt(xr * xr + xi * xi);
    };
    magnitude[0] = bin(zRe_[0], zIm_[0], zRe_[0], zIm_[0], splitRe_[0], splitIm_[0]);
    magnitude[m] = bin(zRe_[0], zIm_[0], zRe_[0], zIm_[0], splitRe_[size_t(m)], splitIm_[size_t(m)]);
    const __m128 half = _mm_set1_ps(0.5f), minusHalf = _mm_set1_ps(-0.5f);
    int k = 1;
    for (; k + 3 < m; k += 4) {
        // Z[m - k] for the four bins k .. k + 3 is Z[m - k - 3 .. m - k] reversed.
        const __m128 ar = _mm_loadu_ps(&zRe_[size_t(k)]), ai = _mm_loadu_ps(&zIm_[size_t(k)]);
        const __m128 br = Reversed(_mm_loadu_ps(&zRe_[size_t(m - k - 3)]));
        const __m128 bi = Reversed(_mm_loadu_ps(&zIm_[size_t(m - k - 3)]));
        const __m128 wr = _mm_loadu_ps(&splitRe_[size_t(k)]), wi = _mm_loadu_ps(&splitIm_[size_t(k)]);
        const __m128 er = _mm_mul_ps(half, _mm_add_ps(ar, br)), ei = _mm_mul_ps(half, _mm_sub_ps(ai, bi));
        const __m128 orr = _mm_mul_ps(half, _mm_add_ps(ai, bi)), oi = _mm_mul_ps(minusHalf, _mm_sub_ps(ar, br));
        const __m128 xr = _mm_add_ps(er, _mm_sub_ps(_mm_mul_ps(orr, wr), _mm_mul_ps(oi, wi)));
        const __m128 xi = _mm_add_ps(ei, _mm_add_ps(_mm_mul_ps(orr, wi), _mm_mul_ps(oi, wr)));
        const __m128 mag = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(xr, xr), _mm_mul_ps(xi, xi)));
        _mm_storeu_ps(magnitude + k, mag);
    }
    for (; k < m; ++k)
        magnitude[k] = bin(zRe_[size_t(k)], zIm_[size_t(k)], zRe_[size_t(m - k)], zIm_[size_t(m - k)],
                           splitRe_[size_t(k)], splitIm_[size_t(k)]);
    // A real block's spectrum is symmetric.
    for (k = 1; k + 3 < m; k += 4) _mm_storeu_ps(magnitude + n_ - k - 3, Reversed(_mm_loadu_ps(magnitude + k)));
    for (; k < m; ++k) magnitude[n_ - k] = magnitude[k];
}
