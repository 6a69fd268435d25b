// The convolution reverb is not built yet: there is an engine, but no
// impulse response ever loads.
#include "audio/convolution.h"

class ConvolutionEngine {};

ConvolutionEngine* GetConvolutionEngine() {
    static ConvolutionEngine engine;
    return &engine;
}

bool LoadImpulseResponse(ConvolutionEngine*, const std::wstring&) { return false; }
