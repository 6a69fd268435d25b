#pragma once
// The Speedy tempo stage: the source pulled through a sonic time-scale
// stream by a user stream of the audio library. With the non-linear
// speed-up on, the Speedy analysis chooses the speed of every 10 ms: toward
// normal speed where the sound changes, beyond the user's speed where it is
// steady or silent.
//
// Threads: the virtual operations run on the UI thread; the stream
// procedure runs on the mixing thread. Both take the stage's mutex; the
// procedure only tries it and answers "no data yet" when it is busy, so
// the mixing thread never waits for the UI thread.
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/heard_timeline.h"
#include "audio/tempo_processor.h"

struct SpeedyStream;

class SpeedyProcessor : public TempoProcessor {
public:
    ~SpeedyProcessor() override;
    DWORD Attach(DWORD source, float sourceRate) override;
    void Detach() override;
    void SetTempo(float percent) override;
    void SetPitch(float semitones) override;
    void SetRate(float factor) override;
    float GetTempo() override;
    float GetPitch() override;
    float GetRate() override;
    bool IsActive() override;
    int GetAlgorithm() override { return TEMPO_ALGORITHM_SPEEDY; }
    double GetLength() override;
    double GetPosition() override;
    void SetPosition(double seconds) override;
    DWORD GetSourceChannel() override;

    // Frames decoded per refill.
    static constexpr int kFillFrames = 2048;

    // The speed sonic is given for the stored tempo and rate, 0.1 .. 6.
    float NominalSpeed() const;

    // The stream procedure (mixing thread); public for tests.
    static DWORD CALLBACK StreamProc(DWORD handle, void* buffer, DWORD length, void* user);

private:
    // A speedy stream for the attached format with the current settings,
    // its buffers allocated and warmed; null on failure (UI thread).
    SpeedyStream* CreateConfiguredStream();
    void ApplySpeedyParameters(SpeedyStream* stream);
    bool Fill();
    void AddCheckpoint();

    std::mutex mutex_;
    DWORD source_ = 0;
    DWORD output_ = 0;
    SpeedyStream* stream_ = nullptr;
    float sourceRate_ = 44100.0f;
    int channels_ = 2;
    float tempo_ = 0.0f;
    float pitch_ = 0.0f;
    float rate_ = 1.0f;
    bool sourceEnded_ = false;
    bool nonlinear_ = true;

    std::vector<float> input_;       // one refill, interleaved; sized at attach

    HeardTimeline heard_;
    int64_t startFrame_ = 0;         // source frame at the last attach or seek
    int64_t outputTaken_ = 0;        // frames read out of sonic since then
};
