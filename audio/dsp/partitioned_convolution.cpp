#include "audio/dsp/partitioned_convolution.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <new>

#include "audio/dsp/fft.h"

namespace {

constexpr int PlaneFor(int block) { return (block + 1 + 7) / 8 * 8; }

// X is the transform of l + i r for two real signals l and r, of n = 2 x
// block points; writes bins 0..block of the transforms of l and r, each as a
// real and an imaginary plane of `plane` floats (the padding zeroed).
void SplitTwoRealSpectra(const Complex32* x, int block, int plane, float* out) {
    float* lRe = out;
    float* lIm = out + plane;
    float* rRe = out + 2 * plane;
    float* rIm = out + 3 * plane;
    const int n = 2 * block;
    for (int k = 0; k <= block; ++k) {
        const Complex32 a = x[k];
        const Complex32 b = x[(n - k) & (n - 1)];
        lRe[k] = (a.re + b.re) * 0.5f;
        lIm[k] = (a.im - b.im) * 0.5f;
        rRe[k] = (a.im + b.im) * 0.5f;
        rIm[k] = (b.re - a.re) * 0.5f;
    }
    for (int k = block + 1; k < plane; ++k) lRe[k] = lIm[k] = rRe[k] = rIm[k] = 0.0f;
}

// acc += d * h over one channel's bins of one partition (complex products):
// each pointer is a real plane, its imaginary plane `plane` floats on, and
// `plane` is a multiple of 8. This loop is the cost of the whole engine, so
// it takes AVX2 with FMA where the processor has them.
void MultiplyAccumulateSse(const float* d, const float* h, float* acc, int plane) {
    for (int k = 0; k < plane; k += 4) {
        const __m128 xr = _mm_loadu_ps(d + k), xi = _mm_loadu_ps(d + plane + k);
        const __m128 yr = _mm_loadu_ps(h + k), yi = _mm_loadu_ps(h + plane + k);
        _mm_storeu_ps(acc + k, _mm_add_ps(_mm_loadu_ps(acc + k), _mm_sub_ps(_mm_mul_ps(xr, yr), _mm_mul_ps(xi, yi))));
        _mm_storeu_ps(acc + plane + k,
                      _mm_add_ps(_mm_loadu_ps(acc + plane + k), _mm_add_ps(_mm_mul_ps(xr, yi), _mm_mul_ps(xi, yr))));
    }
}

__attribute__((target("avx2,fma"))) void MultiplyAccumulateAvx2(const float* d, const float* h, float* acc,
                                                                 int plane) {
    for (int k = 0; k < plane; k += 8) {
        const __m256 xr = _mm256_loadu_ps(d + k), xi = _mm256_loadu_ps(d + plane + k);
        const __m256 yr = _mm256_loadu_ps(h + k), yi = _mm256_loadu_ps(h + plane + k);
        const __m256 re = _mm256_fmadd_ps(xr, yr, _mm256_loadu_ps(acc + k));
        const __m256 im = _mm256_fmadd_ps(xr, yi, _mm256_loadu_ps(acc + plane + k));
        _mm256_storeu_ps(acc + k, _mm256_fnmadd_ps(xi, yi, re));
        _mm256_storeu_ps(acc + plane + k, _mm256_fmadd_ps(xi, yr, im));
    }
}

using MultiplyAccumulateFn = void (*)(const float*, const float*, float*, int);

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

// How a response of `frames` frames is cut: partitions of each level.
struct Layout {
    size_t head = 0, tail = 0;
};

Layout LayoutFor(size_t frames) {
    Layout layout;
    if (frames <= kConvolutionTailFrom) {
        layout.head = ConvolutionPartitions(frames);
    } else {
        layout.head = kConvolutionTailStart / kConvolutionBlock;
        layout.tail = (frames - kConvolutionTailStart + kConvolutionTailBlock - 1) / kConvolutionTailBlock;
    }
    return layout;
}

bool SizeLevel(ConvolutionLevel& level, int block, size_t partitions) {
    level.block = block;
    level.plane = PlaneFor(block);
    level.partitions = static_cast<int>(partitions);
    return TryAssign(level.spectra, partitions * level.PartitionFloats());
}

// Partition p of a level covers the response from `start` + p x block.
void TransformLevel(ConvolutionLevel& level, const float* left, const float* right, size_t frames, size_t start,
                    std::vector<Complex32>& work) {
    const int block = level.block, n = 2 * block;
    for (int p = 0; p < level.partitions; ++p) {
        const size_t first = start + static_cast<size_t>(p) * block;
        for (int i = 0; i < n; ++i) {
            const size_t frame = first + static_cast<size_t>(i);
            const bool inside = i < block && frame < frames;
            work[i] = {inside ? left[frame] : 0.0f, inside ? right[frame] : 0.0f};
        }
        Fft(work.data(), n, false);
        SplitTwoRealSpectra(work.data(), block, level.plane, level.Partition(p));
    }
}

size_t LevelFloats(int block, size_t partitions) { return partitions * 4 * static_cast<size_t>(PlaneFor(block)); }

}  // namespace

size_t ConvolutionPartitions(size_t frames) { return (frames + kConvolutionBlock - 1) / kConvolutionBlock; }

size_t ConvolutionMemoryBytes(size_t frames) {
    const Layout layout = LayoutFor(frames);
    const int longest = layout.tail ? kConvolutionTailBlock : kConvolutionBlock;
    // Kernel and delay line of each level, the overlaps and accumulators,
    // and the input block and transform work of the longest level.
    size_t floats = 2 * (LevelFloats(kConvolutionBlock, layout.head) + LevelFloats(kConvolutionTailBlock, layout.tail));
    floats += 4 * kConvolutionBlock + 4 * static_cast<size_t>(PlaneFor(kConvolutionBlock));
    if (layout.tail) floats += 4 * kConvolutionTailBlock + 4 * static_cast<size_t>(PlaneFor(kConvolutionTailBlock));
    floats += 2 * static_cast<size_t>(longest) + 4 * static_cast<size_t>(longest);
    return floats * sizeof(float);
}

std::unique_ptr<ConvolutionKernel> BuildConvolutionKernel(const float* left, const float* right, size_t frames) {
    std::unique_ptr<ConvolutionKernel> kernel(new (std::nothrow) ConvolutionKernel());
    if (!kernel) return nullptr;
    const size_t partitions = ConvolutionPartitions(frames);
    if (partitions > static_cast<size_t>(1) << 30) return nullptr;
    const Layout layout = LayoutFor(frames);
    kernel->partitions = static_cast<int>(partitions);
    std::vector<Complex32> work;
    if (!SizeLevel(kernel->head, kConvolutionBlock, layout.head) ||
        !SizeLevel(kernel->tail, kConvolutionTailBlock, layout.tail) ||
        !TryAssign(work, 2 * static_cast<size_t>(layout.tail ? kConvolutionTailBlock : kConvolutionBlock)))
        return nullptr;
    TransformLevel(kernel->head, left, right, frames, 0, work);
    TransformLevel(kernel->tail, left, right, frames, kConvolutionTailStart, work);
    return kernel;
}

std::unique_ptr<ConvolutionState> ConvolutionState::Create(std::unique_ptr<ConvolutionKernel> kernel) {
    if (!kernel) return nullptr;
    std::unique_ptr<ConvolutionState> state(new (std::nothrow) ConvolutionState());
    if (!state) return nullptr;
    const ConvolutionLevel* levels[] = {&kernel->head, &kernel->tail};
    LevelState* states[] = {&state->head_, &state->tail_};
    for (int i = 0; i < 2; ++i) {
        const ConvolutionLevel& level = *levels[i];
        LevelState& s = *states[i];
        if (level.partitions == 0) continue;
        if (!SizeLevel(s.delay, level.block, static_cast<size_t>(level.partitions)) ||
            !TryAssign(s.overlapLeft, 2 * static_cast<size_t>(level.block)) ||
            !TryAssign(s.overlapRight, 2 * static_cast<size_t>(level.block)) ||
            !TryAssign(s.accumulator, level.PartitionFloats()))
            return nullptr;
    }
    const size_t longest = kernel->tail.partitions ? kConvolutionTailBlock : kConvolutionBlock;
    if (!TryAssign(state->inputLeft_, longest) || !TryAssign(state->inputRight_, longest) ||
        !TryAssign(state->work_, 4 * longest))
        return nullptr;
    state->kernel_ = std::move(kernel);
    return state;
}

// The head starts a new block and delay cycle. The long partitions' block
// runs on where the head's began: it keeps the input it has, and at most
// what the head repeats is heard again.
void ConvolutionState::Restart() {
    fill_ -= fill_ % kConvolutionBlock;
    head_.delayIndex = 0;
}

void ConvolutionState::RunLevel(const ConvolutionLevel& kernel, LevelState& state, int first) {
    const int block = kernel.block, n = 2 * block, plane = kernel.plane, partitions = kernel.partitions;
    Complex32* work = reinterpret_cast<Complex32*>(work_.data());
    for (int i = 0; i < block; ++i) work[i] = {inputLeft_[first + i], inputRight_[first + i]};
    for (int i = block; i < n; ++i) work[i] = {0.0f, 0.0f};
    Fft(work, n, false);
    SplitTwoRealSpectra(work, block, plane, state.delay.Partition(state.delayIndex));

    // Left only with the left response, right only with the right one.
    float* acc = state.accumulator.data();
    std::memset(acc, 0, sizeof(float) * kernel.PartitionFloats());
    for (int j = 0; j < partitions; ++j) {
        int slot = state.delayIndex - j;
        if (slot < 0) slot += partitions;
        const float* d = state.delay.Partition(slot);
        const float* h = kernel.Partition(j);
        for (int channel = 0; channel < 2; ++channel)
            MultiplyAccumulate(d + 2 * channel * plane, h + 2 * channel * plane, acc + 2 * channel * plane, plane);
    }

    // Back to one complex spectrum whose inverse is left + i right.
    const float* lRe = acc;
    const float* lIm = acc + plane;
    const float* rRe = acc + 2 * plane;
    const float* rIm = acc + 3 * plane;
    for (int k = 0; k <= block; ++k) work[k] = {lRe[k] - rIm[k], lIm[k] + rRe[k]};
    for (int k = block + 1; k < n; ++k) {
        const int m = n - k;
        work[k] = {lRe[m] + rIm[m], rRe[m] - lIm[m]};
    }
    Fft(work, n, true);
    float* oL = state.overlapLeft.data();
    float* oR = state.overlapRight.data();
    for (int k = 0; k < block; ++k) {
        oL[k] = oL[block + k] + work[k].re;
        oR[k] = oR[block + k] + work[k].im;
    }
    for (int k = 0; k < block; ++k) {
        oL[block + k] = work[block + k].re;
        oR[block + k] = work[block + k].im;
    }
    if (++state.delayIndex >= partitions) state.delayIndex = 0;
}

void ConvolutionState::Process(float* samples, int frames, float mixPercent, float gainDb) {
    if (kernel_->partitions <= 0) return;
    const float wet = mixPercent / 100.0f;
    const float dry = 1.0f - wet;
    const float gain = std::pow(10.0f, gainDb / 20.0f);
    const bool hasTail = kernel_->tail.partitions > 0;
    const int longest = hasTail ? kConvolutionTailBlock : kConvolutionBlock;
    const float* headLeft = head_.overlapLeft.data();
    const float* headRight = head_.overlapRight.data();
    for (int f = 0; f < frames; ++f) {
        const float l = samples[2 * f], r = samples[2 * f + 1];
        inputLeft_[fill_] = l;
        inputRight_[fill_] = r;
        // The head's block is the last 1024 frames of the tail's.
        const int h = fill_ & (kConvolutionBlock - 1);
        float wetLeft = headLeft[h], wetRight = headRight[h];
        if (hasTail) {
            wetLeft += tail_.overlapLeft[fill_];
            wetRight += tail_.overlapRight[fill_];
        }
        samples[2 * f] = gain * wetLeft * wet + l * dry;
        samples[2 * f + 1] = gain * wetRight * wet + r * dry;
        ++fill_;
        if ((fill_ & (kConvolutionBlock - 1)) == 0) RunLevel(kernel_->head, head_, fill_ - kConvolutionBlock);
        if (fill_ == longest) {
            if (hasTail) RunLevel(kernel_->tail, tail_, 0);
            fill_ = 0;
        }
    }
}
