#pragma once
// A forward complex FFT of a power-of-two size on split arrays (real parts
// and imaginary parts apart), four lanes at a time with SSE: the transform
// inside the Speedy analyser's chirp step, where it runs twice for every
// 10 ms of audio. Radix 4 (and one radix-2 pass for odd powers), Stockham
// order, so no bit reversal. Single precision, no scaling.
//
// Allocates only in Init; Run neither allocates nor locks, and keeps no
// state, so one plan serves any number of arrays.
#include <cstddef>
#include <vector>

class SplitFft {
public:
    // Plans the transform of n points (a power of two, 16 or more); false
    // for any other n.
    bool Init(int n);
    int Size() const { return n_; }

    // X[k] = sum over j of x[j] e^(-2 pi i j k / n) for x in (re, im). The
    // passes go back and forth between (re, im) and (otherRe, otherIm), n
    // values each; outRe and outIm get the pair that holds X. The inverse
    // transform (times n) is Run with the real and imaginary arrays swapped,
    // in and out.
    void Run(float* re, float* im, float* otherRe, float* otherIm, float** outRe, float** outIm) const;

private:
    struct Pass {
        int n;       // length of the sub-transforms this pass splits
        int stride;  // distance between their elements
        size_t twiddles;  // offset of the pass's w^p, w^2p, w^3p in the tables
    };
    int n_ = 0;
    std::vector<Pass> passes_;
    bool finalRadix2_ = false;
    // Per pass, p < n / 4: the real then imaginary parts of w^p, w^2p, w^3p.
    std::vector<float> twiddleRe_, twiddleIm_;
};
