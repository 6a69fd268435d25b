#pragma once
// The stretch engine's real transform: N real samples (N even) to N/2
// complex bins and back. The bins sit half a bin off the usual grid (bin k
// at (k + 0.5) / N cycles per sample), which leaves no DC or Nyquist bin
// needing cases of their own. It runs as one split-complex FFT of N/2
// points sized 2^k times 1, 3 or 5, so block lengths need not be powers of
// two. Single precision; no direction scales, a round trip multiplies by N.
// Only SetSize allocates.
#include <complex>
#include <cstddef>
#include <vector>

class StretchFft {
public:
    // Builds the plan and tables for real size N (even; N/2 = 2^k * {1,3,5}
    // with k >= 1). 0 gives an empty plan.
    void SetSize(size_t realSize);
    size_t Size() const { return realSize_; }

    // spectrum[k] = sum over n of time[n] * e^(-2 pi i (k + 0.5) n / N).
    void Forward(const float* time, std::complex<float>* spectrum);
    // time[n] = sum over k of 2 Re(spectrum[k] * e^(+2 pi i (k + 0.5) n / N)).
    void Inverse(const std::complex<float>* spectrum, float* time);

    // Steps of the complex plan (pre- and post-processing come on top).
    size_t PlanSteps() const { return steps_.size(); }

private:
    enum class StepKind { Pow2Whole, Permute, Pow2Block, TwiddleBlocks, Radix3, Radix5 };
    struct Step {
        StepKind kind;
        size_t offset;
    };

    // Complex forward DFT of size M over split arrays (in -> out); the
    // inverse runs it with real and imaginary parts swapped.
    void RunPlan(const float* inR, const float* inI, float* outR, float* outI);
    // out[k] = sum over m < n of in[m * stride] * W_n^(m k), out contiguous;
    // work is scratch of n values. twiddleStride = inner / n.
    void Pow2(const float* inR, const float* inI, size_t stride, float* outR, float* outI, float* workR,
              float* workI, size_t n);

    size_t realSize_ = 0;
    size_t complexSize_ = 0;  // M = N / 2
    size_t inner_ = 0;        // largest power of two dividing M
    size_t outer_ = 1;        // the odd rest: 1, 3 or 5
    std::vector<Step> steps_;

    // W(k) = e^(-2 pi i k / inner), k < 3 inner / 4, and per radix-4 level
    // of size n the three twiddles W(p i inner / n), i < n / 4, laid out
    // contiguously so the passes read them in order.
    std::vector<float> innerR_, innerI_;
    std::vector<size_t> levelOffset_;  // indexed by log2(n)
    std::vector<float> levelR_, levelI_;
    // W_M^(i j) at (j - 1) * inner + i.
    std::vector<float> blockR_, blockI_;
    // Real pre/post processing: t_j = e^(i((j + 0.5)(-2 pi / N) - pi / 2)),
    // j <= N / 4, and e^(-2 pi i j / N), j < M.
    std::vector<float> halfR_, halfI_;
    std::vector<float> shiftR_, shiftI_;

    // Split buffers: plan work (M), power-of-two scratch (inner), and the
    // real transform's complex input and output (M each).
    std::vector<float> planR_, planI_;
    std::vector<float> pow2R_, pow2I_;
    std::vector<float> inR_, inI_, outR_, outI_;
};
