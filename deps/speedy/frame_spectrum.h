#pragma once
// The magnitude spectrum of one analysis frame: |X[k]| of the N-point DFT
// of a real block (N even) that is zero after its first `used` samples.
// The block's even and odd samples become the real and imaginary parts of
// one complex DFT of N/2 points, split afterwards: a quarter of the work of
// the N-point complex DFT. That DFT is kissfft's when N/2 has no prime
// factor above 5 (48 kHz: 720); otherwise (44.1 kHz: 661, a prime) it runs
// as a chirp convolution (Bluestein) over a power-of-two SplitFft.
//
// Allocates only in Init; Run neither allocates nor locks.
#include <vector>

#include "deps/speedy/split_fft.h"
#include "kiss_fft.h"

class FrameSpectrum {
public:
    FrameSpectrum() = default;
    FrameSpectrum(const FrameSpectrum&) = delete;
    FrameSpectrum& operator=(const FrameSpectrum&) = delete;
    ~FrameSpectrum();

    // n even, 2 <= used <= n; false when an allocation fails.
    bool Init(int n, int used);
    // magnitude[k] for k < n from the first `used` samples of x.
    void Run(const float* x, float* magnitude);

private:
    // Z = the half-size DFT of the packed block in zRe_, zIm_.
    void HalfDft();
    void ChirpDft();

    int n_ = 0, half_ = 0, packedUsed_ = 0;
    // The packed block (even samples real, odd imaginary), zero from packedUsed_ on.
    std::vector<float> packedRe_, packedIm_;
    std::vector<float> zRe_, zIm_;            // its DFT, half_ points
    std::vector<float> splitRe_, splitIm_;    // e^(-2 pi i k / n), k <= half_
    // kissfft, for sizes it factors.
    kiss_fft_cfg direct_ = nullptr;
    std::vector<kiss_fft_cpx> directIn_, directOut_;
    // The chirp step: c_m = e^(-i pi m^2 / half), the spectrum of its
    // conjugate laid out circularly (scaled by 1 / the FFT's size), and the
    // FFT's arrays.
    SplitFft fft_;
    std::vector<float> chirpRe_, chirpIm_, kernelRe_, kernelIm_;
    std::vector<float> workRe_, workIm_, otherRe_, otherIm_;
};
