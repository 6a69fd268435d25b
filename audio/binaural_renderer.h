#pragma once
// The 3D audio renderer: the stereo signal for headphones through Steam
// Audio's head-related transfer functions ("lib\phonon.dll", loaded at run
// time). Stereo mode ("Binaural") places the two channels as two sources on a
// circle around the listener; surround mode ("5.1 Surround") spreads them
// over six virtual speakers first. Geometry comes from effect parameters 31
// to 37; the wet share (parameter 30) is passed in.
//
// Threads: InitBinauralRenderer and SetBinauralSurround run on the UI thread
// and enter the renderer's lock; ProcessBinaural runs on the mixing thread,
// only tries the lock (a busy lock leaves the buffer dry) and never
// allocates: every buffer is made by the preparation.
#include <windows.h>

#include <atomic>
#include <string>

#include "audio/steam_audio_api.h"

inline constexpr int kBinauralBlock = 128;         // frames per Steam Audio block
inline constexpr int kBinauralQueue = 256;         // frames waiting to fill a block
inline constexpr int kBinauralFifo = 16384;        // rendered frames waiting to be mixed
inline constexpr int kBinauralScratchFrames = 4096; // 16-bit conversion chunk
inline constexpr int kBinauralErrorChars = 256;    // error text, terminator included

struct BinauralRenderer {
    std::atomic<int> stage{0};  // last step of ProcessBinaural reached (see binaural_renderer.cpp)
    steam_audio::Context context = nullptr;
    steam_audio::Hrtf hrtf = nullptr;
    steam_audio::BinauralEffect stereoEffects[2] = {};
    steam_audio::BinauralEffect surroundEffects[6] = {};  // FL, FR, C, SL, SR, RC
    float* effectInput = nullptr;
    float* effectOutputLeft = nullptr;
    float* effectOutputRight = nullptr;
    float* savedOutputLeft = nullptr;
    float* savedOutputRight = nullptr;
    float* speakerFeeds = nullptr;  // 6 x 128, speaker after speaker
    float* surroundSumLeft = nullptr;
    float* surroundSumRight = nullptr;
    float* scratch = nullptr;       // 2 x kBinauralScratchFrames floats
    float queueLeft[kBinauralQueue] = {};
    float queueRight[kBinauralQueue] = {};
    int queuedFrames = 0;
    float fifoLeft[kBinauralFifo] = {};
    float fifoRight[kBinauralFifo] = {};
    int fifoFrames = 0;
    int sampleRate = 0;
    std::atomic<bool> ready{false};
    int surround = 0;                      // 0 stereo, 1 surround
    std::atomic<bool> rearSpeaker{true};
    wchar_t errorText[kBinauralErrorChars] = {};
    CRITICAL_SECTION lock;
    // Set by the mixing thread while ProcessBinaural holds the lock, so that
    // the fault path of the DSP callback can release it (mixing thread only).
    bool heldByMixer = false;
};

// The process-wide renderer, created on first use (UI thread); null only when
// it cannot be allocated. PeekBinauralRenderer never creates (any thread).
BinauralRenderer* GetBinauralRenderer();
BinauralRenderer* PeekBinauralRenderer();

// Prepares the renderer for a stream of that rate. False with the reason in
// errorText, in the active language. Ready at the same rate: true at once.
bool InitBinauralRenderer(BinauralRenderer* renderer, int sampleRate);
// Switches between stereo and surround mode; not ready: only records it.
void SetBinauralSurround(BinauralRenderer* renderer, bool surround);
// Renders interleaved stereo frames in place; wet 0..1 (>= 1 replaces the
// signal). The wet signal is late by the 128 primed frames plus the queue.
void ProcessBinaural(BinauralRenderer* renderer, float* samples, int frames, float wet);
// The 16-bit path's float buffer: 2 x frames floats, null when frames is
// above kBinauralScratchFrames or the renderer is not prepared.
float* GetBinauralScratch(BinauralRenderer* renderer, int frames);
// After a fault inside ProcessBinaural (mixing thread): releases the lock
// that the fault left held.
void ReleaseBinauralLockAfterFault(BinauralRenderer* renderer);

// The direction of a source at `azimuth` degrees on the unit circle around
// the origin, seen from a listener at (x, y, z); azimuth 0 is straight ahead
// (-z), positive azimuths lie to the right (+x).
steam_audio::Vector3 ComputeSourceDirection(float azimuth, float x, float y, float z);
