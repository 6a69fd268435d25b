#pragma once
// The Speedy tempo stage: the source pulled through a sonic time-scale
// stream by a user stream of the audio library. With the non-linear
// speed-up on, the Speedy analysis chooses the speed of every 10 ms: toward
// normal speed where the sound changes, beyond the user's speed where it is
// steady or silent.
//
// Threads: the virtual operations run on the UI thread; the stream
// procedure runs on the mixing thread. The procedure holds the stage's
// mutex while it decodes and processes, and only tries it, so the mixing
// thread never waits for the UI thread. The UI thread takes the mutex only
// to attach, seek and detach; tempo, pitch and the position pass between
// the threads in atomics, so asking for the position or changing the tempo
// never costs the output a request. Attach and a seek leave output ready
// for the first request.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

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
    // The source's position: it runs ahead of what is heard by what waits
    // in sonic and in the output stream's buffer.
    double GetPosition() override;
    void SetPosition(double seconds) override;
    DWORD GetSourceChannel() override;

    // Frames decoded per refill.
    static constexpr int kFillFrames = 2048;
    // Output made ready at attach and after a seek: the most the audio
    // engine asks for at once.
    static constexpr int kPrimeFrames = 8192;

    // The speed sonic is given for the stored tempo and rate, 0.1 .. 6.
    float NominalSpeed() const;

    // The stream procedure (mixing thread); public for tests.
    static DWORD CALLBACK StreamProc(DWORD handle, void* buffer, DWORD length, void* user);

private:
    // A speedy stream for the attached format with the current settings,
    // its buffers allocated and warmed; null on failure (UI thread).
    SpeedyStream* CreateConfiguredStream();
    // Publishes the stored tempo, rate and pitch to the producer (UI thread).
    void PublishParameters();
    // Under the mutex: gives the stream what was published since the last call.
    void ApplyPublishedParameters();
    bool Fill();
    // Under the mutex: output ready for one request, or the source's end.
    void Prime();
    void SetSourcePosition(uint64_t bytes);  // as the library answers; -1 unknown

    std::mutex mutex_;
    // The UI thread's side; the producer reads source_ under the mutex.
    DWORD source_ = 0;
    DWORD output_ = 0;
    float sourceRate_ = 44100.0f;
    int channels_ = 2;
    float tempo_ = 0.0f;
    float pitch_ = 0.0f;
    float rate_ = 1.0f;
    bool nonlinear_ = true;

    // From the UI thread to the producer: speed and pitch factor, and a
    // count that changes with them.
    std::atomic<float> publishedSpeed_{1.0f};
    std::atomic<float> publishedPitch_{1.0f};
    std::atomic<uint32_t> publishedVersion_{0};
    // From the producer to the UI thread: the source's byte position.
    std::atomic<int64_t> sourceBytes_{0};

    // The producer's side, under the mutex.
    SpeedyStream* stream_ = nullptr;
    bool sourceEnded_ = false;
    uint32_t appliedVersion_ = 0;
    std::vector<float> input_;       // one refill, interleaved; sized at attach
};
