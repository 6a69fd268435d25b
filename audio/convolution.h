#pragma once
// The convolution reverb's engine and its impulse response.
#include <string>

class ConvolutionEngine;

// The process's one engine, created on first use; null when it cannot be allocated.
ConvolutionEngine* GetConvolutionEngine();
// Makes the decoded file the engine's impulse response; false when it cannot
// be opened or decoded or its length is 0 or above 104857600 bytes.
bool LoadImpulseResponse(ConvolutionEngine* engine, const std::wstring& path);
