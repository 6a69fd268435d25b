#pragma once
// The state that changed (settings, the playlist and the place in it) goes to
// the disk about once a minute, so a crash or a kill loses at most the last
// minute. The user-interface thread only copies what is to be saved; a
// thread of its own stores the copy and writes the settings file (whole, and
// only when something changed), so a long playlist never holds the window.
#include <windows.h>

// Starts the minute timer on the main window and the saving thread.
void StartPeriodicSave(HWND mainWindow);
// TIMER_PERIODIC_SAVE: hands a snapshot to the saving thread. UI thread.
void OnPeriodicSaveTimer();
// Stops the timer and waits for a save under way; the exit's own save
// follows. UI thread.
void StopPeriodicSave(HWND mainWindow);
