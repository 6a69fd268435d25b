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
    // sonic's own pitch and rate change mangles interleaved multichannel
    // audio (mono is right), so with more than one channel the time-scaled
    // output is resampled by one mono stream per channel at rate = pitch,
    // while the main stream runs at speed / pitch.
    float pitch = 1.0f;
    std::vector<sonicStream> pitchStages;
    std::vector<float> scratch, monoIn, monoOut;
};

namespace {

constexpr int kScratchFrames = 4096;
// The stages are topped up to this many frames and no further; the rest
// waits in the main stream.
constexpr int kStageHold = 16384;

void SetSonicSpeed(SpeedyStream* s, float speed) {
    s->currentSpeed = speed;
    sonicSetSpeed(s->sonic, s->pitchStages.empty() ? speed : speed / s->pitch);
}

// Moves what the main stream has produced into the per-channel stages, up
// to what they hold at most.
void FeedPitchStages(SpeedyStream* s) {
    if (s->pitchStages.empty()) return;
    const int ch = s->channels;
    for (int n; sonicSamplesAvailable(s->pitchStages[0]) < kStageHold &&
                (n = sonicReadFloatFromStream(s->sonic, s->scratch.data(), kScratchFrames)) > 0;)
        for (int c = 0; c < ch; ++c) {
            for (int i = 0; i < n; ++i) s->monoIn[size_t(i)] = s->scratch[size_t(i * ch + c)];
            sonicWriteFloatToStream(s->pitchStages[size_t(c)], s->monoIn.data(), n);
        }
}

}  // namespace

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
    if (channels > 1) {
        try {
            s->scratch.assign(size_t(kScratchFrames) * size_t(channels), 0.0f);
            s->monoIn.assign(size_t(kScratchFrames), 0.0f);
            s->monoOut.assign(size_t(kScratchFrames), 0.0f);
        } catch (const std::bad_alloc&) {
            SpeedyDestroyStream(s);
            return nullptr;
        }
        for (int c = 0; c < channels; ++c) {
            sonicStream stage = sonicCreateStream(sampleRate, 1);
            if (!stage) {
                SpeedyDestroyStream(s);
                return nullptr;
            }
            s->pitchStages.push_back(stage);
        }
    }
    return s;
}

void SpeedyDestroyStream(SpeedyStream* s) {
    if (!s) return;
    if (s->sonic) sonicDestroyStream(s->sonic);
    for (sonicStream stage : s->pitchStages) sonicDestroyStream(stage);
    SpeedyAnalyzerDestroy(s->analyzer);
    delete s;
}

void SpeedyEnableNonlinear(SpeedyStream* s, float factor) { s->nonlinearFactor = factor; }

void SpeedySetSpeed(SpeedyStream* s, float speed) {
    s->speed = speed;
    SetSonicSpeed(s, speed);
}

void SpeedySetPitch(SpeedyStream* s, float pitch) {
    s->pitch = pitch;
    if (s->pitchStages.empty()) {
        sonicSetPitch(s->sonic, pitch);
        return;
    }
    for (sonicStream stage : s->pitchStages) sonicSetRate(stage, pitch);
    SetSonicSpeed(s, s->currentSpeed);
}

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
    std::vector<float> sink(size_t(kScratchFrames) * size_t(s->channels));
    auto drain = [&](sonicStream stream) {
        while (sonicReadFloatFromStream(stream, sink.data(), kScratchFrames) > 0) {
        }
    };
    const float pitch = s->pitch;
    // With stages the main stream never changes pitch: one pass is enough.
    const std::vector<float> pitches = s->pitchStages.empty() ? std::vector<float>{1.0f, 0.5f, 2.0f}
                                                              : std::vector<float>{1.0f};
    for (float warmPitch : pitches) {
        if (s->pitchStages.empty()) sonicSetPitch(s->sonic, warmPitch);
        sonicSetSpeed(s->sonic, kLowestSpeed);
        sonicWriteFloatToStream(s->sonic, silence.data(), frames);
        drain(s->sonic);
        sonicFlushStream(s->sonic);
        drain(s->sonic);
    }
    // The stages hold at most kStageHold frames plus one transfer.
    const int mostOut = kStageHold + 2 * kScratchFrames;
    for (sonicStream stage : s->pitchStages)
        for (float rate : {0.5f, 2.0f}) {
            sonicSetRate(stage, rate);
            for (int i = 0; i < mostOut; i += frames) sonicWriteFloatToStream(stage, silence.data(), frames);
            drain(stage);
            sonicFlushStream(stage);
            drain(stage);
        }
    SpeedySetPitch(s, pitch);
    SetSonicSpeed(s, s->currentSpeed);
}

namespace {

void HandBufferToSonic(SpeedyStream* s) {
    const std::vector<int16_t>& b = s->buffers[size_t(s->nextBufferToSonic % int64_t(s->buffers.size()))];
    sonicWriteShortToStream(s->sonic, const_cast<short*>(reinterpret_cast<const short*>(b.data())),
                            s->sonicBufferSize);
    FeedPitchStages(s);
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
        FeedPitchStages(s);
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
    SetSonicSpeed(s, (1.0f - f) * s->speed + f * chosen);
    HandBufferToSonic(s);
}

int SpeedyReadFloats(SpeedyStream* s, float* samples, int maxFrames) {
    if (maxFrames <= 0) return 0;
    if (s->pitchStages.empty()) return sonicReadFloatFromStream(s->sonic, samples, maxFrames);
    FeedPitchStages(s);
    // Every stage holds the same count: each got the same frames at the same rate.
    const int ch = s->channels;
    const int n = std::min({maxFrames, kScratchFrames, sonicSamplesAvailable(s->pitchStages[0])});
    if (n <= 0) return 0;
    for (int c = 0; c < ch; ++c) {
        const int got = sonicReadFloatFromStream(s->pitchStages[size_t(c)], s->monoOut.data(), n);
        for (int i = 0; i < got; ++i) samples[i * ch + c] = s->monoOut[size_t(i)];
        for (int i = got; i < n; ++i) samples[i * ch + c] = 0.0f;
    }
    return n;
}

int SpeedyFramesAvailable(SpeedyStream* s) {
    if (s->pitchStages.empty()) return sonicSamplesAvailable(s->sonic);
    // What still waits in the main stream comes out at 1 / pitch as many frames.
    return sonicSamplesAvailable(s->pitchStages[0]) + int(float(sonicSamplesAvailable(s->sonic)) / s->pitch);
}

void SpeedyFlushStream(SpeedyStream* s) {
    if (!s->buffers.empty())
        while (s->nextBufferToSonic < s->writeBufferFrameIndex) HandBufferToSonic(s);
    sonicFlushStream(s->sonic);
    FeedPitchStages(s);
    for (sonicStream stage : s->pitchStages) sonicFlushStream(stage);
}

int64_t SpeedyFramesToSonic(const SpeedyStream* s) { return s->framesToSonic; }
float SpeedyCurrentSpeed(const SpeedyStream* s) { return s->currentSpeed; }
int64_t SpeedyBuffersToSonic(const SpeedyStream* s) { return s->nextBufferToSonic; }
int SpeedySonicBufferSize(const SpeedyStream* s) { return s->sonicBufferSize; }
int SpeedyAnalysisFrameSize(const SpeedyStream* s) { return s->speedyBufferSize; }
int SpeedyBufferCount(const SpeedyStream* s) { return int(s->buffers.size()); }
