#pragma once
// The SoundTouch tempo stage: a BASS_FX tempo stream over the source, which
// it frees together with its output. No lock: the tempo stream does its own
// processing on the audio library's threads.
#include "audio/tempo_processor.h"

// The highest source sample rate SoundTouch works at, in Hz: its tempo stream
// refuses a source above it, so Attach then returns 0.
constexpr float kSoundTouchMaxRate = 192000.0f;

class SoundTouchProcessor : public TempoProcessor {
public:
    ~SoundTouchProcessor() override;
    DWORD Attach(DWORD source, float sourceRate) override;
    void Detach() override;
    void SetTempo(float percent) override;
    void SetPitch(float semitones) override;
    void SetRate(float factor) override;
    float GetTempo() override { return tempo_; }
    float GetPitch() override { return pitch_; }
    float GetRate() override { return rate_; }
    bool IsActive() override { return output_ != 0; }
    int GetAlgorithm() override { return TEMPO_ALGORITHM_SOUNDTOUCH; }
    double GetLength() override;
    double GetPosition() override;
    void SetPosition(double seconds) override;
    DWORD GetSourceChannel() override { return source_; }

private:
    DWORD source_ = 0;
    DWORD output_ = 0;
    float sourceRate_ = 44100.0f;
    float tempo_ = 0.0f;
    float pitch_ = 0.0f;
    float rate_ = 1.0f;
};
