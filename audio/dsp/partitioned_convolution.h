#pragma once
// The convolution reverb's engine. The response is cut into partitions of
// 1024 frames, each multiplied in the frequency domain (2048-point
// transforms) against a delay line of past input spectra: the work per
// block stays the same however long the response is. The price is one block
// of latency on the wet signal; the dry signal is not delayed.
//
// A stereo pair costs one complex transform, left in the real part and right
// in the imaginary part, and only bins 0..1024 are stored, as the rest of a
// real signal's spectrum mirrors them.
//
// Kernels and states allocate, so the UI thread builds them;
// ConvolutionState::Process runs on the mixing thread without allocating or
// locking. No Win32.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kConvolutionBlock = 1024;
inline constexpr int kConvolutionFftSize = 2048;
// Bins 0..1024, padded to a multiple of 4 for the vector loops.
inline constexpr int kConvolutionBins = 1025;
inline constexpr int kConvolutionBinsPadded = 1028;

// The transformed response. Immutable once built.
struct ConvolutionKernel {
    int partitions = 0;
    // Per partition: left real, left imaginary, right real, right imaginary,
    // kConvolutionBinsPadded floats each.
    std::vector<float> spectra;
    const float* Partition(int p) const { return spectra.data() + static_cast<size_t>(p) * 4 * kConvolutionBinsPadded; }
};

// Partitions of a response of `frames` frames: ceil(frames / 1024).
size_t ConvolutionPartitions(size_t frames);
// Bytes a kernel and its running state take for a response of `frames` frames.
size_t ConvolutionMemoryBytes(size_t frames);

// Transforms a response given as separate left and right arrays of `frames`
// frames (padded with zeros to whole partitions). Null when the memory
// cannot be had. UI thread.
std::unique_ptr<ConvolutionKernel> BuildConvolutionKernel(const float* left, const float* right, size_t frames);

// The running state for one kernel, which it owns.
class ConvolutionState {
public:
    // Null when the memory cannot be had.
    static std::unique_ptr<ConvolutionState> Create(std::unique_ptr<ConvolutionKernel> kernel);

    const ConvolutionKernel& Kernel() const { return *kernel_; }
    // Starts a new block and a new delay-line cycle; the delay lines and the
    // tail still sounding are kept, so a reverb tail continues.
    void Restart();
    // Processes interleaved stereo frames in place. mixPercent 0..100 is the
    // wet share, gainDb the wet gain.
    void Process(float* samples, int frames, float mixPercent, float gainDb);

private:
    ConvolutionState() = default;
    void RunBlock();

    std::unique_ptr<ConvolutionKernel> kernel_;
    std::vector<float> delay_;           // partitions x 4 x kConvolutionBinsPadded
    std::vector<float> inputLeft_, inputRight_;
    std::vector<float> overlapLeft_, overlapRight_;  // 2048 each
    std::vector<float> accumulator_;     // 4 x kConvolutionBinsPadded
    std::vector<float> work_;            // 2048 complex values
    int fill_ = 0;
    int delayIndex_ = 0;
};
