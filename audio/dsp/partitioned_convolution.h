#pragma once
// Uniformly partitioned convolution in the frequency domain: blocks of 1024
// frames, transforms of 2048 points, a frequency-domain delay line of one
// spectrum per partition of the response. The wet signal is the linear
// convolution of the input with the response, one block (1024 frames) late;
// the dry part is not delayed.
//
// Both channels go through one complex transform (left as the real part,
// right as the imaginary part), and only bins 0..1024 of each spectrum are
// kept: the other half of a real signal's spectrum is their mirror.
//
// Threads: kernels and states are built on the UI thread (they allocate);
// ConvolutionState::Process runs on the mixing thread and neither allocates
// nor locks. No Win32.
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
