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

void SpeedyProcessor::ApplySpeedyParameters(SpeedyStream* stream) {
    if (!stream) return;
    SpeedySetSpeed(stream, NominalSpeed());
    SpeedySetPitch(stream, float(std::pow(2.0, double(pitch_) / 12.0)));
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
    ApplySpeedyParameters(stream);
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
    stream_ = CreateConfiguredStream();
    if (!stream_) return 0;
    output_ = BASS_StreamCreate(DWORD(int(sourceRate)), DWORD(channels_), BASS_SAMPLE_FLOAT, StreamProc, this);
    if (!output_) {
        SpeedyDestroyStream(stream_);
        stream_ = nullptr;
        return 0;
    }
    const QWORD at = BASS_ChannelGetPosition(source, BASS_POS_BYTE);
    startFrame_ = at == QWORD(-1) ? 0 : int64_t(at / QWORD(kBytesPerSample * channels_));
    outputTaken_ = 0;
    heard_.Reset(startFrame_);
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
    std::lock_guard<std::mutex> lock(mutex_);
    tempo_ = percent;
    ApplySpeedyParameters(stream_);
}

void SpeedyProcessor::SetPitch(float semitones) {
    std::lock_guard<std::mutex> lock(mutex_);
    pitch_ = semitones;
    ApplySpeedyParameters(stream_);
}

void SpeedyProcessor::SetRate(float factor) {
    std::lock_guard<std::mutex> lock(mutex_);
    rate_ = factor;
    ApplySpeedyParameters(stream_);
}

float SpeedyProcessor::GetTempo() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tempo_;
}

float SpeedyProcessor::GetPitch() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pitch_;
}

float SpeedyProcessor::GetRate() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rate_;
}

DWORD SpeedyProcessor::GetSourceChannel() {
    std::lock_guard<std::mutex> lock(mutex_);
    return source_;
}

bool SpeedyProcessor::IsActive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stream_ != nullptr;
}

double SpeedyProcessor::GetLength() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!source_) return 0.0;
    const QWORD bytes = BASS_ChannelGetLength(source_, BASS_POS_BYTE);
    if (bytes == QWORD(-1)) return 0.0;
    return SecondsOnSource(source_, bytes);
}

double SpeedyProcessor::GetPosition() {
    DWORD output;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!source_ || !output_) return 0.0;
        output = output_;
    }
    const QWORD heardBytes = BASS_ChannelGetPosition(output, BASS_POS_BYTE);
    if (heardBytes == QWORD(-1)) return 0.0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!source_) return 0.0;
    const int64_t frame = heard_.SourceFrameAt(int64_t(heardBytes / QWORD(kBytesPerSample * channels_)));
    QWORD bytes = QWORD(std::max<int64_t>(frame, 0)) * QWORD(kBytesPerSample * channels_);
    const QWORD length = BASS_ChannelGetLength(source_, BASS_POS_BYTE);
    if (length != QWORD(-1) && bytes > length) bytes = length;
    return SecondsOnSource(source_, bytes);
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
    stream_ = CreateConfiguredStream();
    sourceEnded_ = false;
    const QWORD at = BASS_ChannelGetPosition(source_, BASS_POS_BYTE);
    startFrame_ = at == QWORD(-1) ? 0 : int64_t(at / QWORD(kBytesPerSample * channels_));
    outputTaken_ = 0;
    heard_.Reset(startFrame_);
}

void SpeedyProcessor::AddCheckpoint() {
    // The output still to come out of sonic carries what has been handed to
    // it; the non-linear look-ahead holds back the newest 120 ms.
    heard_.Add(outputTaken_ + SpeedyFramesAvailable(stream_), startFrame_ + SpeedyFramesToSonic(stream_));
}

// Mixing thread, under the mutex.
bool SpeedyProcessor::Fill() {
    if (!stream_ || sourceEnded_) return false;
    const DWORD got = BASS_ChannelGetData(source_, input_.data(),
                                          DWORD(kFillFrames * channels_ * kBytesPerSample) | BASS_DATA_FLOAT);
    const int n = (got == DWORD(-1)) ? 0 : int(got / DWORD(kBytesPerSample * channels_));
    if (n <= 0) {
        sourceEnded_ = true;
        SpeedyFlushStream(stream_);
        AddCheckpoint();
        return false;
    }
    SpeedyWriteFloats(stream_, input_.data(), n);
    AddCheckpoint();
    return true;
}

DWORD CALLBACK SpeedyProcessor::StreamProc(DWORD, void* buffer, DWORD length, void* user) {
    auto* self = static_cast<SpeedyProcessor*>(user);
    if (!self) return BASS_STREAMPROC_END;
    // Never wait here for the UI thread: a busy stage gives no data this
    // time, and the engine asks again.
    std::unique_lock<std::mutex> lock(self->mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return 0;
    // No stream: detached, or a seek could not build a new one. Ending the
    // output lets the end-of-track handling run instead of endless silence.
    if (!self->stream_ || !self->source_) return BASS_STREAMPROC_END;
    const int channels = self->channels_;
    float* out = static_cast<float*>(buffer);
    const int wanted = int(length / DWORD(kBytesPerSample * channels));
    int produced = 0;
    while (produced < wanted) {
        const int got = SpeedyReadFloats(self->stream_, out + size_t(produced) * size_t(channels), wanted - produced);
        if (got > 0) {
            produced += got;
            self->outputTaken_ += got;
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
