// The Speedy tempo stage over the sonic connector.
#include "audio/speedy_processor.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "deps/speedy/soniclib.h"
#include "platform/bass/include/bass.h"
#include "settings/settings.h"

SpeedyProcessor::~SpeedyProcessor() { Detach(); }

float SpeedyProcessor::NominalSpeed() const {
    const float speed = (tempo_ + 100.0f) / 100.0f * rate_;
    return std::clamp(speed, 0.1f, 6.0f);
}

void SpeedyProcessor::PublishParameters() {
    publishedSpeed_.store(NominalSpeed());
    publishedPitch_.store(float(std::pow(2.0, double(pitch_) / 12.0)));
    publishedVersion_.fetch_add(1);
}

void SpeedyProcessor::ApplyPublishedParameters() {
    const uint32_t version = publishedVersion_.load();
    if (!stream_ || version == appliedVersion_) return;
    appliedVersion_ = version;
    SpeedySetSpeed(stream_, publishedSpeed_.load());
    SpeedySetPitch(stream_, publishedPitch_.load());
}

SpeedyStream* SpeedyProcessor::CreateConfiguredStream(bool reportBuffers) {
    SpeedyStream* stream = SpeedyCreateStream(int(sourceRate_), channels_);
    if (!stream) return nullptr;
    if (nonlinear_) {
        SpeedyEnableNonlinear(stream, 1.0f);
        // Allocated here, not on the first write on the mixing thread.
        if (!SpeedyAllocateBuffers(stream, kFillFrames, reportBuffers)) {
            SpeedyDestroyStream(stream);
            return nullptr;
        }
    }
    SpeedySetSpeed(stream, publishedSpeed_.load());
    SpeedySetPitch(stream, publishedPitch_.load());
    SpeedyReserveOutput(stream, kFillFrames);
    return stream;
}

DWORD SpeedyProcessor::Attach(DWORD source, float sourceRate) {
    std::lock_guard<std::mutex> lock(mutex_);
    sourceRate_ = sourceRate;
    source_ = source;
    sourceEnded_ = false;
    nonlinear_ = Speedy.NonlinearSpeedup;
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(source, &info) || info.chans < 1 || info.chans > 8) return 0;
    channels_ = int(info.chans);
    try {
        input_.assign(size_t(kFillFrames) * size_t(channels_), 0.0f);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    PublishParameters();
    appliedVersion_ = publishedVersion_.load();
    stream_ = CreateConfiguredStream(true);
    if (!stream_) return 0;
    output_ = CreateOutputStream();
    if (!output_) {
        SpeedyDestroyStream(stream_);
        stream_ = nullptr;
        return 0;
    }
    SetSourcePosition(BASS_ChannelGetPosition(source, BASS_POS_BYTE));
    RestartTimeline();
    return output_;
}

void SpeedyProcessor::Detach() {
    DWORD output;
    SpeedyStream* stream;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        output = output_;
        stream = stream_;
        output_ = 0;
        stream_ = nullptr;
        source_ = 0;
    }
    // Freed outside the mutex: the free waits for a stream procedure in
    // flight, which may itself be trying the mutex. The speedy stream goes
    // after it, when no procedure can reach it any more.
    if (output) BASS_StreamFree(output);
    if (stream) SpeedyDestroyStream(stream);
}

bool SpeedyProcessor::IsActive() { return stream_ != nullptr; }

void SpeedyProcessor::SetPosition(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!source_ || !stream_) return;
    const QWORD bytes = BASS_ChannelSeconds2Bytes(source_, seconds);
    BASS_ChannelSetPosition(source_, bytes, BASS_POS_BYTE | BASS_POS_FLUSH);
    // What the output buffered from the old position goes too, so the new
    // one is heard at once. Safe under the mutex: the stream procedure only
    // tries it.
    if (output_) BASS_ChannelSetPosition(output_, 0, BASS_POS_BYTE | BASS_POS_FLUSH);
    // A fresh stream drops the analysis history and everything buffered.
    SpeedyDestroyStream(stream_);
    stream_ = nullptr;
    appliedVersion_ = publishedVersion_.load();
    // Said once, when the stream was first made: a seek writes nothing.
    stream_ = CreateConfiguredStream(false);
    sourceEnded_ = false;
    SetSourcePosition(BASS_ChannelGetPosition(source_, BASS_POS_BYTE));
    RestartTimeline();
}

// Under the mutex, on the mixing thread.
StreamTempoStage::SourceRead SpeedyProcessor::Fill() {
    if (!stream_ || sourceEnded_) return SourceRead::Ended;
    int n = 0;
    const SourceRead read = ReadSource(input_.data(), kFillFrames, &n);
    if (read == SourceRead::Stalled) return read;
    if (read == SourceRead::Ended) {
        sourceEnded_ = true;
        SpeedyFlushStream(stream_);
        NoteProduced(SpeedyFramesAvailable(stream_), startFrame_ + SpeedyFramesToSonic(stream_));
        return read;
    }
    SpeedyWriteFloats(stream_, input_.data(), n);
    NoteProduced(SpeedyFramesAvailable(stream_), SourceFrameReached());
    return read;
}

// What sonic's output reaches on the source: everything handed to it but
// what it still holds to find the next pitch period in (at any speed but 1,
// where it copies). It keeps from a third to all of two longest periods;
// two thirds of that is the middle.
int64_t SpeedyProcessor::SourceFrameReached() {
    constexpr int kLowestPitchHz = 65;
    const float speed = SpeedyCurrentSpeed(stream_);
    const bool copies = speed > 0.99999f && speed < 1.00001f;
    const int64_t held = copies ? 0 : int64_t(2 * (int(sourceRate_) / kLowestPitchHz)) * 2 / 3;
    return startFrame_ + SpeedyFramesToSonic(stream_) - held;
}

// Under the mutex, on the mixing thread.
DWORD SpeedyProcessor::Render(float* out, DWORD length) {
    // No stream: detached, or a seek could not build a new one. Ending the
    // output lets the end-of-track handling run instead of endless silence.
    if (!stream_ || !source_) return BASS_STREAMPROC_END;
    ApplyPublishedParameters();
    const int channels = channels_;
    const int wanted = int(length / DWORD(kBytesPerSample * channels));
    int produced = 0;
    while (produced < wanted) {
        const int got = SpeedyReadFloats(stream_, out + size_t(produced) * size_t(channels), wanted - produced);
        if (got > 0) {
            produced += got;
            NoteReturned(got);
            continue;
        }
        if (sourceEnded_) break;
        // A source with nothing yet: the request comes back short, so the
        // engine asks again later, rather than padded with silence.
        if (Fill() == SourceRead::Stalled) return DWORD(produced * channels * kBytesPerSample);
    }
    std::fill(out + size_t(produced) * size_t(channels), out + size_t(wanted) * size_t(channels), 0.0f);
    if (produced < wanted) NotePadding(wanted - produced);
    DWORD result = DWORD(wanted * channels * kBytesPerSample);
    if (sourceEnded_ && SpeedyFramesAvailable(stream_) == 0) result |= BASS_STREAMPROC_END;
    return result;
}
