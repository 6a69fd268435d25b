#pragma once
// The Speedy tempo stage: the source pulled through a sonic time-scale
// stream by a user stream of the audio library. With the non-linear
// speed-up on, the Speedy analysis chooses the speed of every 10 ms: toward
// normal speed where the sound changes, beyond the user's speed where it is
// steady or silent. Attach and a seek read nothing of the source: the
// first request after them does.
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/stream_tempo_stage.h"

struct SpeedyStream;

class SpeedyProcessor : public StreamTempoStage {
public:
    ~SpeedyProcessor() override;
    DWORD Attach(DWORD source, float sourceRate) override;
    void Detach() override;
    bool IsActive() override;
    int GetAlgorithm() override { return TEMPO_ALGORITHM_SPEEDY; }
    void SetPosition(double seconds) override;

    // Frames decoded per refill.
    static constexpr int kFillFrames = 2048;

    // The speed sonic is given for the stored tempo and rate, 0.1 .. 6.
    float NominalSpeed() const;

private:
    void PublishParameters() override;
    DWORD Render(float* out, DWORD length) override;
    // A speedy stream for the attached format with the current settings,
    // its buffers allocated and warmed; null on failure (UI thread).
    // reportBuffers: the connector says its buffer sizes (the first stream only).
    SpeedyStream* CreateConfiguredStream(bool reportBuffers);
    // Under the mutex: gives the stream what was published since the last call.
    void ApplyPublishedParameters();
    // One refill of the time scaler from the source.
    SourceRead Fill();
    int64_t SourceFrameReached();

    bool nonlinear_ = true;  // the UI thread's side

    // From the UI thread to the producer: speed and pitch factor, and a
    // count that changes with them.
    std::atomic<float> publishedSpeed_{1.0f};
    std::atomic<float> publishedPitch_{1.0f};
    std::atomic<uint32_t> publishedVersion_{0};

    // The producer's side, under the mutex.
    SpeedyStream* stream_ = nullptr;
    bool sourceEnded_ = false;
    uint32_t appliedVersion_ = 0;
    std::vector<float> input_;       // one refill, interleaved; sized at attach
};
