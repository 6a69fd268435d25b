#pragma once
// The tempo stage between the decoding source of an item and the stream that
// plays: tempo (speed without pitch change), pitch (without speed change),
// and the length, position and seeking of what plays. One stage exists at a
// time; the core destroys and re-creates it for every item it opens.
//
// Handles are the audio library's 32-bit handles. All operations, the
// process-wide pointer and the algorithm choice are used on the UI thread.
#include <windows.h>  // DWORD: the audio library's handle type

class TempoProcessor {
public:
    // Frees the output stream it still holds.
    virtual ~TempoProcessor() = default;
    // Takes the decoding source (its sample rate in Hz) and returns the
    // playable output stream with the stored tempo, pitch and rate applied;
    // 0 on failure (the source then stays with the caller).
    virtual DWORD Attach(DWORD source, float sourceRate) = 0;
    // Frees the output stream (the SoundTouch stage frees its source with
    // it) and forgets it. Safe when the output was already freed.
    virtual void Detach() = 0;
    virtual void SetTempo(float percent) = 0;    // 0 = unchanged
    virtual void SetPitch(float semitones) = 0;
    virtual void SetRate(float factor) = 0;      // 1 = unchanged
    virtual float GetTempo() = 0;
    virtual float GetPitch() = 0;
    virtual float GetRate() = 0;
    // An output stream is attached.
    virtual bool IsActive() = 0;
    // 0 SoundTouch (owns and frees its source), 1 Speedy, 2 Signalsmith.
    virtual int GetAlgorithm() = 0;
    // Seconds on the source's time line; 0 without length or attachment.
    virtual double GetLength() = 0;
    virtual double GetPosition() = 0;
    // Moves playback there and drops buffered output, so it is heard at once.
    virtual void SetPosition(double seconds) = 0;
    virtual DWORD GetSourceChannel() = 0;
};

constexpr int TEMPO_ALGORITHM_SOUNDTOUCH = 0;
constexpr int TEMPO_ALGORITHM_SPEEDY = 1;
constexpr int TEMPO_ALGORITHM_SIGNALSMITH = 2;

// The one stage (null when none) and the algorithm of its next creation.
extern TempoProcessor* CurrentTempoProcessor;
extern int CurrentTempoAlgorithm;

// 1 Speedy, 2 Signalsmith, anything else SoundTouch; null when it cannot be
// allocated. Starts with tempo 0, pitch 0, rate 1, 44100 Hz.
TempoProcessor* CreateTempoProcessor(int algorithm);
// Stores 0, 1 or 2 (any other value as 0) for the next creation.
void SetTempoAlgorithm(int algorithm);
// The current stage, created with CurrentTempoAlgorithm when there is none.
TempoProcessor* GetTempoProcessor();
// Detaches and destroys the current stage; nothing when there is none.
void DestroyTempoProcessor();

// Where GetTempoProcessor gets new stages: CreateTempoProcessor unless a
// test puts a stage of its own in the core's path (null restores it).
using TempoProcessorFactory = TempoProcessor* (*)(int algorithm);
void SetTempoProcessorFactory(TempoProcessorFactory factory);
