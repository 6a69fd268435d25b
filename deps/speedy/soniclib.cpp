// The Speedy connector on sonic.
#include "deps/speedy/soniclib.h"

#include <algorithm>
#include <new>
#include <vector>

#include "deps/speedy/speedy.h"
#include "sonic.h"

namespace {

constexpr int kMinimumBuffers = 14;  // the 12-step look-ahead plus the buffers being written
constexpr float kFeedbackStrength = 0.1f;
constexpr float kLowestSpeed = 0.01f;

}  // namespace

struct SpeedyStream {
    sonicStream sonic = nullptr;
    SpeedyAnalyzer* analyzer = nullptr;
    float speed = 1.0f;            // nominal
    float nonlinearFactor = 0.0f;
    float feedbackStrength = kFeedbackStrength;
    float currentSpeed = 1.0f;     // what sonic was last set to
    int sampleRate = 0;
    int channels = 0;
    int sonicBufferSize = 0;       // frames per write buffer, 10 ms
    int speedyBufferSize = 0;      // analysis frame, 15 ms
    // The ring of write buffers, each sonicBufferSize interleaved frames.
    std::vector<std::vector<int16_t>> buffers;
    std::vector<int16_t> mono;
    int64_t speedyBufferFrameIndex = 0;   // where the next analysis frame starts
    int64_t writeBufferFrameIndex = 0;    // the buffer being filled
    int writeBufferFrameLocation = 0;     // frames already in it
    int64_t nextBufferToSonic = 0;
    int64_t framesToSonic = 0;
};

SpeedyStream* SpeedyCreateStream(int sampleRate, int channels) {
    if (sampleRate < 200 || channels < 1) return nullptr;
    SpeedyStream* s = new (std::nothrow) SpeedyStream;
    if (!s) return nullptr;
    s->sampleRate = sampleRate;
    s->channels = channels;
    s->sonic = sonicCreateStream(sampleRate, channels);
    s->analyzer = SpeedyAnalyzerCreate(sampleRate);
    if (!s->sonic || !s->analyzer) {
        SpeedyDestroyStream(s);
        return nullptr;
    }
    s->sonicBufferSize = sampleRate / 100;
    s->speedyBufferSize = SpeedyInputFrameSize(s->analyzer);
    return s;
}

void SpeedyDestroyStream(SpeedyStream* s) {
    if (!s) return;
    if (s->sonic) sonicDestroyStream(s->sonic);
    SpeedyAnalyzerDestroy(s->analyzer);
    delete s;
}

void SpeedyEnableNonlinear(SpeedyStream* s, float factor) { s->nonlinearFactor = factor; }

void SpeedySetSpeed(SpeedyStream* s, float speed) {
    s->speed = speed;
    s->currentSpeed = speed;
    sonicSetSpeed(s->sonic, speed);
}

void SpeedySetPitch(SpeedyStream* s, float pitch) { sonicSetPitch(s->sonic, pitch); }

bool SpeedyAllocateBuffers(SpeedyStream* s, int maxFramesPerWrite) {
    const int count = std::max(kMinimumBuffers, maxFramesPerWrite / s->sonicBufferSize + 1);
    try {
        s->buffers.assign(size_t(count), std::vector<int16_t>(size_t(s->sonicBufferSize) * size_t(s->channels), 0));
        s->mono.assign(size_t(s->speedyBufferSize), 0);
    } catch (const std::bad_alloc&) {
        s->buffers.clear();
        s->mono.clear();
        return false;
    }
    return true;
}

void SpeedyReserveOutput(SpeedyStream* s, int maxFramesPerWrite) {
    // sonic keeps its buffers at the largest size they reached. Silence at
    // the lowest speed and at the pitch extremes grows them as far as writes
    // of this size can, here on the caller's thread instead of later on the
    // mixing thread; a flush and a read leave the stream empty again.
    const int frames = 2 * std::max(maxFramesPerWrite, s->sonicBufferSize);
    std::vector<float> silence(size_t(frames) * size_t(s->channels), 0.0f);
    std::vector<float> sink(size_t(4096) * size_t(s->channels));
    const float pitch = sonicGetPitch(s->sonic);
    for (float warmPitch : {1.0f, 0.5f, 2.0f}) {
        sonicSetPitch(s->sonic, warmPitch);
        sonicSetSpeed(s->sonic, kLowestSpeed);
        sonicWriteFloatToStream(s->sonic, silence.data(), frames);
        while (sonicReadFloatFromStream(s->sonic, sink.data(), 4096) > 0) {
        }
        sonicFlushStream(s->sonic);
        while (sonicReadFloatFromStream(s->sonic, sink.data(), 4096) > 0) {
        }
    }
    sonicSetPitch(s->sonic, pitch);
    sonicSetSpeed(s->sonic, s->currentSpeed);
}

namespace {

void HandBufferToSonic(SpeedyStream* s) {
    const std::vector<int16_t>& b = s->buffers[size_t(s->nextBufferToSonic % int64_t(s->buffers.size()))];
    sonicWriteShortToStream(s->sonic, const_cast<short*>(reinterpret_cast<const short*>(b.data())),
                            s->sonicBufferSize);
    ++s->nextBufferToSonic;
    s->framesToSonic += s->sonicBufferSize;
}

int16_t ToSixteenBits(float v) {
    // Clipped first: 1.0 becomes 32767, and nothing wraps around.
    v = std::clamp(v, -1.0f, 1.0f);
    return int16_t(v * 32767.0f);
}

}  // namespace

void SpeedyWriteFloats(SpeedyStream* s, const float* samples, int frames) {
    if (frames <= 0) return;
    if (s->nonlinearFactor == 0.0f) {
        sonicWriteFloatToStream(s->sonic, const_cast<float*>(samples), frames);
        s->framesToSonic += frames;
        return;
    }
    if (s->buffers.empty()) return;
    const int n = s->sonicBufferSize;
    const int whole = s->speedyBufferSize / n;
    const int partialCount = s->speedyBufferSize % n;
    const int ch = s->channels;
    const int64_t count = int64_t(s->buffers.size());
    for (int f = 0; f < frames; ++f) {
        int16_t* b = s->buffers[size_t(s->writeBufferFrameIndex % count)].data();
        for (int c = 0; c < ch; ++c)
            b[size_t(s->writeBufferFrameLocation) * size_t(ch) + size_t(c)] = ToSixteenBits(samples[f * ch + c]);
        ++s->writeBufferFrameLocation;
        if (s->writeBufferFrameIndex >= s->speedyBufferFrameIndex + whole &&
            s->writeBufferFrameLocation == partialCount + 1)
            SpeedyConnectorStep(s);
        if (s->writeBufferFrameLocation == n) {
            ++s->writeBufferFrameIndex;
            s->writeBufferFrameLocation = 0;
        }
    }
}

void SpeedyConnectorStep(SpeedyStream* s) {
    if (s->buffers.empty()) return;
    const int n = s->sonicBufferSize;
    const int ch = s->channels;
    const int64_t count = int64_t(s->buffers.size());
    // Mono mix of the analysis frame, starting at the frame's first buffer.
    for (int j = 0; j < s->speedyBufferSize; ++j) {
        const int64_t buffer = s->speedyBufferFrameIndex + j / n;
        const int16_t* b = s->buffers[size_t(buffer % count)].data() + size_t(j % n) * size_t(ch);
        int sum = 0;
        for (int c = 0; c < ch; ++c) sum += b[c];
        s->mono[size_t(j)] = int16_t(sum / ch);
    }
    ++s->speedyBufferFrameIndex;
    SpeedyAddFrame(s->analyzer, s->mono.data(), s->writeBufferFrameIndex);
    float tension = 0.0f;
    if (!SpeedyComputeTension(s->analyzer, s->nextBufferToSonic, &tension)) return;  // look-ahead not there yet
    const float chosen = SpeedyComputeSpeedFromTension(tension, s->speed, s->feedbackStrength, s->analyzer);
    const float f = s->nonlinearFactor;
    s->currentSpeed = (1.0f - f) * s->speed + f * chosen;
    sonicSetSpeed(s->sonic, s->currentSpeed);
    HandBufferToSonic(s);
}

int SpeedyReadFloats(SpeedyStream* s, float* samples, int maxFrames) {
    if (maxFrames <= 0) return 0;
    return sonicReadFloatFromStream(s->sonic, samples, maxFrames);
}

int SpeedyFramesAvailable(SpeedyStream* s) { return sonicSamplesAvailable(s->sonic); }

void SpeedyFlushStream(SpeedyStream* s) {
    if (!s->buffers.empty())
        while (s->nextBufferToSonic < s->writeBufferFrameIndex) HandBufferToSonic(s);
    sonicFlushStream(s->sonic);
}

int64_t SpeedyFramesToSonic(const SpeedyStream* s) { return s->framesToSonic; }
float SpeedyCurrentSpeed(const SpeedyStream* s) { return s->currentSpeed; }
int64_t SpeedyBuffersToSonic(const SpeedyStream* s) { return s->nextBufferToSonic; }
int SpeedySonicBufferSize(const SpeedyStream* s) { return s->sonicBufferSize; }
int SpeedyAnalysisFrameSize(const SpeedyStream* s) { return s->speedyBufferSize; }
int SpeedyBufferCount(const SpeedyStream* s) { return int(s->buffers.size()); }
