// Stockham radix-4 FFT on split arrays with SSE.
#include "deps/speedy/split_fft.h"

#include <emmintrin.h>

#include <cmath>
#include <utility>

namespace {

// Kept in double so that an angle is rounded to float only once, after its cosine or sine is
// taken.
constexpr double kPi = 3.14159265358979323846;

// Four complex numbers at a time: lane i of re and lane i of im belong together.
struct Vec {
    __m128 re, im;
};

// Unaligned load, so callers may pass arrays of any alignment and the passes may start at any
// offset; Store matches it.
inline Vec Load(const float* re, const float* im) { return {_mm_loadu_ps(re), _mm_loadu_ps(im)}; }
inline void Store(float* re, float* im, Vec v) {
    _mm_storeu_ps(re, v.re);
    _mm_storeu_ps(im, v.im);
}
inline Vec Add(Vec a, Vec b) { return {_mm_add_ps(a.re, b.re), _mm_add_ps(a.im, b.im)}; }
inline Vec Sub(Vec a, Vec b) { return {_mm_sub_ps(a.re, b.re), _mm_sub_ps(a.im, b.im)}; }
// Complex product lane by lane: (wr zr - wi zi) + i (wr zi + wi zr).
inline Vec Mul(Vec w, Vec z) {
    return {_mm_sub_ps(_mm_mul_ps(w.re, z.re), _mm_mul_ps(w.im, z.im)),
            _mm_add_ps(_mm_mul_ps(w.re, z.im), _mm_mul_ps(w.im, z.re))};
}

// The four outputs of one radix-4 butterfly before their twiddles:
// a + b + c + d, a - ib - c + id, a - b + c - d, a + ib - c - id.
struct Four {
    Vec r0, r1, r2, r3;
};
// Multiplying by -i only swaps the parts and flips one sign, (x + iy)(-i) = y - ix, so r1 = (a -
// c) - i(b - d) and r3 = (a - c) + i(b - d) need no multiplication. The whole butterfly is 16
// vector additions and subtractions.
inline Four Butterfly(Vec a, Vec b, Vec c, Vec d) {
    const Vec apc = Add(a, c), amc = Sub(a, c), bpd = Add(b, d), bmd = Sub(b, d);
    return {Add(apc, bpd),
            {_mm_add_ps(amc.re, bmd.im), _mm_sub_ps(amc.im, bmd.re)},
            Sub(apc, bpd),
            {_mm_sub_ps(amc.re, bmd.im), _mm_add_ps(amc.im, bmd.re)}};
}

}  // namespace

bool SplitFft::Init(int n) {
    // n & (n - 1) clears the lowest set bit and is zero only for a power of two. With 16 or more,
    // the first pass has quarter >= 4 and can fill four lanes. A refused n leaves an earlier plan
    // as it was.
    if (n < 16 || (n & (n - 1)) != 0) return false;
    n_ = n;
    passes_.clear();
    twiddleRe_.clear();
    twiddleIm_.clear();
    int length = n, stride = 1;
    // For n = 32 this plans lengths 32 and 8 with strides 1 and 4, then stops at length 2, which
    // Run finishes with the radix-2 pass. For n = 16 the lengths are 16 and 4 and nothing is left
    // over.
    for (; length >= 4; length /= 4, stride *= 4) {
        const int quarter = length / 4;
        // An offset rather than a pointer, because the tables still grow and may move while later
        // passes are planned.
        passes_.push_back({length, stride, twiddleRe_.size()});
        for (int power = 1; power <= 3; ++power)
            for (int p = 0; p < quarter; ++p) {
                // Each factor is computed directly from its own angle, so no error builds up along
                // the table. The layout is all w^p, then all w^2p, then all w^3p, which Run relies
                // on when it steps by quarter.
                const double angle = -2.0 * kPi * double(power * p) / double(length);
                twiddleRe_.push_back(float(std::cos(angle)));
                twiddleIm_.push_back(float(std::sin(angle)));
            }
    }
    finalRadix2_ = length == 2;
    return true;
}

// Each pass reads the x pair and writes the y pair, then the two trade places, so the two pairs
// must not overlap. A planned transform has at least two passes, so the input is overwritten. The
// result lies in (re, im) after an even number of passes, as for n = 16, and in the other pair
// after an odd number, as for n = 32 (two radix-4 passes and the radix-2 one).
void SplitFft::Run(float* re, float* im, float* otherRe, float* otherIm, float** outRe, float** outIm) const {
    float* xr = re;
    float* xi = im;
    float* yr = otherRe;
    float* yi = otherIm;
    for (const Pass& pass : passes_) {
        const int quarter = pass.n / 4, s = pass.stride;
        const float* w1r = &twiddleRe_[pass.twiddles];
        const float* w1i = &twiddleIm_[pass.twiddles];
        const float* w2r = w1r + quarter;
        const float* w2i = w1i + quarter;
        const float* w3r = w2r + quarter;
        const float* w3i = w2i + quarter;
        if (s == 1) {
            // The first pass: four butterflies side by side (quarter >= 4),
            // their outputs transposed into place.
            for (int p = 0; p < quarter; p += 4) {
                const Four f = Butterfly(Load(xr + p, xi + p), Load(xr + p + quarter, xi + p + quarter),
                                         Load(xr + p + 2 * quarter, xi + p + 2 * quarter),
                                         Load(xr + p + 3 * quarter, xi + p + 3 * quarter));
                Vec v0 = f.r0;
                Vec v1 = Mul(Load(w1r + p, w1i + p), f.r1);
                Vec v2 = Mul(Load(w2r + p, w2i + p), f.r2);
                Vec v3 = Mul(Load(w3r + p, w3i + p), f.r3);
                // Before this, v1 holds the second output of butterflies p to p + 3; afterwards it
                // holds all four outputs of butterfly p + 1. The next pass expects them in that
                // order: butterfly p writes 4p to 4p + 3.
                _MM_TRANSPOSE4_PS(v0.re, v1.re, v2.re, v3.re);
                _MM_TRANSPOSE4_PS(v0.im, v1.im, v2.im, v3.im);
                Store(yr + 4 * p, yi + 4 * p, v0);
                Store(yr + 4 * p + 4, yi + 4 * p + 4, v1);
                Store(yr + 4 * p + 8, yi + 4 * p + 8, v2);
                Store(yr + 4 * p + 12, yi + 4 * p + 12, v3);
            }
        } else {
            // p = 0 has no twiddles (all of the last pass, where quarter = 1).
            for (int q = 0; q < s; q += 4) {
                const size_t step = size_t(s) * size_t(quarter);
                const size_t a = size_t(q);
                const Four f = Butterfly(Load(xr + a, xi + a), Load(xr + a + step, xi + a + step),
                                         Load(xr + a + 2 * step, xi + a + 2 * step),
                                         Load(xr + a + 3 * step, xi + a + 3 * step));
                Store(yr + a, yi + a, f.r0);
                Store(yr + a + size_t(s), yi + a + size_t(s), f.r1);
                Store(yr + a + 2 * size_t(s), yi + a + 2 * size_t(s), f.r2);
                Store(yr + a + 3 * size_t(s), yi + a + 3 * size_t(s), f.r3);
            }
            // All s elements of a group share one twiddle, hence the broadcast. Inputs lie at s(p
            // + j quarter) + q and outputs at s(4p + j) + q for j = 0 to 3. In the second pass of
            // n = 32 (s = 4, quarter = 2), p = 1 reads from 4, 12, 20 and 28 and writes to 16, 20,
            // 24 and 28.
            for (int p = 1; p < quarter; ++p) {
                const Vec w1 = {_mm_set1_ps(w1r[p]), _mm_set1_ps(w1i[p])};
                const Vec w2 = {_mm_set1_ps(w2r[p]), _mm_set1_ps(w2i[p])};
                const Vec w3 = {_mm_set1_ps(w3r[p]), _mm_set1_ps(w3i[p])};
                const size_t in0 = size_t(s) * size_t(p), step = size_t(s) * size_t(quarter);
                const size_t out0 = size_t(s) * size_t(4 * p);
                for (int q = 0; q < s; q += 4) {
                    const size_t a = in0 + size_t(q);
                    const Four f = Butterfly(Load(xr + a, xi + a), Load(xr + a + step, xi + a + step),
                                             Load(xr + a + 2 * step, xi + a + 2 * step),
                                             Load(xr + a + 3 * step, xi + a + 3 * step));
                    const size_t o = out0 + size_t(q);
                    Store(yr + o, yi + o, f.r0);
                    Store(yr + o + size_t(s), yi + o + size_t(s), Mul(w1, f.r1));
                    Store(yr + o + 2 * size_t(s), yi + o + 2 * size_t(s), Mul(w2, f.r2));
                    Store(yr + o + 3 * size_t(s), yi + o + 3 * size_t(s), Mul(w3, f.r3));
                }
            }
        }
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    // The remaining length-2 transforms pair elements half the array apart, and their only twiddle
    // is 1, so a sum and a difference finish them.
    if (finalRadix2_) {
        const size_t half = size_t(n_) / 2;
        for (size_t q = 0; q < half; q += 4) {
            const Vec a = Load(xr + q, xi + q), b = Load(xr + q + half, xi + q + half);
            Store(yr + q, yi + q, Add(a, b));
            Store(yr + q + half, yi + q + half, Sub(a, b));
        }
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    *outRe = xr;
    *outIm = xi;
}
