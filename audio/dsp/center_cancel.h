#pragma once
// Centre cancel: removes what the two channels of a stereo signal share
// (where a lead voice usually sits) by a short-time Fourier analysis, or, for
// negative amounts, narrows the image towards mono in the time domain.
//
// Frames of N = 4096 samples with a hop of N / 4, a symmetric Hann window for
// analysis and synthesis; each bin's mid part is attenuated by how much of
// the bin is mid and how well the two phases agree. The processed output is
// the input delayed by N - 1 frames (the first N - 1 output frames are zeros
// after a fresh start).
//
// Threads: Configure allocates and runs on the UI thread before the DSP is
// attached; everything else runs on the mixing thread and neither allocates
// nor locks. No Win32.
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/dsp/fft.h"

class CenterCancelProcessor {
public:
    static constexpr int kDefaultFrameSize = 4096;

    // Sizes every buffer for frames of frameSize samples (a power of two, at
    // least 8), clears the state and marks the processor prepared. False only
    // when the memory cannot be had (then it stays as it was). UI thread.
    bool Configure(int sampleRate, int frameSize);
    bool IsPrepared() const { return prepared_.load(std::memory_order_acquire); }
    int SampleRate() const { return sampleRate_; }
    int FrameSize() const { return frameSize_; }

    // Strength -1..1: above 0 removes the centre, below 0 narrows the image.
    void SetAmount(float amount) { amount_ = amount; }
    float Amount() const { return amount_; }

    // Reads `frames` interleaved stereo frames and writes exactly as many to
    // `output` (a separate buffer). Not prepared, or amount 0: a plain copy.
    void Process(const float* input, int frames, float* output);
    // The same on 16-bit samples: x / 32768 in, clamped to -1..1, times 32767
    // and truncated out.
    void Process16(const std::int16_t* input, int frames, std::int16_t* output);
    // In place, through a buffer of the processor's own (for the DSP callback).
    void ProcessInPlace(float* samples, int frames);
    void ProcessInPlace16(std::int16_t* samples, int frames);

private:
    void CenterCancelFrame();
    void EmitFrame(float& left, float& right);

    std::atomic<bool> prepared_{false};
    int sampleRate_ = 44100;
    int frameSize_ = kDefaultFrameSize;
    int hop_ = kDefaultFrameSize / 4;
    float amount_ = 0.0f;
    std::vector<float> inputLeft_, inputRight_;
    std::vector<float> ringLeft_, ringRight_;   // 2N each
    std::vector<float> window_;
    std::vector<Complex32> spectrumLeft_, spectrumRight_;
    int fill_ = 0;
    int readPosition_ = 0;
    int pending_ = 0;
    // Chunk buffers of the in-place and 16-bit paths.
    static constexpr int kChunkFrames = 1024;
    std::vector<float> chunkIn_, chunkOut_;
};

// The process-wide processor (null until created). Create runs on the UI
// thread when the centre-cancel DSP is first attached, with that stream's
// rate; the processor keeps that rate. Get is safe on any thread.
bool CreateCenterCancelProcessor(int sampleRate);
CenterCancelProcessor* GetCenterCancelProcessor();

// The processor's operations under the names the DSP callback uses.
inline bool ConfigureCenterCancel(CenterCancelProcessor* p, int sampleRate, int frameSize) {
    return p && p->Configure(sampleRate, frameSize);
}
// outFrames is always set to frames.
inline void ProcessCenterCancel(CenterCancelProcessor* p, const float* input, int frames, float* output, int* outFrames) {
    p->Process(input, frames, output);
    if (outFrames) *outFrames = frames;
}
inline void ProcessCenterCancel16(CenterCancelProcessor* p, const std::int16_t* input, int frames, std::int16_t* output,
                                  int* outFrames) {
    p->Process16(input, frames, output);
    if (outFrames) *outFrames = frames;
}
