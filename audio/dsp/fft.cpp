// Radix-2 decimation in time: bit-reversal permutation, then stages of
// butterflies of length 2, 4 ... n. Each stage takes one cosine and one sine
// (single precision) and advances its twiddle w = w * step; the stage's
// twiddles are computed once into a stack buffer and shared by all of its
// blocks, which gives the same values as recomputing them per block.
// Butterflies run two at a time in SSE registers (x86-64 always has SSE2).
#include "audio/dsp/fft.h"

#include <cmath>
#include <emmintrin.h>

namespace {

constexpr float kPi = 3.1415927f;
// Stages up to this many twiddles use the buffer (n up to 16384, 64 KiB of
// stack); longer stages advance the twiddle inside the loop.
constexpr int kTwiddleBuffer = 8192;
// Values that one block of the early stages holds (8 KiB, in the first-level cache).
constexpr int kCacheBlock = 1024;

void BitReverse(Complex32* a, int n) {
    // The last index maps to itself; running the counter past n - 2 would
    // send its update into an endless loop.
    int j = 0;
    for (int i = 0; i < n - 1; ++i) {
        if (i < j) {
            Complex32 t = a[i];
            a[i] = a[j];
            a[j] = t;
        }
        int k = n >> 1;
        while (k <= j) {
            j -= k;
            k >>= 1;
        }
        j += k;
    }
}

inline Complex32 Multiply(Complex32 a, Complex32 b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Two complex products y * w at once, with the rounding of Multiply.
inline __m128 MultiplyPair(__m128 y, __m128 w) {
    const __m128 wr = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 wi = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128 ys = _mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 negateReal = _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000u), 0, int(0x80000000u)));
    return _mm_add_ps(_mm_mul_ps(y, wr), _mm_xor_ps(_mm_mul_ps(ys, wi), negateReal));
}

void StageWithBuffer(Complex32* a, int n, int half, const Complex32* tw) {
    float* f = reinterpret_cast<float*>(a);
    const float* t = reinterpret_cast<const float*>(tw);
    for (int s = 0; s < n; s += 2 * half) {
        float* top = f + 2 * s;
        float* bottom = top + 2 * half;
        for (int j = 0; j < half; j += 2) {
            const __m128 x = _mm_loadu_ps(top + 2 * j);
            const __m128 v = MultiplyPair(_mm_loadu_ps(bottom + 2 * j), _mm_loadu_ps(t + 2 * j));
            _mm_storeu_ps(bottom + 2 * j, _mm_sub_ps(x, v));
            _mm_storeu_ps(top + 2 * j, _mm_add_ps(x, v));
        }
    }
}

void StageWithRecurrence(Complex32* a, int n, int half, Complex32 step) {
    Complex32 w{1.0f, 0.0f};
    for (int j = 0; j < half; ++j) {
        for (int s = 0; s < n; s += 2 * half) {
            Complex32& top = a[s + j];
            Complex32& bottom = a[s + j + half];
            const Complex32 v = Multiply(bottom, w);
            bottom = {top.re - v.re, top.im - v.im};
            top = {top.re + v.re, top.im + v.im};
        }
        w = Multiply(w, step);
    }
}

// The factor that advances the twiddle of the stage of length `length`.
Complex32 StepFor(int length, bool inverse) {
    const float theta = (inverse ? 2.0f : -2.0f) * kPi / static_cast<float>(length);
    return {std::cos(theta), std::sin(theta)};
}

// The twiddles of the stage of length `length`, by the recurrence.
void FillTwiddles(Complex32* out, int length, bool inverse) {
    const Complex32 step = StepFor(length, inverse);
    Complex32 w{1.0f, 0.0f};
    for (int j = 0; j < length / 2; ++j) {
        out[j] = w;
        w = Multiply(w, step);
    }
}

}  // namespace

void Fft(Complex32* data, int n, bool inverse) {
    if (n >= 2) {
        BitReverse(data, n);
        // The stages up to length kCacheBlock stay inside aligned blocks of
        // that many values: each block goes through all of them while it is
        // in the first-level cache. Every butterfly is the same as stage by
        // stage over the whole array, so the result is too.
        const int block = n < kCacheBlock ? n : kCacheBlock;
        alignas(16) Complex32 blockTwiddles[kCacheBlock];   // stage of length L at offset L / 2 - 2
        for (int length = 4; length <= block; length <<= 1) FillTwiddles(blockTwiddles + length / 2 - 2, length, inverse);
        for (int first = 0; first < n; first += block) {
            Complex32* a = data + first;
            // Length 2: the twiddle is 1.
            for (int s = 0; s < block; s += 2) {
                const Complex32 x = a[s], y = a[s + 1];
                a[s] = {x.re + y.re, x.im + y.im};
                a[s + 1] = {x.re - y.re, x.im - y.im};
            }
            for (int length = 4; length <= block; length <<= 1)
                StageWithBuffer(a, block, length / 2, blockTwiddles + length / 2 - 2);
        }
        alignas(16) Complex32 twiddles[kTwiddleBuffer];
        for (int length = 2 * block; length <= n; length <<= 1) {
            const int half = length / 2;
            if (half > kTwiddleBuffer) {
                StageWithRecurrence(data, n, half, StepFor(length, inverse));
                continue;
            }
            FillTwiddles(twiddles, length, inverse);
            StageWithBuffer(data, n, half, twiddles);
        }
    }
    if (inverse && n >= 1) {
        // n is a power of two: multiplying by 1/n is the exact division.
        const float scale = 1.0f / static_cast<float>(n);
        for (int i = 0; i < n; ++i) {
            data[i].re *= scale;
            data[i].im *= scale;
        }
    }
}
