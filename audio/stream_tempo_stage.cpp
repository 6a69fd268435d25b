#include "audio/stream_tempo_stage.h"

#include "platform/bass/include/bass.h"

namespace {

double SecondsOnSource(DWORD source, QWORD bytes) {
    const double seconds = BASS_ChannelBytes2Seconds(source, bytes);
    return seconds > 0.0 ? seconds : 0.0;
}

}  // namespace

void StreamTempoStage::SetTempo(float percent) {
    tempo_ = percent;
    PublishParameters();
}

void StreamTempoStage::SetPitch(float semitones) {
    pitch_ = semitones;
    PublishParameters();
}

void StreamTempoStage::SetRate(float factor) {
    rate_ = factor;
    PublishParameters();
}

double StreamTempoStage::GetLength() {
    if (!source_) return 0.0;
    const QWORD bytes = BASS_ChannelGetLength(source_, BASS_POS_BYTE);
    if (bytes == QWORD(-1)) return 0.0;
    return SecondsOnSource(source_, bytes);
}

double StreamTempoStage::GetPosition() {
    if (!source_) return 0.0;
    const QWORD sourceFrameBytes = QWORD(kBytesPerSample) * QWORD(channels_);
    if (!output_) {
        const int64_t bytes = sourceBytes_.load();
        return bytes < 0 ? 0.0 : SecondsOnSource(source_, QWORD(bytes));
    }
    // The library counts the output frames heard since the last attach or
    // seek, which is when the timeline restarted too.
    const QWORD heardBytes = BASS_ChannelGetPosition(output_, BASS_POS_BYTE);
    const int64_t heard = heardBytes == QWORD(-1) ? 0 : int64_t(heardBytes / sourceFrameBytes);
    const int64_t frame = timeline_.SourceAt(heard);
    return frame <= 0 ? 0.0 : SecondsOnSource(source_, QWORD(frame) * sourceFrameBytes);
}

void StreamTempoStage::RestartTimeline() {
    const int64_t bytes = sourceBytes_.load();
    startFrame_ = bytes < 0 ? 0 : bytes / (int64_t(kBytesPerSample) * channels_);
    returnedFrames_ = 0;
    timeline_.Reset(startFrame_);
}

DWORD StreamTempoStage::CreateOutputStream() {
    return BASS_StreamCreate(DWORD(int(sourceRate_)), DWORD(channels_), BASS_SAMPLE_FLOAT, StreamProc,
                             static_cast<StreamTempoStage*>(this));
}

void StreamTempoStage::SetSourcePosition(uint64_t bytes) {
    sourceBytes_.store(bytes == uint64_t(-1) ? -1 : int64_t(bytes));
}

StreamTempoStage::SourceRead StreamTempoStage::ReadSource(float* into, int frames, int* got) {
    *got = 0;
    // -1: the source's end (or a source freed under it); 0: nothing yet.
    const DWORD bytes =
        BASS_ChannelGetData(source_, into, DWORD(frames * channels_ * kBytesPerSample) | BASS_DATA_FLOAT);
    if (bytes == DWORD(-1)) return SourceRead::Ended;
    *got = int(bytes / DWORD(kBytesPerSample * channels_));
    if (*got == 0) return SourceRead::Stalled;
    const int64_t at = sourceBytes_.load();
    if (at >= 0) sourceBytes_.store(at + int64_t(*got) * kBytesPerSample * channels_);
    return SourceRead::Frames;
}

DWORD CALLBACK StreamTempoStage::StreamProc(DWORD, void* buffer, DWORD length, void* user) {
    auto* self = static_cast<StreamTempoStage*>(user);
    if (!self) return BASS_STREAMPROC_END;
    // Never wait here for the UI thread: it holds the mutex only while it
    // seeks or detaches, when what this request would get is dropped anyway,
    // and the engine asks again.
    std::unique_lock<std::mutex> lock(self->mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return 0;
    return self->Render(static_cast<float*>(buffer), length);
}
