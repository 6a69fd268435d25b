#pragma once
// What the Speedy and Signalsmith stages share: both pull the source
// through a time-scale engine of their own into a user stream of the audio
// library, and keep the tempo, pitch, rate and the source's position the
// same way.
//
// Threads: the virtual operations run on the UI thread; the stream
// procedure runs on the mixing thread. The procedure holds the stage's
// mutex while it decodes and processes, and only tries it, so the mixing
// thread never waits for the UI thread. The UI thread takes the mutex only
// to attach, seek and detach, and reads nothing of the source then: the
// source is decoded by the stream procedure alone, so the window never
// waits for a decoder (a SoundFont still loading the samples of a song, a
// decoder running behind). Tempo, pitch and the position pass between the
// threads in atomics, so asking for the position or changing the tempo
// never costs the output a request.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "audio/output_timeline.h"
#include "audio/tempo_processor.h"

class StreamTempoStage : public TempoProcessor {
public:
    void SetTempo(float percent) override;
    void SetPitch(float semitones) override;
    void SetRate(float factor) override;
    float GetTempo() override { return tempo_; }
    float GetPitch() override { return pitch_; }
    float GetRate() override { return rate_; }
    DWORD GetSourceChannel() override { return source_; }
    double GetLength() override;
    // The position of what is heard: the source frame that the output frame
    // now reaching the ear came from. The source itself runs ahead of it by
    // what the FIFO, the time scaler and the output stream's buffer hold.
    double GetPosition() override;

    // The stream procedure (mixing thread); public for the tests that call
    // it as the audio library would, with the stage as `user`.
    static DWORD CALLBACK StreamProc(DWORD handle, void* buffer, DWORD length, void* user);

protected:
    // Hands the stored tempo, rate and pitch to the producer (UI thread).
    virtual void PublishParameters() = 0;
    // Under the mutex, on the mixing thread: fills `length` bytes of float
    // output and returns the procedure's answer.
    virtual DWORD Render(float* out, DWORD length) = 0;

    // The playing stream for the source's rate and channels, 0 on failure.
    DWORD CreateOutputStream();
    // What a read of the source gave: frames, nothing for now (it stalls:
    // the next request tries again, the output's time standing still), or
    // its end.
    enum class SourceRead { Frames, Stalled, Ended };
    // Up to `frames` float frames of the source into `into`, *got of them
    // (under the mutex, on the mixing thread).
    SourceRead ReadSource(float* into, int frames, int* got);
    void SetSourcePosition(uint64_t bytes);  // as the library answers; -1 unknown

    // Under the mutex. The output starts again (attach, seek) at the
    // source's current position.
    void RestartTimeline();
    // `frames` more output frames went to the audio library (padding too).
    void NoteReturned(int frames) { returnedFrames_ += frames; }
    // The output produced so far, `pendingFrames` of it not yet handed to
    // the library, reaches `sourceFrame` on the source's time line.
    void NoteProduced(int64_t pendingFrames, int64_t sourceFrame) {
        timeline_.Add(returnedFrames_ + pendingFrames, sourceFrame);
    }
    // Padding after the end: it stands at the last source frame reached.
    void NotePadding(int frames) {
        returnedFrames_ += frames;
        timeline_.Add(returnedFrames_, INT64_MIN);
    }
    // The source frame where the timeline restarted.
    int64_t startFrame_ = 0;

    static constexpr int kBytesPerSample = 4;  // the source and the output are float

    std::mutex mutex_;
    // The UI thread's side; the producer reads source_ under the mutex.
    DWORD source_ = 0;
    DWORD output_ = 0;
    float sourceRate_ = 44100.0f;
    int channels_ = 2;
    float tempo_ = 0.0f;
    float pitch_ = 0.0f;
    float rate_ = 1.0f;
    // From the producer to the UI thread: the source's byte position.
    std::atomic<int64_t> sourceBytes_{0};

private:
    OutputTimeline timeline_;
    int64_t returnedFrames_ = 0;  // since the restart (under the mutex)
};
