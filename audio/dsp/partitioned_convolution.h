#pragma once
// The convolution reverb's engine. The response is cut into partitions of
// 1024 frames, each multiplied in the frequency domain (2048-point
// transforms) against a delay line of past input spectra. The price is one
// block of latency on the wet signal; the dry signal is not delayed.
//
// A long response (a real room's, of a second or more) keeps 1024-frame
// partitions only for its first 7168 frames and takes the rest in
// partitions of 8192 frames (16384-point transforms), run once every eight
// blocks. The output is the same convolution, one block late: an 8192-frame
// block of input is complete just when its first product with the partition
// at 7168 is due. What changes is the cost: for a 2 s response, a tenth of
// the spectra pass through the caches each second, and playing takes about
// a third less time.
//
// A stereo pair costs one complex transform, left in the real part and right
// in the imaginary part, and only bins 0..N are stored, as the rest of a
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
// Partitions of the long part of a long response, and where that part starts.
inline constexpr int kConvolutionTailBlock = 8192;
inline constexpr size_t kConvolutionTailStart = kConvolutionTailBlock - kConvolutionBlock;
// Responses up to this many frames stay in 1024-frame partitions: below it
// the long part's transforms cost more than the products they save.
inline constexpr size_t kConvolutionTailFrom = kConvolutionTailStart + 4 * kConvolutionTailBlock;

// One size of partition: its spectra (or delay line) and their layout.
struct ConvolutionLevel {
    int block = 0;        // frames per partition; the transforms are twice as long
    int partitions = 0;
    int plane = 0;        // floats per real or imaginary plane: bins 0..block, padded to a multiple of 8
    // Per partition: left real, left imaginary, right real, right imaginary,
    // `plane` floats each.
    std::vector<float> spectra;
    size_t PartitionFloats() const { return 4 * static_cast<size_t>(plane); }
    const float* Partition(int p) const { return spectra.data() + static_cast<size_t>(p) * PartitionFloats(); }
    float* Partition(int p) { return spectra.data() + static_cast<size_t>(p) * PartitionFloats(); }
};

// The transformed response. Immutable once built.
struct ConvolutionKernel {
    int partitions = 0;      // of 1024 frames: ceil(frames / 1024), as the response is counted
    ConvolutionLevel head;   // frames 0 .. 7167 of a long response, all of a short one
    ConvolutionLevel tail;   // the rest of a long response; no partitions otherwise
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
    // The running part of one level of the kernel.
    struct LevelState {
        ConvolutionLevel delay;              // past input spectra, in the kernel level's layout
        std::vector<float> overlapLeft, overlapRight;   // 2 x block each: wet now, then the carried tail
        std::vector<float> accumulator;      // one partition's floats
        int delayIndex = 0;
    };

    ConvolutionState() = default;
    // Convolves the `block` input frames from `first` with one level.
    void RunLevel(const ConvolutionLevel& kernel, LevelState& state, int first);

    std::unique_ptr<ConvolutionKernel> kernel_;
    LevelState head_, tail_;
    std::vector<float> inputLeft_, inputRight_;   // one block of the longest level
    std::vector<float> work_;            // complex values for the longest transform
    int fill_ = 0;                       // frames of the current (longest) block
};
