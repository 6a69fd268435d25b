#pragma once
// The mixing thread: pulls every playing stream through its chain into its
// playback buffer, resamples to the device rate and writes the device.
#include <windows.h>

#include <cstdint>

namespace bass_standin {

// Starts the thread on a device of DeviceList() (0 = nowhere at `freq`,
// 1 = the system default, falling back to nowhere when it has no endpoint).
// false when an explicit endpoint can't be opened.
bool StartMixer(int device, DWORD freq);
void StopMixer();

// The device stopped answering and no output has opened again yet: nothing
// plays and no position moves. The mixing thread tries again by itself about
// once a second; RetryLostDevice asks it to try at once. Any thread.
bool MixerDeviceLost();
void RetryLostDevice();
// The device of DeviceList() the mixer plays on: the one it started on, or 1
// (the system default) while that one is away; the mixer goes back to it
// by itself once it can be opened again.
int MixerDevice();

// Mixing cycles: the thread counts a cycle as started before it reads the
// playing set and as finished once it is done with it (see WaitForMixer).
uint64_t MixerCyclesStarted();
uint64_t MixerCyclesFinished();
bool MixerRunning();
// True on the mixing thread (a tiny query for tests and for waits that must
// not run there).
bool OnMixingThread();
DWORD MixingThreadId();   // 0 when no mixer runs
// The device's channel count (2 until a device is open).
int MixChannels();
// Nothing has played for a while and the device output has been let go of
// (never with BASS_CONFIG_DEV_NONSTOP); it opens again when a stream plays.
bool MixerOutputIdle();
// A stream started playing: an idle mixer opens its output and mixes it.
void WakeMixer();
// Sets a playing stream's buffer capacity for the current settings (UI thread,
// processLock held).
class Stream;
void SizePlaybackBuffer(Stream& s);

// Sees every block the mixer writes to the device (device rate and channel
// count, after volume). For tests; null to stop. Called on the mixing thread.
using MixObserver = void (*)(const float* interleaved, int frames, int channels, int rate, void* user);
void SetMixObserver(MixObserver observer, void* user);

} // namespace bass_standin
