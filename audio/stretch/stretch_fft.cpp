// Half-bin-shifted real FFT over a split-complex mixed-radix plan.
#include "audio/stretch/stretch_fft.h"

#include <cmath>
#include <emmintrin.h>

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// The exponent of a power of two, used as the index into levelOffset_: 8 gives 3.
size_t Log2(size_t n) {
    size_t k = 0;
    while ((size_t(1) << k) < n) ++k;
    return k;
}

}  // namespace

// Splits half the real size into a power of two and an odd rest, then lays out the steps and
// builds every table and work buffer, so the transforms themselves allocate nothing. A size of
// 6144 gives 3072 complex points, 1024 times 3.
void StretchFft::SetSize(size_t realSize) {
    realSize_ = realSize;
    // Two real samples travel as one complex value, which halves the transform.
    complexSize_ = realSize / 2;
    steps_.clear();
    inner_ = 1;
    outer_ = complexSize_;
    // Forward and Inverse return at once for this size, so the tables and buffers are not needed.
    if (complexSize_ == 0) {
        inner_ = outer_ = 0;
        return;
    }
    while (outer_ % 2 == 0) {
        inner_ *= 2;
        outer_ /= 2;
    }
    const size_t m = complexSize_;

    // A pure power of two needs neither reordering nor an odd stage and runs as one transform from
    // input to output.
    if (outer_ == 1) {
        steps_.push_back({StepKind::Pow2Whole, 0});
    } else {
        steps_.push_back({StepKind::Permute, 0});
        // One power-of-two transform for each residue of the input index modulo outer_. For 3072
        // points they write to offsets 0, 1024 and 2048.
        for (size_t d = 0; d < outer_; ++d) steps_.push_back({StepKind::Pow2Block, d * inner_});
        steps_.push_back({StepKind::TwiddleBlocks, 0});
        // The last stage knows two sizes only, so the odd rest has to be 1, 3 or 5.
        steps_.push_back({outer_ == 3 ? StepKind::Radix3 : StepKind::Radix5, 0});
    }

    // Inner table: the angle in double, its cosine and sine in single precision.
    const size_t tableSize = 3 * inner_ / 4 > 0 ? 3 * inner_ / 4 : 1;
    innerR_.assign(tableSize, 0.0f);
    innerI_.assign(tableSize, 0.0f);
    for (size_t k = 0; k < tableSize; ++k) {
        const float angle = float(-kTwoPi * double(k) / double(inner_));
        innerR_[k] = std::cos(angle);
        innerI_[k] = std::sin(angle);
    }
    // Per radix-4 level n >= 8: W(p i inner / n) for p = 1..3, i < n / 4.
    levelOffset_.assign(Log2(inner_) + 1, 0);
    levelR_.clear();
    levelI_.clear();
    for (size_t n = 8; n <= inner_; n *= 2) {
        const size_t q = n / 4, stride = inner_ / n;
        // Each level takes 3 n / 4 entries: 6 for n = 8, so the table for 16 starts at 6.
        levelOffset_[Log2(n)] = levelR_.size();
        for (size_t p = 1; p <= 3; ++p)
            for (size_t i = 0; i < q; ++i) {
                levelR_.push_back(innerR_[p * i * stride]);
                levelI_.push_back(innerI_[p * i * stride]);
            }
    }

    // Block 0 would be multiplied by 1 throughout, so the table begins with block 1. With outer_ =
    // 1 it is empty.
    blockR_.assign((outer_ - 1) * inner_, 0.0f);
    blockI_.assign((outer_ - 1) * inner_, 0.0f);
    for (size_t j = 1; j < outer_; ++j)
        for (size_t i = 0; i < inner_; ++i) {
            const double angle = -kTwoPi * double(i * j) / double(m);
            blockR_[(j - 1) * inner_ + i] = float(std::cos(angle));
            blockI_[(j - 1) * inner_ + i] = float(std::sin(angle));
        }

    const size_t halfCount = realSize_ / 4 + 1;
    halfR_.assign(halfCount, 0.0f);
    halfI_.assign(halfCount, 0.0f);
    for (size_t j = 0; j < halfCount; ++j) {
        // The 0.5 is the half-bin shift. The quarter turn at the end multiplies by -i, which
        // Forward needs to get the odd samples' spectrum out of the difference of a bin pair.
        const double angle = (double(j) + 0.5) * (-kTwoPi / double(realSize_)) - kTwoPi / 4.0;
        halfR_[j] = float(std::cos(angle));
        halfI_[j] = float(std::sin(angle));
    }
    shiftR_.assign(m, 0.0f);
    shiftI_.assign(m, 0.0f);
    for (size_t j = 0; j < m; ++j) {
        // Moves the packed samples by half a bin: sample pair j sits at real index 2j, which at
        // half a bin turns by 2 pi j / realSize_.
        const double angle = -kTwoPi * double(j) / double(realSize_);
        shiftR_[j] = float(std::cos(angle));
        shiftI_[j] = float(std::sin(angle));
    }

    planR_.assign(m, 0.0f);
    planI_.assign(m, 0.0f);
    // Scratch for a single power-of-two transform. The blocks run one after another, so they can
    // share it.
    pow2R_.assign(inner_, 0.0f);
    pow2I_.assign(inner_, 0.0f);
    inR_.assign(m, 0.0f);
    inI_.assign(m, 0.0f);
    outR_.assign(m, 0.0f);
    outI_.assign(m, 0.0f);
}

namespace {

// The real (or, with `imaginary`, the imaginary) part of s x w, four values
// at a time: sr wr - si wi, or sr wi + si wr, as the scalar lines compute it.
inline __m128 Rotated(const float* sr, const float* si, const float* wr, const float* wi, bool imaginary) {
    const __m128 a = _mm_loadu_ps(sr), b = _mm_loadu_ps(si), c = _mm_loadu_ps(wr), d = _mm_loadu_ps(wi);
    return imaginary ? _mm_add_ps(_mm_mul_ps(a, d), _mm_mul_ps(b, c)) : _mm_sub_ps(_mm_mul_ps(a, c), _mm_mul_ps(b, d));
}

// One radix-4 level: the four sub-transforms of q values each, one after
// another in s, times their twiddles (three runs of q in w), into out; the
// regions never overlap. Four values at a time in SSE registers (x86-64
// always has SSE2), with the same operations in the same order as one at a
// time, so the results are the same.
void CombineRadix4(const float* sR, const float* sI, const float* wR, const float* wI, float* outR, float* outI,
                   size_t q) {
    const float* w1r = wR;
    const float* w1i = wI;
    const float* w2r = w1r + q;
    const float* w2i = w1i + q;
    const float* w3r = w2r + q;
    const float* w3i = w2i + q;
    const float* s0r = sR;
    const float* s0i = sI;
    const float* s1r = sR + q;
    const float* s1i = sI + q;
    const float* s2r = sR + 2 * q;
    const float* s2i = sI + 2 * q;
    const float* s3r = sR + 3 * q;
    const float* s3i = sI + 3 * q;
    size_t i = 0;
    // Handles only full groups of four. For q = 2, at n = 8, this loop does nothing and the scalar
    // loop below does all the work.
    for (; i + 4 <= q; i += 4) {
        const __m128 b0r = _mm_loadu_ps(s0r + i), b0i = _mm_loadu_ps(s0i + i);
        const __m128 b1r = Rotated(s1r + i, s1i + i, w1r + i, w1i + i, false);
        const __m128 b1i = Rotated(s1r + i, s1i + i, w1r + i, w1i + i, true);
        const __m128 b2r = Rotated(s2r + i, s2i + i, w2r + i, w2i + i, false);
        const __m128 b2i = Rotated(s2r + i, s2i + i, w2r + i, w2i + i, true);
        const __m128 b3r = Rotated(s3r + i, s3i + i, w3r + i, w3i + i, false);
        const __m128 b3i = Rotated(s3r + i, s3i + i, w3r + i, w3i + i, true);
        // Sums and differences of the legs 0 and 2 and of 1 and 3 serve all four outputs, so no
        // further multiplications are needed.
        const __m128 s02r = _mm_add_ps(b0r, b2r), s02i = _mm_add_ps(b0i, b2i);
        const __m128 d02r = _mm_sub_ps(b0r, b2r), d02i = _mm_sub_ps(b0i, b2i);
        const __m128 s13r = _mm_add_ps(b1r, b3r), s13i = _mm_add_ps(b1i, b3i);
        const __m128 d13r = _mm_sub_ps(b1r, b3r), d13i = _mm_sub_ps(b1i, b3i);
        _mm_storeu_ps(outR + i, _mm_add_ps(s02r, s13r));
        _mm_storeu_ps(outI + i, _mm_add_ps(s02i, s13i));
        _mm_storeu_ps(outR + i + 2 * q, _mm_sub_ps(s02r, s13r));
        _mm_storeu_ps(outI + i + 2 * q, _mm_sub_ps(s02i, s13i));
        // Output 1 is d02 - i d13 and output 3 is d02 + i d13. Multiplying by i only exchanges the
        // parts and flips a sign, which is why the real line uses the imaginary difference.
        _mm_storeu_ps(outR + i + q, _mm_add_ps(d02r, d13i));
        _mm_storeu_ps(outI + i + q, _mm_sub_ps(d02i, d13r));
        _mm_storeu_ps(outR + i + 3 * q, _mm_sub_ps(d02r, d13i));
        _mm_storeu_ps(outI + i + 3 * q, _mm_add_ps(d02i, d13r));
    }
    for (; i < q; ++i) {
        const float b0r = s0r[i], b0i = s0i[i];
        const float b1r = s1r[i] * w1r[i] - s1i[i] * w1i[i], b1i = s1r[i] * w1i[i] + s1i[i] * w1r[i];
        const float b2r = s2r[i] * w2r[i] - s2i[i] * w2i[i], b2i = s2r[i] * w2i[i] + s2i[i] * w2r[i];
        const float b3r = s3r[i] * w3r[i] - s3i[i] * w3i[i], b3i = s3r[i] * w3i[i] + s3i[i] * w3r[i];
        const float s02r = b0r + b2r, s02i = b0i + b2i, d02r = b0r - b2r, d02i = b0i - b2i;
        const float s13r = b1r + b3r, s13i = b1i + b3i, d13r = b1r - b3r, d13i = b1i - b3i;
        outR[i] = s02r + s13r;
        outI[i] = s02i + s13i;
        outR[i + 2 * q] = s02r - s13r;
        outI[i + 2 * q] = s02i - s13i;
        outR[i + q] = d02r + d13i;
        outI[i + q] = d02i - d13r;
        outR[i + 3 * q] = d02r - d13i;
        outI[i + 3 * q] = d02i + d13r;
    }
}

}  // namespace

// Transforms n values, read stride apart, into consecutive outputs. n must be a power of two, and
// input, output and work must be three separate areas, since output and work are both overwritten
// while the input is still being read.
void StretchFft::Pow2(const float* inR, const float* inI, size_t stride, float* outR, float* outI, float* workR,
                      float* workI, size_t n) {
    if (n == 1) {
        outR[0] = inR[0];
        outI[0] = inI[0];
        return;
    }
    if (n == 2) {
        const float ar = inR[0], ai = inI[0], br = inR[stride], bi = inI[stride];
        outR[0] = ar + br;
        outI[0] = ai + bi;
        outR[1] = ar - br;
        outI[1] = ai - bi;
        return;
    }
    if (n == 4) {
        const float a0r = inR[0], a0i = inI[0];
        const float a1r = inR[stride], a1i = inI[stride];
        const float a2r = inR[2 * stride], a2i = inI[2 * stride];
        const float a3r = inR[3 * stride], a3i = inI[3 * stride];
        const float s02r = a0r + a2r, s02i = a0i + a2i, d02r = a0r - a2r, d02i = a0i - a2i;
        const float s13r = a1r + a3r, s13i = a1i + a3i, d13r = a1r - a3r, d13i = a1i - a3i;
        outR[0] = s02r + s13r;
        outI[0] = s02i + s13i;
        outR[2] = s02r - s13r;
        outI[2] = s02i - s13i;
        // -i (a1 - a3) = (d13i, -d13r)
        outR[1] = d02r + d13i;
        outI[1] = d02i - d13r;
        outR[3] = d02r - d13i;
        outI[3] = d02i + d13r;
        return;
    }
    // Sub-sequence p starts at input p and steps by four times the stride. For n = 16 at stride 1,
    // the second reads inputs 1, 5, 9 and 13.
    const size_t q = n / 4;
    // The four interleaved sub-sequences into work, with out as their scratch.
    for (size_t p = 0; p < 4; ++p)
        Pow2(inR + p * stride, inI + p * stride, stride * 4, workR + p * q, workI + p * q, outR + p * q,
             outI + p * q, q);
    // The sub-results now lie one after another in work, so combining them into out overwrites
    // nothing that is still to be read.
    const size_t level = levelOffset_[Log2(n)];
    CombineRadix4(workR, workI, &levelR_[level], &levelI_[level], outR, outI, q);
}

// Carries out the steps laid down by SetSize. Input and output must not overlap. Through planR_,
// planI_ and the pow2 scratch the calls share state, so one object can run only one transform at a
// time.
void StretchFft::RunPlan(const float* inR, const float* inI, float* outR, float* outI) {
    const size_t inner = inner_, outer = outer_;
    for (const Step& step : steps_) {
        switch (step.kind) {
        case StepKind::Pow2Whole:
            Pow2(inR, inI, 1, outR, outI, pow2R_.data(), pow2I_.data(), inner);
            break;
        case StepKind::Permute:
            // Gathers every outer-th value into one block: with outer 3, block 1 receives the
            // inputs 1, 4, 7 and so on. The blocks can then be transformed with a stride of 1.
            for (size_t j = 0; j < outer; ++j)
                for (size_t i = 0; i < inner; ++i) {
                    planR_[j * inner + i] = inR[outer * i + j];
                    planI_[j * inner + i] = inI[outer * i + j];
                }
            break;
        case StepKind::Pow2Block:
            Pow2(&planR_[step.offset], &planI_[step.offset], 1, outR + step.offset, outI + step.offset,
                 pow2R_.data(), pow2I_.data(), inner);
            break;
        case StepKind::TwiddleBlocks:
            // Has to come after all blocks are transformed and before the odd stage, which
            // combines equal positions of the blocks and expects them already turned.
            for (size_t k = 0; k < (outer - 1) * inner; ++k) {
                float* r = outR + inner + k;
                float* im = outI + inner + k;
                // Both parts are read first, because each result needs the old value of the other.
                const float vr = *r, vi = *im;
                *r = vr * blockR_[k] - vi * blockI_[k];
                *im = vr * blockI_[k] + vi * blockR_[k];
            }
            break;
        case StepKind::Radix3: {
            // The cosine and the size of the sine of 120 degrees. The two outer legs share them
            // with opposite signs of the sine, so one sum and one difference are enough.
            const float c = -0.5f, s = float(std::sqrt(0.75));
            for (size_t i = 0; i < inner; ++i) {
                float* r0 = outR + i;
                float* i0 = outI + i;
                // The stage works in place: all three legs are copied before the first one is
                // written.
                const float a0r = r0[0], a0i = i0[0];
                const float a1r = r0[inner], a1i = i0[inner];
                const float a2r = r0[2 * inner], a2i = i0[2 * inner];
                const float sr = a1r + a2r, si = a1i + a2i, dr = a1r - a2r, di = a1i - a2i;
                const float mr = a0r + c * sr, mi = a0i + c * si;
                r0[0] = a0r + sr;
                i0[0] = a0i + si;
                // -i s d = (s di, -s dr)
                r0[inner] = mr + s * di;
                i0[inner] = mi - s * dr;
                r0[2 * inner] = mr - s * di;
                i0[2 * inner] = mi + s * dr;
            }
            break;
        }
        case StepKind::Radix5: {
            // Cosines and sines of 72 and 144 degrees, the first two fifths of a turn. The other
            // two fifths mirror them.
            const float c1 = 0.309017f, c2 = -0.809017f, s1 = 0.95105654f, s2 = 0.58778524f;
            for (size_t i = 0; i < inner; ++i) {
                float* r = outR + i;
                float* im = outI + i;
                const float a0r = r[0], a0i = im[0];
                // Legs 1 and 4, and likewise 2 and 3, turn by opposite angles. Their sum therefore
                // needs only cosines and their difference only sines.
                const float p1r = r[inner] + r[4 * inner], p1i = im[inner] + im[4 * inner];
                const float m1r = r[inner] - r[4 * inner], m1i = im[inner] - im[4 * inner];
                const float p2r = r[2 * inner] + r[3 * inner], p2i = im[2 * inner] + im[3 * inner];
                const float m2r = r[2 * inner] - r[3 * inner], m2i = im[2 * inner] - im[3 * inner];
                const float e1r = a0r + c1 * p1r + c2 * p2r, e1i = a0i + c1 * p1i + c2 * p2i;
                const float e2r = a0r + c2 * p1r + c1 * p2r, e2i = a0i + c2 * p1i + c1 * p2i;
                // o1 = s1 m1 + s2 m2, o2 = s2 m1 - s1 m2; X = e -/+ i o.
                const float o1r = s1 * m1r + s2 * m2r, o1i = s1 * m1i + s2 * m2i;
                const float o2r = s2 * m1r - s1 * m2r, o2i = s2 * m1i - s1 * m2i;
                // Everything read from the five legs is already held in the locals above, so
                // writing in place is harmless from here on.
                r[0] = a0r + p1r + p2r;
                im[0] = a0i + p1i + p2i;
                r[inner] = e1r + o1i;
                im[inner] = e1i - o1r;
                r[4 * inner] = e1r - o1i;
                im[4 * inner] = e1i + o1r;
                r[2 * inner] = e2r + o2i;
                im[2 * inner] = e2i - o2r;
                r[3 * inner] = e2r - o2i;
                im[3 * inner] = e2i + o2r;
            }
            break;
        }
        }
    }
}

// Packs even samples as real and odd samples as imaginary parts, shifts them by half a bin and
// runs the half-size transform. Each pair of bins j and m - 1 - j is then separated into the even
// and the odd samples' share. Nothing is scaled by the length.
void StretchFft::Forward(const float* time, std::complex<float>* spectrum) {
    const size_t m = complexSize_;
    if (m == 0) return;
    for (size_t j = 0; j < m; ++j) {
        const float zr = time[2 * j], zi = time[2 * j + 1];
        inR_[j] = zr * shiftR_[j] - zi * shiftI_[j];
        inI_[j] = zr * shiftI_[j] + zi * shiftR_[j];
    }
    RunPlan(inR_.data(), inI_.data(), outR_.data(), outI_.data());
    // With the half-bin shift, bin j mirrors to m - 1 - j, not to m - j. For m = 8, bin 0 goes
    // with bin 7 and bin 3 with bin 4, so there is no bin without a partner to treat apart.
    for (size_t j = 0; j < m / 2; ++j) {
        const size_t k = m - 1 - j;
        const float ar = outR_[j], ai = outI_[j], br = outR_[k], bi = -outI_[k];  // b = conj Z[M-1-j]
        // The half sum is the spectrum of the even samples, and the half difference is i times
        // that of the odd ones.
        const float sr = 0.5f * (ar + br), si = 0.5f * (ai + bi);
        const float hr = 0.5f * (ar - br), hi = 0.5f * (ai - bi);
        // Turning by the half table removes that i and delays the odd samples by one sample, their
        // true place in time.
        const float dr = hr * halfR_[j] - hi * halfI_[j], di = hr * halfI_[j] + hi * halfR_[j];
        spectrum[j] = {sr + dr, si + di};
        // The partner bin uses the same two shares with the opposite sign, conjugated, so both
        // bins come from one multiplication.
        spectrum[k] = {sr - dr, -(si - di)};
    }
}

// Undoes Forward's stages in reverse order: it joins the bin pairs, transforms back and takes out
// the half-bin shift. The result is not normalised: a spectrum from Forward comes back multiplied
// by the real size.
void StretchFft::Inverse(const std::complex<float>* spectrum, float* time) {
    const size_t m = complexSize_;
    if (m == 0) return;
    for (size_t j = 0; j < m / 2; ++j) {
        const size_t k = m - 1 - j;
        const float ar = spectrum[j].real(), ai = spectrum[j].imag();
        const float br = spectrum[k].real(), bi = -spectrum[k].imag();
        // Forward's halves are left out here, which accounts for a factor of 2 in the total gain;
        // the unscaled transform adds the factor m.
        const float sr = ar + br, si = ai + bi;
        const float hr = ar - br, hi = ai - bi;
        // times conj(t)
        const float dr = hr * halfR_[j] + hi * halfI_[j], di = hi * halfR_[j] - hr * halfI_[j];
        inR_[j] = sr + dr;
        inI_[j] = si + di;
        inR_[k] = sr - dr;
        inI_[k] = -(si - di);
    }
    // The inverse complex transform is the forward one with real and
    // imaginary parts exchanged on both sides.
    RunPlan(inI_.data(), inR_.data(), outI_.data(), outR_.data());
    for (size_t j = 0; j < m; ++j) {
        // The plan was given the output buffers exchanged as well, so outR_ holds the real part
        // again.
        const float zr = outR_[j], zi = outI_[j];
        // Multiplies by the conjugate of the shift; the real part is then the even sample and the
        // imaginary part the odd one.
        time[2 * j] = zr * shiftR_[j] + zi * shiftI_[j];
        time[2 * j + 1] = zi * shiftR_[j] - zr * shiftI_[j];
    }
}
