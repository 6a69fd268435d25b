#pragma once
// The Signalsmith tempo stage: the source pulled through our own stretch
// engine by a user stream of the audio library. Each refill decodes up to
// 1024 source frames and asks the engine for as many output frames as the
// tempo ratio gives; the engine's transpose realises the pitch. The UI
// thread may flush or free the output while holding the mutex or without
// it. Attach and a seek read nothing of the source: the first request
// after them feeds the engine its latency's worth (the pre-roll), then what
// it asks for.
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/sample_fifo.h"
#include "audio/stream_tempo_stage.h"
#include "audio/stretch/stretch_engine.h"

class SignalsmithProcessor : public StreamTempoStage {
public:
    ~SignalsmithProcessor() override;
    DWORD Attach(DWORD source, float sourceRate) override;
    void Detach() override;
    bool IsActive() override;
    int GetAlgorithm() override { return TEMPO_ALGORITHM_SIGNALSMITH; }
    void SetPosition(double seconds) override;

    // Frames decoded per refill.
    static constexpr int kFillFrames = 1024;

private:
    void PublishParameters() override;
    DWORD Render(float* out, DWORD length) override;
    // One refill of the FIFO: from the source, or the drain after its end.
    SourceRead Fill();
    // Source frames between what goes in and what comes out at this ratio
    // (the drain at the end of the source).
    int LatencyFrames(double ratio) const;
    // Processes n frames from the per-channel inputs into the FIFO.
    void ProcessIntoFifo(int n, double ratio);
    // Feeds the engine the rest of its latency's worth of the source and
    // drops what comes out (after attach and a seek); false while the
    // source stalls before that much has gone in.
    bool PreRoll();
    float TonalityArgument() const;
    // Under the mutex: gives the engine the pitch published since the last call.
    void ApplyPublishedPitch();

    // From the UI thread to the producer: the tempo ratio (clamped), the
    // pitch and tonality argument, and a count that changes with the pitch.
    std::atomic<double> publishedRatio_{1.0};
    std::atomic<float> publishedPitch_{0.0f};
    std::atomic<float> publishedTonality_{0.0f};
    std::atomic<uint32_t> publishedPitchVersion_{0};

    // The producer's side, under the mutex.
    bool sourceEnded_ = false;
    bool configured_ = false;
    uint32_t appliedPitchVersion_ = 0;
    StretchEngine engine_;
    // Sized at attach for the largest refill (and the pre-roll), so the
    // mixing thread never allocates.
    std::vector<float> interleavedIn_;
    std::vector<std::vector<float>> channelIn_, channelOut_;
    std::vector<const float*> inPointers_;
    std::vector<float*> outPointers_;
    std::vector<float> interleavedOut_;
    SampleFifo fifo_;
    int maxOutFrames_ = 0;
    int drainRemaining_ = 0;         // zero frames still to feed after the source ended
    int preRollRemaining_ = 0;       // source frames the pre-roll still takes
    int64_t fedFrames_ = 0;          // frames into the engine since the restart (the drain's too)
};
