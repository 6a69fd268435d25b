#pragma once
// The start of the player: library search, log, single instance (hand-over
// to the running player), settings and the command-line playlist, the main
// window and the message loop.
#include <windows.h>

// Named mutex owned by the running player for its whole life.
inline constexpr wchar_t kSingleInstanceMutex[] = L"QuavelleSingleInstance";

// The whole life of the process; the result is its exit code: 0 after a
// hand-over, 1 when the window cannot be created, else the quit code.
int RunPlayer(HINSTANCE instance, int showCommand);

// The existing command-line arguments (playlist files as their entries)
// become the start-up playlist (app/playlists/startup_playlist.h): in CurrentPlaylist
// at once, or after the scan of the folders they name. CurrentIndex stays -1.
void AddCommandLineFiles();
