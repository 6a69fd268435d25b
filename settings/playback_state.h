#pragma once
// What survives a restart besides the plain settings: the effect switches and
// values ([DSPEffects], [DSPParams]), the recent files ([RecentFiles]), the
// playlist with its current item and position ([State], [Playlist]) and the
// per-file resume positions (database). User-interface thread only.
#include <string>

// [DSPEffects] ConvolutionIR: the impulse-response file of the convolution
// reverb, at most 260 characters, empty for none. Written by
// LoadEffectSettings and the Options dialog's file button; saved as held.
extern std::wstring DSPEffectsConvolutionIR;

// Hands the stored effect switches, impulse response and parameter values to
// the effect chain and fills RecentFiles. Once, while the main window is
// created, after the database is open and the effect defaults are set.
void LoadEffectSettings();

// Writes [DSPEffects], [DSPParams] and [RecentFiles]; part of SaveSettings.
void SaveEffectSettings();

// Seconds to resume the just-opened file at, 0 = from the start. Called by
// OpenFile once the stream and its tempo stage exist.
double GetResumePosition(const std::wstring& path);

// Stores the playing position of path (the current entry) when per-file
// resume is on and the item is long enough. A position at the very end of
// the item is stored as 0, so the next open starts from the beginning.
void SaveResumePosition(const std::wstring& path);

// At start-up, when the command line gave nothing: restores the saved
// playlist, opens its current entry and seeks to the saved position.
void RestorePlaybackState();

// At shutdown, before SaveSettings: writes the playlist, current item and
// position (or empties them when [Playback] RememberState is off).
void SavePlaybackState();
