#include "audio/dsp/partitioned_convolution.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <new>

#include "audio/dsp/fft.h"

namespace {

constexpr int kPlane = kConvolutionBinsPadded;  // floats per real or imaginary plane
constexpr int kPartitionFloats = 4 * kPlane;

// X is the transform of l + i r for two real signals l and r; writes bins
// 0..1024 of the transforms of l and r, each as a real and an imaginary plane.
void SplitTwoRealSpectra(const Complex32* x, float* out) {
    float* lRe = out;
    float* lIm = out + kPlane;
    float* rRe = out + 2 * kPlane;
    float* rIm = out + 3 * kPlane;
    const int n = kConvolutionFftSize;
    for (int k = 0; k < kConvolutionBins; ++k) {
        const Complex32 a = x[k];
        const Complex32 b = x[(n - k) & (n - 1)];
        lRe[k] = (a.re + b.re) * 0.5f;
        lIm[k] = (a.im - b.im) * 0.5f;
        rRe[k] = (a.im + b.im) * 0.5f;
        rIm[k] = (b.re - a.re) * 0.5f;
    }
    for (int k = kConvolutionBins; k < kPlane; ++k) lRe[k] = lIm[k] = rRe[k] = rIm[k] = 0.0f;
}

// acc += d * h for the two channels' bins of one partition (complex
// products, planes as in ConvolutionKernel). This loop is the cost of the
// whole engine, so it takes AVX2 with FMA where the processor has them.
void MultiplyAccumulateSse(const float* d, const float* h, float* acc) {
    for (int channel = 0; channel < 2; ++channel) {
        const float* dRe = d + 2 * channel * kPlane;
        const float* dIm = dRe + kPlane;
        const float* hRe = h + 2 * channel * kPlane;
        const float* hIm = hRe + kPlane;
        float* aRe = acc + 2 * channel * kPlane;
        float* aIm = aRe + kPlane;
        for (int k = 0; k < kPlane; k += 4) {
            const __m128 xr = _mm_loadu_ps(dRe + k), xi = _mm_loadu_ps(dIm + k);
            const __m128 yr = _mm_loadu_ps(hRe + k), yi = _mm_loadu_ps(hIm + k);
            _mm_storeu_ps(aRe + k, _mm_add_ps(_mm_loadu_ps(aRe + k), _mm_sub_ps(_mm_mul_ps(xr, yr), _mm_mul_ps(xi, yi))));
            _mm_storeu_ps(aIm + k, _mm_add_ps(_mm_loadu_ps(aIm + k), _mm_add_ps(_mm_mul_ps(xr, yi), _mm_mul_ps(xi, yr))));
        }
    }
}

__attribute__((target("avx2,fma"))) void MultiplyAccumulateAvx2(const float* d, const float* h, float* acc) {
    for (int channel = 0; channel < 2; ++channel) {
        const float* dRe = d + 2 * channel * kPlane;
        const float* dIm = dRe + kPlane;
        const float* hRe = h + 2 * channel * kPlane;
        const float* hIm = hRe + kPlane;
        float* aRe = acc + 2 * channel * kPlane;
        float* aIm = aRe + kPlane;
        int k = 0;
        for (; k + 8 <= kPlane; k += 8) {
            const __m256 xr = _mm256_loadu_ps(dRe + k), xi = _mm256_loadu_ps(dIm + k);
            const __m256 yr = _mm256_loadu_ps(hRe + k), yi = _mm256_loadu_ps(hIm + k);
            __m256 re = _mm256_fmadd_ps(xr, yr, _mm256_loadu_ps(aRe + k));
            __m256 im = _mm256_fmadd_ps(xr, yi, _mm256_loadu_ps(aIm + k));
            _mm256_storeu_ps(aRe + k, _mm256_fnmadd_ps(xi, yi, re));
            _mm256_storeu_ps(aIm + k, _mm256_fmadd_ps(xi, yr, im));
        }
        for (; k < kPlane; ++k) {
            aRe[k] += dRe[k] * hRe[k] - dIm[k] * hIm[k];
            aIm[k] += dRe[k] * hIm[k] + dIm[k] * hRe[k];
        }
    }
}

using MultiplyAccumulateFn = void (*)(const float*, const float*, float*);

MultiplyAccumulateFn ChooseMultiplyAccumulate() {
    __builtin_cpu_init();
    return (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) ? MultiplyAccumulateAvx2
                                                                             : MultiplyAccumulateSse;
}

// Chosen once, when the program starts (before any mixing thread runs).
const MultiplyAccumulateFn MultiplyAccumulate = ChooseMultiplyAccumulate();

// Bytes that cannot be had are reported as null, never thrown.
template <typename T>
bool TryAssign(std::vector<T>& v, size_t count) {
    try {
        v.assign(count, T{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

}  // namespace

size_t ConvolutionPartitions(size_t frames) { return (frames + kConvolutionBlock - 1) / kConvolutionBlock; }

size_t ConvolutionMemoryBytes(size_t frames) {
    // Kernel and delay line, plus the fixed buffers of a state.
    return 2 * ConvolutionPartitions(frames) * kPartitionFloats * sizeof(float) +
           (2 * kConvolutionFftSize + 2 * kConvolutionBlock + 2 * kConvolutionFftSize + kPartitionFloats) * sizeof(float);
}

std::unique_ptr<ConvolutionKernel> BuildConvolutionKernel(const float* left, const float* right, size_t frames) {
    std::unique_ptr<ConvolutionKernel> kernel(new (std::nothrow) ConvolutionKernel());
    if (!kernel) return nullptr;
    const size_t partitions = ConvolutionPartitions(frames);
    if (partitions > static_cast<size_t>(1) << 30) return nullptr;
    if (!TryAssign(kernel->spectra, partitions * kPartitionFloats)) return nullptr;
    kernel->partitions = static_cast<int>(partitions);
    Complex32 work[kConvolutionFftSize];
    for (size_t p = 0; p < partitions; ++p) {
        const size_t first = p * kConvolutionBlock;
        for (int i = 0; i < kConvolutionFftSize; ++i) {
            const size_t frame = first + static_cast<size_t>(i);
            const bool inside = i < kConvolutionBlock && frame < frames;
            work[i] = {inside ? left[frame] : 0.0f, inside ? right[frame] : 0.0f};
        }
        Fft(work, kConvolutionFftSize, false);
        SplitTwoRealSpectra(work, kernel->spectra.data() + p * kPartitionFloats);
    }
    return kernel;
}

std::unique_ptr<ConvolutionState> ConvolutionState::Create(std::unique_ptr<ConvolutionKernel> kernel) {
    if (!kernel) return nullptr;
    std::unique_ptr<ConvolutionState> state(new (std::nothrow) ConvolutionState());
    if (!state) return nullptr;
    const size_t partitions = static_cast<size_t>(kernel->partitions);
    if (!TryAssign(state->delay_, partitions * kPartitionFloats) ||
        !TryAssign(state->inputLeft_, kConvolutionBlock) || !TryAssign(state->inputRight_, kConvolutionBlock) ||
        !TryAssign(state->overlapLeft_, kConvolutionFftSize) || !TryAssign(state->overlapRight_, kConvolutionFftSize) ||
        !TryAssign(state->accumulator_, kPartitionFloats) || !TryAssign(state->work_, 2 * kConvolutionFftSize))
        return nullptr;
    state->kernel_ = std::move(kernel);
    return state;
}

void ConvolutionState::Restart() {
    fill_ = 0;
    delayIndex_ = 0;
}

void ConvolutionState::RunBlock() {
    const int partitions = kernel_->partitions;
    Complex32* work = reinterpret_cast<Complex32*>(work_.data());
    for (int i = 0; i < kConvolutionBlock; ++i) work[i] = {inputLeft_[i], inputRight_[i]};
    for (int i = kConvolutionBlock; i < kConvolutionFftSize; ++i) work[i] = {0.0f, 0.0f};
    Fft(work, kConvolutionFftSize, false);
    SplitTwoRealSpectra(work, delay_.data() + static_cast<size_t>(delayIndex_) * kPartitionFloats);

    // Left only with the left response, right only with the right one.
    float* acc = accumulator_.data();
    std::memset(acc, 0, sizeof(float) * kPartitionFloats);
    for (int j = 0; j < partitions; ++j) {
        int slot = delayIndex_ - j;
        if (slot < 0) slot += partitions;
        MultiplyAccumulate(delay_.data() + static_cast<size_t>(slot) * kPartitionFloats, kernel_->Partition(j), acc);
    }

    // Back to one complex spectrum whose inverse is left + i right.
    const float* lRe = acc;
    const float* lIm = acc + kPlane;
    const float* rRe = acc + 2 * kPlane;
    const float* rIm = acc + 3 * kPlane;
    const int n = kConvolutionFftSize;
    for (int k = 0; k < kConvolutionBins; ++k) work[k] = {lRe[k] - rIm[k], lIm[k] + rRe[k]};
    for (int k = kConvolutionBins; k < n; ++k) {
        const int m = n - k;
        work[k] = {lRe[m] + rIm[m], rRe[m] - lIm[m]};
    }
    Fft(work, n, true);
    for (int k = 0; k < kConvolutionBlock; ++k) {
        overlapLeft_[k] = overlapLeft_[kConvolutionBlock + k] + work[k].re;
        overlapRight_[k] = overlapRight_[kConvolutionBlock + k] + work[k].im;
    }
    for (int k = 0; k < kConvolutionBlock; ++k) {
        overlapLeft_[kConvolutionBlock + k] = work[kConvolutionBlock + k].re;
        overlapRight_[kConvolutionBlock + k] = work[kConvolutionBlock + k].im;
    }
    if (++delayIndex_ >= partitions) delayIndex_ = 0;
    fill_ = 0;
}

void ConvolutionState::Process(float* samples, int frames, float mixPercent, float gainDb) {
    if (kernel_->partitions <= 0) return;
    const float wet = mixPercent / 100.0f;
    const float dry = 1.0f - wet;
    const float gain = std::pow(10.0f, gainDb / 20.0f);
    for (int f = 0; f < frames; ++f) {
        const float l = samples[2 * f], r = samples[2 * f + 1];
        inputLeft_[fill_] = l;
        inputRight_[fill_] = r;
        samples[2 * f] = gain * overlapLeft_[fill_] * wet + l * dry;
        samples[2 * f + 1] = gain * overlapRight_[fill_] * wet + r * dry;
        if (++fill_ >= kConvolutionBlock) RunBlock();
    }
}
