#pragma once
// Transport: playing playlist entries (with forward skipping over entries
// that fail), play, pause, stop, previous and next, seeking, the seek step,
// volume, mute, repeat, the output device and Jump to Time.
// Everything here runs on the user-interface thread unless a line says so.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "settings/settings.h"  // kSeekStepCount, the [Movement] switches

using Playlist = std::vector<std::wstring>;

// The playlist being played and its current entry (-1 when none). Written on
// the UI thread only (also by the playlist builders, radio, podcasts, the
// scheduler and bookmarks, which set CurrentIndex to -1 before replacing the
// list). Readers test 0 <= CurrentIndex < size before using the entry.
extern Playlist CurrentPlaylist;
extern int CurrentIndex;
// Set while PlayPlaylistItem runs: a message box inside an open runs a modal
// loop, and nested moves through the playlist find it set and do nothing.
extern bool PlayItemBusy;

// The output is muted. Written on the UI thread (mute command, scheduler),
// read by the gain stage on the audio thread, hence atomic.
extern std::atomic<bool> Muted;

// Playlist movement. autoplay false opens the entry and leaves it paused.
void PlayPlaylistItem(int index, bool autoplay);
void PlayNext(bool autoplay);
void PlayPrevious();
void JumpTracks(int delta);

// Transport of the current item.
void Play();
void Pause();
void TogglePlayPause();
void Stop();

// Seeks by a signed number of seconds, clamped to the item; nothing on a
// live stream or while an item opens.
void SeekRelative(double seconds);
// Seeks to an absolute position in seconds, clamped to [0, length].
void SeekTo(double seconds);
// Position in seconds from the start of the item; 0 when nothing plays.
double GetPlaybackPosition();

// The seek steps: 12 rows; [Movement] CurrentSeek 12 is the chapter step.
struct SeekStep {
    double amount;        // seconds for a time step, entries for a track step
    const char* name;     // English interface text, spoken translated
    int optionsCheckBox;  // its check box in the Options dialog
    bool isTracks;
};
constexpr int kChapterSeekStep = 12;
extern const SeekStep SeekSteps[kSeekStepCount];

// Whether step `index` (0..12) can be chosen now: its switch is on and, for a
// track step, the playlist holds two or more entries; for the chapter step,
// chapter seeking is on and the item has chapters.
bool IsSeekStepAvailable(int index);
void CycleSeekStep(int direction);
// The amount of the current step's row; 5 for the chapter step.
double GetSeekStepSeconds();
void SpeakSeekStep();

// Volume (a linear factor; the audible gain is its square), mute, repeat.
void SetVolume(float volume);
void ToggleMute();
void CycleRepeatMode();

// Re-initialises the output on `device` (-1 = default), keeping the current
// item, its position and whether it played. False when the device failed
// (the player is then on the default device with nothing loaded).
bool ReinitOutputDevice(int device);
void SwitchOutputDevice(int device);
void ShowDeviceMenu(HWND window);

// Index that PlayPrevious plays, or -1 when it restarts the current item
// (more than 3 seconds in). Pure rule, for PlayPrevious and its tests.
int PreviousTrackTarget(int currentIndex, bool canRestart, double positionSeconds);
