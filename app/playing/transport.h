#pragma once
// Transport: moving through the playlist and through the current item, and
// the volume, mute and repeat commands. The output device commands are in
// app/playing/output_devices.h, Jump to Time in app/dialogs/jump_to_time_dialog.h.
// UI thread only.
#include <windows.h>

#include <functional>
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
// The entry at `index` of CurrentPlaylist; null when `index` names none.
// Valid until CurrentPlaylist changes.
const std::wstring* PlaylistEntry(int index);
// Set while PlayPlaylistItem runs, and while the address it opens connects:
// a message box inside an open runs a modal loop, and nested moves through
// the playlist find it set and do nothing.
extern bool PlayItemBusy;

// The output is muted. Read anywhere on the UI thread; written only through
// SetMuted, which hands the value on to the gain stage.
extern bool Muted;
void SetMuted(bool muted);

// Playlist movement. autoplay false opens the entry and leaves it paused.
// An entry that is an address connects without holding the window: the
// request, and PlayItemBusy, last until it plays or the forward retry has
// given up, and `then` runs at that point (not when the request was ignored,
// or given up for a newer open or a stop).
using AfterPlayRequest = std::function<void()>;
void PlayPlaylistItem(int index, bool autoplay, AfterPlayRequest then = nullptr);
// True, and "Still connecting" is said, while an entry connects: a move
// through the playlist asked for now would be ignored. A dialog asks first
// and stays open instead of closing on a request that does nothing.
bool IgnoredWhileConnecting();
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

// Hands [Playback] Volume, [Advanced] LegacyVolume and Muted to the gain
// stage, which the mixing thread reads. Every writer of the volume calls it.
void PublishGainValues();

// Index that PlayPrevious plays, or -1 when it restarts the current item
// (more than 3 seconds in). Pure rule, for PlayPrevious and its tests.
int PreviousTrackTarget(int currentIndex, bool canRestart, double positionSeconds);
