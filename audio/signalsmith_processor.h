#pragma once
// The Signalsmith tempo stage: the source pulled through our own stretch
// engine by a user stream of the audio library. Each refill decodes up to
// 1024 source frames and asks the engine for as many output frames as the
// tempo ratio gives; the engine's transpose realises the pitch.
//
// Threads: the virtual operations run on the UI thread; the stream
// procedure runs on the mixing thread. Both take the stage's mutex; the
// procedure only tries it and answers "no data yet" when it is busy, so
// the mixing thread never waits for the UI thread, and the UI thread may
// flush or free the output while holding or without holding it.
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/heard_timeline.h"
#include "audio/sample_fifo.h"
#include "audio/stretch/stretch_engine.h"
#include "audio/tempo_processor.h"

class SignalsmithProcessor : public TempoProcessor {
public:
    ~SignalsmithProcessor() override;
    DWORD Attach(DWORD source, float sourceRate) override;
    void Detach() override;
    void SetTempo(float percent) override;
    void SetPitch(float semitones) override;
    void SetRate(float factor) override;
    float GetTempo() override;
    float GetPitch() override;
    float GetRate() override;
    bool IsActive() override;
    int GetAlgorithm() override { return TEMPO_ALGORITHM_SIGNALSMITH; }
    double GetLength() override;
    double GetPosition() override;
    void SetPosition(double seconds) override;
    DWORD GetSourceChannel() override;

    // Frames decoded per refill.
    static constexpr int kFillFrames = 1024;

    // The stream procedure (mixing thread); public for the tests that call
    // it as the engine would.
    static DWORD CALLBACK StreamProc(DWORD handle, void* buffer, DWORD length, void* user);

private:
    bool Fill();
    double Ratio() const;
    // Source frames between what goes in and what comes out at this ratio.
    int LatencyFrames(double ratio) const;
    // Processes n frames from the per-channel inputs into the FIFO.
    void ProcessIntoFifo(int n, double ratio);
    // Feeds `frames` source frames through the engine and drops the output.
    void PreRoll(int frames);
    float TonalityArgument() const;

    std::mutex mutex_;
    DWORD source_ = 0;
    DWORD output_ = 0;
    float sourceRate_ = 44100.0f;
    int channels_ = 2;
    float tempo_ = 0.0f;
    float pitch_ = 0.0f;
    float rate_ = 1.0f;
    bool sourceEnded_ = false;
    bool configured_ = false;

    StretchEngine engine_;
    // Sized at attach for the largest refill, so the mixing thread never allocates.
    std::vector<float> interleavedIn_;
    std::vector<std::vector<float>> channelIn_, channelOut_;
    std::vector<const float*> inPointers_;
    std::vector<float*> outPointers_;
    std::vector<float> interleavedOut_;
    SampleFifo fifo_;
    int maxOutFrames_ = 0;
    double outputCarry_ = 0.0;      // rounding left over between refills, output frames

    // Where the output has reached on the source's time line.
    HeardTimeline heard_;
    int64_t sourceFrame_ = 0;        // source frames fed (the drained zeros count on)
    int64_t outputFrames_ = 0;       // frames put into the FIFO since the last seek
    int drainRemaining_ = 0;         // zero frames still to feed after the source ended
};
