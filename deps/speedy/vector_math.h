#pragma once
// Four-lane SSE helpers for the Speedy analyser's loops over a spectrum.
// The sums run in four lanes and so round differently from a sum in order,
// within float error.
#include <emmintrin.h>

#include <cstdint>

namespace speedy_simd {

inline float HorizontalSum(__m128 v) {
    const __m128 pairs = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// Sum of v[k]^2 for from <= k < to.
inline float SumOfSquares(const float* v, int from, int to) {
    __m128 sum = _mm_setzero_ps();
    int k = from;
    for (; k + 3 < to; k += 4) {
        const __m128 x = _mm_loadu_ps(v + k);
        sum = _mm_add_ps(sum, _mm_mul_ps(x, x));
    }
    float total = HorizontalSum(sum);
    for (; k < to; ++k) total += v[k] * v[k];
    return total;
}

// The largest v[k] for from <= k < to, at least 0.
inline float Largest(const float* v, int from, int to) {
    __m128 best = _mm_setzero_ps();
    int k = from;
    for (; k + 3 < to; k += 4) best = _mm_max_ps(best, _mm_loadu_ps(v + k));
    best = _mm_max_ps(best, _mm_movehl_ps(best, best));
    best = _mm_max_ss(best, _mm_shuffle_ps(best, best, 1));
    float largest = _mm_cvtss_f32(best);
    for (; k < to; ++k) largest = v[k] > largest ? v[k] : largest;
    return largest;
}

// The natural logarithm of four positive, normal floats, within about one
// unit in the last place: x = m 2^e with m in [sqrt(1/2), sqrt(2)), then
// ln(1 + f), f = m - 1, by the minimax polynomial of the Cephes library's
// logf, and e ln 2 in two parts.
inline __m128 LogPositive(__m128 x) {
    const __m128i bits = _mm_castps_si128(x);
    __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
    __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    // m in [1, 2): above sqrt(2) halve it and count one more.
    const __m128 big = _mm_cmpgt_ps(m, _mm_set1_ps(1.41421356f));
    m = _mm_or_ps(_mm_andnot_ps(big, m), _mm_and_ps(big, _mm_mul_ps(m, _mm_set1_ps(0.5f))));
    exponent = _mm_sub_epi32(exponent, _mm_castps_si128(big));  // big lanes are -1
    const __m128 e = _mm_cvtepi32_ps(exponent);
    const __m128 f = _mm_sub_ps(m, _mm_set1_ps(1.0f));
    const __m128 z = _mm_mul_ps(f, f);
    __m128 p = _mm_set1_ps(7.0376836292e-2f);
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(-1.1514610310e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.1676998740e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(-1.2420140846e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.4249322787e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(-1.6668057665e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(2.0000714765e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(-2.4999993993e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(3.3333331174e-1f));
    __m128 y = _mm_mul_ps(_mm_mul_ps(f, z), p);
    y = _mm_add_ps(y, _mm_mul_ps(e, _mm_set1_ps(-2.12194440e-4f)));
    y = _mm_sub_ps(y, _mm_mul_ps(z, _mm_set1_ps(0.5f)));
    return _mm_add_ps(_mm_add_ps(f, y), _mm_mul_ps(e, _mm_set1_ps(0.693359375f)));
}

inline __m128 Abs(__m128 x) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), x); }

}  // namespace speedy_simd
