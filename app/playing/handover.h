#pragma once
// Hand-over of files between a second start of the player and the running
// one: the copy-data record both sides share, the sending side (the second
// instance) and the receiving side (the main window), which batches the files
// and plays them together.
#include <windows.h>

#include <string>
#include <vector>

// dwData of the WM_COPYDATA record.
constexpr ULONG_PTR HANDOVER_FIRST_FILE = 1;  // first file of this hand-over
constexpr ULONG_PTR HANDOVER_MORE_FILE = 2;   // every further file
constexpr ULONG_PTR HANDOVER_SHOW = 3;        // no files: bring the window to the front

// The path names an existing file or folder: the test every command-line
// argument and every handed-over path must pass.
bool PathExists(const std::wstring& path);
// Arguments after the program name that name an existing file or folder.
bool AnyArgumentExists(const std::vector<std::wstring>& args);

// Sending side: hands the existing arguments to `target`, one synchronous
// WM_COPYDATA each (code 1, then 2), each as a full path so that the running
// player, whose current folder differs, finds it; without any existing
// argument sends code 3 and lets the running player take the foreground.
// False as soon as a record is refused or not answered: that player has
// begun to close, and this start must play the files itself.
bool HandOverToRunningInstance(HWND target, const std::vector<std::wstring>& args);

// The path in a received record of code 1 or 2. The data comes from another
// process and is not trusted: cbData must be even and at least 2; at most
// cbData/2 characters are read, up to the first zero. False for anything else.
bool ReadHandedOverPath(const COPYDATASTRUCT* data, std::wstring& path);

// Receiving side, UI thread: WM_COPYDATA of the main window. False (the
// record is refused) once the player has begun to close; records it drops
// as bad are still answered true.
bool OnCopyData(HWND hwnd, const COPYDATASTRUCT* data);
// TIMER_PENDING_FILES expiry: replace the playlist by the pending files and play.
void OnPendingFilesTimer(HWND hwnd);
