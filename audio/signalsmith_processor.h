#pragma once
// The Signalsmith tempo stage: the source pulled through our own stretch
// engine by a user stream of the audio library. Each refill decodes up to
// 1024 source frames and asks the engine for as many output frames as the
// tempo ratio gives; the engine's transpose realises the pitch.
//
// Threads: the virtual operations run on the UI thread; the stream
// procedure runs on the mixing thread. The procedure holds the stage's
// mutex while it decodes and processes, and only tries it, so the mixing
// thread never waits for the UI thread, and the UI thread may flush or free
// the output while holding or without holding it. The UI thread takes the
// mutex only to attach, seek and detach; tempo, pitch and the position pass
// between the threads in atomics, so asking for the position or changing
// the tempo never costs the output a request. Attach and a seek leave
// output ready for the first request.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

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
    // The source's position: it runs ahead of what is heard by the
    // engine's latency, the FIFO and the output stream's buffer.
    double GetPosition() override;
    void SetPosition(double seconds) override;
    DWORD GetSourceChannel() override;

    // Frames decoded per refill.
    static constexpr int kFillFrames = 1024;
    // Output made ready at attach and after a seek: the most the audio
    // engine asks for at once.
    static constexpr int kPrimeFrames = 8192;

    // The stream procedure (mixing thread); public for the tests that call
    // it as the engine would.
    static DWORD CALLBACK StreamProc(DWORD handle, void* buffer, DWORD length, void* user);

private:
    bool Fill();
    // Source frames between what goes in and what comes out at this ratio
    // (the drain at the end of the source).
    int LatencyFrames(double ratio) const;
    // Processes n frames from the per-channel inputs into the FIFO.
    void ProcessIntoFifo(int n, double ratio);
    // Feeds the engine's latency worth of the source through it and drops
    // the output (attach).
    void PreRoll();
    // Under the mutex: output ready for one request, or the source's end.
    void Prime();
    float TonalityArgument() const;
    // Publishes the stored tempo, rate and pitch to the producer (UI thread).
    void PublishParameters();
    // Under the mutex: gives the engine the pitch published since the last call.
    void ApplyPublishedPitch();
    void SetSourcePosition(uint64_t bytes);  // as the library answers; -1 unknown
    void AddSourceBytes(DWORD bytes);

    std::mutex mutex_;
    // The UI thread's side; the producer reads source_ under the mutex.
    DWORD source_ = 0;
    DWORD output_ = 0;
    float sourceRate_ = 44100.0f;
    int channels_ = 2;
    float tempo_ = 0.0f;
    float pitch_ = 0.0f;
    float rate_ = 1.0f;

    // From the UI thread to the producer: the tempo ratio (clamped), the
    // pitch and tonality argument, and a count that changes with the pitch.
    std::atomic<double> publishedRatio_{1.0};
    std::atomic<float> publishedPitch_{0.0f};
    std::atomic<float> publishedTonality_{0.0f};
    std::atomic<uint32_t> publishedPitchVersion_{0};
    // From the producer to the UI thread: the source's byte position.
    std::atomic<int64_t> sourceBytes_{0};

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
};
