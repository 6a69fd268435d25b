#pragma once
// The main window. The audio output, the database, speech and the timers
// start right after it is first shown and stop while it is destroyed, so its
// life is the running player's life; its procedure is where every command
// and every message of another thread arrives. The state below belongs to
// the UI thread.
#include <windows.h>

#include <string>
#include <vector>

using Playlist = std::vector<std::wstring>;

// Window class; a second instance finds the running player by it.
inline constexpr wchar_t kMainWindowClass[] = L"QuavelleWindow";
// Initial title and caption of the player's message boxes.
inline constexpr wchar_t kProductName[] = L"Quavelle";

// Set first thing in the window's creation, null before: every dialog and
// message box is owned by it, and every other thread posts to it.
extern HWND MainWindow;
// Hidden child ("STATIC", black) that the video engine draws into.
extern HWND VideoHostWindow;
// GetTickCount when start-up was done, just before the first track opens:
// files handed over within a moment of it join the starting playlist.
extern DWORD StartTick;
// Files handed over by second instances, waiting for TIMER_PENDING_FILES.
extern Playlist PendingFiles;
// Set once StartPlayer has brought everything up, just before the first
// item. Until then the settings, effect values, recent files and playlist in
// memory were never loaded, so the destruction must not write them back over
// the saved ones.
extern bool StartupCompleted;

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The rest of the start once the window is shown: audio output, database,
// effects, speech, hotkeys, timers, the first item and the background
// checks. False when the audio output cannot start: the window has then been
// destroyed (the destruction sequence has run). A close while a box of the
// start is up ends it early; PlayerClosing then holds.
bool StartPlayer(HWND hwnd);
// The destruction sequence has begun: hand-overs are refused from then on,
// and what is left of a start does not run.
bool PlayerClosing();

// Back to the audio-only size (500 x 150) once no video is shown, keeping
// the window's place and Z order.
void ResizeMainWindowForAudio();
