#pragma once
// The Playlist Manager dialog (930). UI thread only.

// Runs the dialog modally, owned by MainWindow.
void ShowPlaylistDialog();
// Tells an open Playlist Manager to select the entry that now plays.
void NotifyPlaylistDialog();
