#pragma once
// The saved playlist and position at start-up and shutdown: the settings
// keep them (settings/playback_state.h), the player core opens what they
// give back. User-interface thread only.
#include "settings/playback_state.h"

// At start-up, when the command line gave nothing: restores the saved
// playlist, opens its current entry and seeks to the saved position. Nothing
// is announced and no other entry is tried when that one fails to open.
void RestorePlaybackState();
// The same with the state already read (ReadSavedPlaybackState).
void RestorePlaybackState(SavedPlaybackState saved);

// At shutdown, before SaveSettings: hands the playlist, current item and
// position to the settings (or empties them when [Playback] RememberState is
// off).
void SavePlaybackState();
