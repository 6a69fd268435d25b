#pragma once
// The convolution reverb's process-wide engine: the impulse response read
// from an audio file and the partitioned convolution that the DSP callback
// runs on the playing stream.
//
// Threads: loading and preparing run on the UI thread and build everything
// the mixing thread will use; ProcessConvolution runs on the mixing thread
// and takes a new response over through an atomic hand-off, so it never
// waits, allocates or frees. A response that replaced another is freed on
// the UI thread by its next call into the engine.
#include <cstddef>
#include <string>

class ConvolutionEngine;

// The process's one engine, created on the first call (UI thread); null when
// it cannot be allocated.
ConvolutionEngine* GetConvolutionEngine();

// Decodes the file (any format the audio library opens, mono or more
// channels, any rate: used as decoded) and makes it the engine's response.
// False when it cannot be opened or decoded, when its decoded length is 0
// or above 104857600 bytes, or when the memory it needs is not there; the
// engine then keeps the response it had. UI thread.
bool LoadImpulseResponse(ConvolutionEngine* engine, const std::wstring& path);

// Called when the DSP is attached to a new stream: the stream's rate, and a
// new block and delay-line cycle for the response (its tail continues). True.
bool PrepareConvolution(ConvolutionEngine* engine, int sampleRate);

// Mixing thread: convolves interleaved stereo frames in place; mixPercent
// 0..100 is the wet share, gainDb the wet gain. Without a response the
// buffer stays as it is.
void ProcessConvolution(ConvolutionEngine* engine, float* samples, int frames, float mixPercent, float gainDb);

struct ImpulseResponseInfo {
    bool loaded = false;
    std::wstring path;
    int sampleRate = 44100;   // of the file
    int channels = 2;         // of the file
    std::size_t frames = 0;
    int partitions = 0;
    int streamRate = 44100;   // of the last preparation
};
ImpulseResponseInfo GetImpulseResponseInfo(const ConvolutionEngine* engine);

// The memory a response may take, in bytes; 0 (the default) means the free
// physical memory. Tests set a small one.
void SetImpulseResponseMemoryLimit(std::size_t bytes);
