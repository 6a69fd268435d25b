#pragma once
// What survives a restart besides the plain settings: the effect switches and
// values ([DSPEffects], [DSPParams]), the recent files ([RecentFiles]), the
// playlist with its current item and position ([State], [Playlist]) and the
// per-file resume positions (database). Only reads, checks and writes: the
// player core opens what was restored (app/program/restore_state.h). User-interface
// thread only.
#include <string>
#include <vector>

// [DSPEffects] ConvolutionIR: the impulse-response file of the convolution
// reverb, at most 260 characters, empty for none. Written by
// LoadEffectSettings and the Options dialog's file button; saved as held.
extern std::wstring DSPEffectsConvolutionIR;

// At most 10 recently opened local files, newest first ([RecentFiles]).
// Filled by LoadEffectSettings and saved with the settings; the player core
// changes it only through AddRecentFile (app/playlists/playlist_files.h).
extern std::vector<std::wstring> RecentFiles;

// Longest playlist entry, recent file or last file read back, in characters.
// Paths and addresses that play are kept whole up to this length.
inline constexpr size_t kStoredEntryLength = 2047;

// Hands the stored effect switches, impulse response and parameter values to
// the effect chain and fills RecentFiles. Once, while the main window is
// created, after the database is open and the effect defaults are set.
void LoadEffectSettings();

// Writes [DSPEffects], [DSPParams] and [RecentFiles]; part of SaveSettings.
void SaveEffectSettings();

// The saved playlist as stored: empty when [Playback] RememberState is off or
// nothing was saved. current lies inside playlist whenever it is not empty;
// position is in seconds, 0 = from the start of the entry.
struct SavedPlaybackState {
    std::vector<std::wstring> playlist;
    int current = -1;
    double position = 0.0;
};
SavedPlaybackState ReadSavedPlaybackState();

// Stores the playlist, the current index (may be -1) and the position in
// seconds of the current entry into the settings document, or empties them
// when [Playback] RememberState is off. The next SaveSettings writes them.
void WriteSavedPlaybackState(const std::vector<std::wstring>& playlist, int current, double position);
// The same with [Playback] RememberState given: for a snapshot stored on
// another thread (the settings document is safe on any thread).
void WriteSavedPlaybackState(const std::vector<std::wstring>& playlist, int current, double position,
                             bool rememberState);

// Seconds to resume the just-opened file at, 0 = from the start. Called by
// OpenFile once the stream and its tempo stage exist.
double GetResumePosition(const std::wstring& path);

// Stores the playing position of path (the current entry) when per-file
// resume is on and the item is long enough. A position at the very end of
// the item is stored as 0, so the next open starts from the beginning.
// Callers hold an output stream.
void SaveResumePosition(const std::wstring& path);
