#pragma once
// The mixing thread: pulls every playing stream through its chain into its
// playback buffer, resamples to the device rate and writes the device.
#include <windows.h>

namespace bass_standin {

// Starts the thread on a device of DeviceList() (0 = nowhere at `freq`,
// 1 = the system default, falling back to nowhere when it has no endpoint).
// false when an explicit endpoint can't be opened.
bool StartMixer(int device, DWORD freq);
void StopMixer();
// Sets a playing stream's buffer capacity for the current settings (UI thread,
// processLock held).
class Stream;
void SizePlaybackBuffer(Stream& s);

// Sees every block the mixer writes to the device (device rate and channel
// count, after volume). For tests; null to stop. Called on the mixing thread.
using MixObserver = void (*)(const float* interleaved, int frames, int channels, int rate, void* user);
void SetMixObserver(MixObserver observer, void* user);

} // namespace bass_standin
