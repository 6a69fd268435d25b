// The Speedy tempo stage over the sonic connector.
#include "audio/speedy_processor.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "deps/speedy/soniclib.h"
#include "platform/bass/include/bass.h"
#include "settings/settings.h"

namespace {

constexpr int kBytesPerSample = 4;  // the source and the output are float

double SecondsOnSource(DWORD source, QWORD bytes) {
    const double seconds = BASS_ChannelBytes2Seconds(source, bytes);
    return seconds > 0.0 ? seconds : 0.0;
}

}  // namespace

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

void SpeedyProcessor::SetSourcePosition(uint64_t bytes) {
    sourceBytes_.store(bytes == uint64_t(-1) ? -1 : int64_t(bytes));
}

SpeedyStream* SpeedyProcessor::CreateConfiguredStream() {
    SpeedyStream* stream = SpeedyCreateStream(int(sourceRate_), channels_);
    if (!stream) return nullptr;
    if (nonlinear_) {
        SpeedyEnableNonlinear(stream, 1.0f);
        // Allocated here, not on the first write on the mixing thread.
        if (!SpeedyAllocateBuffers(stream, kFillFrames)) {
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
    stream_ = CreateConfiguredStream();
    if (!stream_) return 0;
    output_ = BASS_StreamCreate(DWORD(int(sourceRate)), DWORD(channels_), BASS_SAMPLE_FLOAT, StreamProc, this);
    if (!output_) {
        SpeedyDestroyStream(stream_);
        stream_ = nullptr;
        return 0;
    }
    SetSourcePosition(BASS_ChannelGetPosition(source, BASS_POS_BYTE));
    Prime();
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

void SpeedyProcessor::SetTempo(float percent) {
    tempo_ = percent;
    PublishParameters();
}

void SpeedyProcessor::SetPitch(float semitones) {
    pitch_ = semitones;
    PublishParameters();
}

void SpeedyProcessor::SetRate(float factor) {
    rate_ = factor;
    PublishParameters();
}

float SpeedyProcessor::GetTempo() { return tempo_; }
float SpeedyProcessor::GetPitch() { return pitch_; }
float SpeedyProcessor::GetRate() { return rate_; }
DWORD SpeedyProcessor::GetSourceChannel() { return source_; }
bool SpeedyProcessor::IsActive() { return stream_ != nullptr; }

double SpeedyProcessor::GetLength() {
    if (!source_) return 0.0;
    const QWORD bytes = BASS_ChannelGetLength(source_, BASS_POS_BYTE);
    if (bytes == QWORD(-1)) return 0.0;
    return SecondsOnSource(source_, bytes);
}

double SpeedyProcessor::GetPosition() {
    if (!source_) return 0.0;
    const int64_t bytes = sourceBytes_.load();
    return bytes < 0 ? 0.0 : SecondsOnSource(source_, QWORD(bytes));
}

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
    stream_ = CreateConfiguredStream();
    sourceEnded_ = false;
    SetSourcePosition(BASS_ChannelGetPosition(source_, BASS_POS_BYTE));
    Prime();
}

// Under the mutex (the mixing thread, or the UI thread while it attaches or seeks).
bool SpeedyProcessor::Fill() {
    if (!stream_ || sourceEnded_) return false;
    const DWORD got = BASS_ChannelGetData(source_, input_.data(),
                                          DWORD(kFillFrames * channels_ * kBytesPerSample) | BASS_DATA_FLOAT);
    const int n = (got == DWORD(-1)) ? 0 : int(got / DWORD(kBytesPerSample * channels_));
    if (n <= 0) {
        sourceEnded_ = true;
        SpeedyFlushStream(stream_);
        return false;
    }
    const int64_t at = sourceBytes_.load();
    if (at >= 0) sourceBytes_.store(at + int64_t(got));
    SpeedyWriteFloats(stream_, input_.data(), n);
    return true;
}

void SpeedyProcessor::Prime() {
    while (stream_ && SpeedyFramesAvailable(stream_) < kPrimeFrames && Fill()) {
    }
}

DWORD CALLBACK SpeedyProcessor::StreamProc(DWORD, void* buffer, DWORD length, void* user) {
    auto* self = static_cast<SpeedyProcessor*>(user);
    if (!self) return BASS_STREAMPROC_END;
    // Never wait here for the UI thread: it holds the mutex only while it
    // seeks or detaches, when what this request would get is dropped anyway,
    // and the engine asks again.
    std::unique_lock<std::mutex> lock(self->mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return 0;
    // No stream: detached, or a seek could not build a new one. Ending the
    // output lets the end-of-track handling run instead of endless silence.
    if (!self->stream_ || !self->source_) return BASS_STREAMPROC_END;
    self->ApplyPublishedParameters();
    const int channels = self->channels_;
    float* out = static_cast<float*>(buffer);
    const int wanted = int(length / DWORD(kBytesPerSample * channels));
    int produced = 0;
    while (produced < wanted) {
        const int got = SpeedyReadFloats(self->stream_, out + size_t(produced) * size_t(channels), wanted - produced);
        if (got > 0) {
            produced += got;
            continue;
        }
        if (self->sourceEnded_) break;
        self->Fill();
    }
    std::fill(out + size_t(produced) * size_t(channels), out + size_t(wanted) * size_t(channels), 0.0f);
    DWORD result = DWORD(wanted * channels * kBytesPerSample);
    if (self->sourceEnded_ && SpeedyFramesAvailable(self->stream_) == 0) result |= BASS_STREAMPROC_END;
    return result;
}
