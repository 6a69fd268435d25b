// The Speedy connector on sonic.
#include "deps/speedy/soniclib.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <memory>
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

// At pitch 1 a stage only copies (sonic's 16-bit samples survive the float
// round trip exactly), so once the stages have played out what they hold,
// the main stream is read directly.
bool BypassStages(SpeedyStream* s) {
    return s->pitchStages.empty() || (s->pitch == 1.0f && sonicSamplesAvailable(s->pitchStages[0]) == 0);
}

// Moves what the main stream has produced into the per-channel stages, up
// to what they hold at most.
void FeedPitchStages(SpeedyStream* s) {
    if (BypassStages(s)) return;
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

bool SpeedyAllocateBuffers(SpeedyStream* s, int maxFramesPerWrite, bool report) {
    const int count = std::max(kMinimumBuffers, maxFramesPerWrite / s->sonicBufferSize + 1);
    try {
        s->buffers.assign(size_t(count), std::vector<int16_t>(size_t(s->sonicBufferSize) * size_t(s->channels), 0));
        s->mono.assign(size_t(s->speedyBufferSize), 0);
    } catch (const std::bad_alloc&) {
        s->buffers.clear();
        s->mono.clear();
        return false;
    }
    if (report) {
        std::printf("Allocating %d buffers for sonic data.\n", count);
        std::printf("speedyBufferSize is %d, sonicBufferSize is %d.\n", s->speedyBufferSize, s->sonicBufferSize);
        std::fflush(stdout);
    }
    return true;
}

void SpeedyReserveOutput(SpeedyStream* s, int maxFramesPerWrite) {
    // sonic keeps its buffers at the largest size they reached. A write of
    // maxFramesPerWrite at the lowest speed leaves up to maxFramesPerWrite /
    // kLowestSpeed unread; silence at speed 1 (a plain copy, no pitch
    // search) grows the buffers as far at a fraction of the cost, here on
    // the caller's thread instead of later on the mixing thread. Reading
    // everything out and a flush leave the stream empty again.
    const int frames = 2 * std::max(maxFramesPerWrite, s->sonicBufferSize);
    const int unread = int(float(maxFramesPerWrite) / kLowestSpeed) + frames;
    const int ch = s->channels;
    std::vector<short> silence(size_t(frames) * size_t(ch), 0);
    // What is drained is thrown away: the sink is never cleared.
    std::unique_ptr<short[]> sink;
    size_t sinkSize = 0;
    auto drain = [&](sonicStream stream, int streamChannels) {
        const int n = sonicSamplesAvailable(stream);
        if (n <= 0) return;
        if (size_t(n) * size_t(streamChannels) > sinkSize) {
            sinkSize = size_t(n) * size_t(streamChannels);
            sink.reset(new short[sinkSize]);
        }
        sonicReadShortFromStream(stream, sink.get(), n);
    };
    const float pitch = s->pitch;
    sonicSetPitch(s->sonic, 1.0f);
    sonicSetSpeed(s->sonic, 1.0f);
    while (sonicSamplesAvailable(s->sonic) < unread) sonicWriteShortToStream(s->sonic, silence.data(), frames);
    drain(s->sonic, ch);
    if (s->pitchStages.empty()) {
        // sonic's own pitch change takes a write's whole time-scaled output
        // into its pitch buffer at once (a hop at the lowest speed, an
        // octave up): one write that long, at the speed that cancels the
        // pitch (a copy again), grows it.
        const int longest = unread / 2;
        std::vector<short> longSilence(size_t(longest) * size_t(ch), 0);
        sonicSetPitch(s->sonic, 2.0f);
        sonicSetSpeed(s->sonic, 2.0f);
        sonicWriteShortToStream(s->sonic, longSilence.data(), longest);
        drain(s->sonic, ch);
        sonicSetPitch(s->sonic, 1.0f);
        sonicSetSpeed(s->sonic, 1.0f);
    }
    sonicFlushStream(s->sonic);
    drain(s->sonic, ch);
    sonicSetRate(s->sonic, 1.0f);  // also restarts its resampling phase
    // The stages hold at most kStageHold frames plus one transfer.
    const int mostOut = kStageHold + 2 * kScratchFrames;
    for (sonicStream stage : s->pitchStages)
        for (float rate : {0.5f, 2.0f}) {
            sonicSetRate(stage, rate);
            for (int i = 0; i < mostOut; i += frames) sonicWriteShortToStream(stage, silence.data(), frames);
            drain(stage, 1);
            sonicFlushStream(stage);
            drain(stage, 1);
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

// ToSixteenBits over count samples, eight at a time.
void ToSixteenBits(const float* in, int16_t* out, int count) {
    const __m128 low = _mm_set1_ps(-1.0f), high = _mm_set1_ps(1.0f), scale = _mm_set1_ps(32767.0f);
    int i = 0;
    for (; i + 7 < count; i += 8) {
        const __m128 a = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(in + i), high), low);
        const __m128 b = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(in + i + 4), high), low);
        const __m128i words =
            _mm_packs_epi32(_mm_cvttps_epi32(_mm_mul_ps(a, scale)), _mm_cvttps_epi32(_mm_mul_ps(b, scale)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), words);
    }
    for (; i < count; ++i) out[i] = ToSixteenBits(in[i]);
}

// out[i] = (in[2 i] + in[2 i + 1]) / 2, truncated toward zero, eight at a time.
void MixPairs(const int16_t* in, int16_t* out, int count) {
    const __m128i ones = _mm_set1_epi16(1);
    int i = 0;
    for (; i + 7 < count; i += 8) {
        __m128i low = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i)), ones);
        __m128i high = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 8)), ones);
        // Adding the sign bit before the shift rounds toward zero as / 2 does.
        low = _mm_srai_epi32(_mm_add_epi32(low, _mm_srli_epi32(low, 31)), 1);
        high = _mm_srai_epi32(_mm_add_epi32(high, _mm_srli_epi32(high, 31)), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(low, high));
    }
    for (; i < count; ++i) out[i] = int16_t((int(in[2 * i]) + int(in[2 * i + 1])) / 2);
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
    // In runs up to the next point where a step may be due or the buffer is
    // full; within a run nothing but the samples changes.
    for (int f = 0; f < frames;) {
        const bool stepDue = s->writeBufferFrameIndex >= s->speedyBufferFrameIndex + whole;
        const int stop = stepDue && s->writeBufferFrameLocation <= partialCount ? partialCount + 1 : n;
        const int run = std::min(stop - s->writeBufferFrameLocation, frames - f);
        int16_t* b = s->buffers[size_t(s->writeBufferFrameIndex % count)].data() +
                     size_t(s->writeBufferFrameLocation) * size_t(ch);
        const float* in = samples + size_t(f) * size_t(ch);
        ToSixteenBits(in, b, run * ch);
        f += run;
        s->writeBufferFrameLocation += run;
        if (stepDue && s->writeBufferFrameLocation == partialCount + 1) SpeedyConnectorStep(s);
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
    // Mono mix of the analysis frame, starting at the frame's first buffer
    // (the sum over the channels divided by their count, truncated).
    int16_t* mono = s->mono.data();
    for (int j = 0; j < s->speedyBufferSize;) {
        const int64_t buffer = s->speedyBufferFrameIndex + j / n;
        const int16_t* b = s->buffers[size_t(buffer % count)].data();
        const int run = std::min(n, s->speedyBufferSize - j);
        if (ch == 1) {
            std::copy(b, b + run, mono + j);
        } else if (ch == 2) {
            MixPairs(b, mono + j, run);
        } else {
            for (int i = 0; i < run; ++i) {
                int sum = 0;
                for (int c = 0; c < ch; ++c) sum += b[i * ch + c];
                mono[j + i] = int16_t(sum / ch);
            }
        }
        j += run;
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
    if (BypassStages(s)) return sonicReadFloatFromStream(s->sonic, samples, maxFrames);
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
