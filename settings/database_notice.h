#pragma once
// Telling the user that the database could not be opened at start: without
// it resume positions, bookmarks, favorites, subscriptions, scheduled events
// and the song history are silently missing for the whole run. And that a
// change could not be stored in it, while it runs (not opened, its disk full
// or read-only).
#include <windows.h>

#include <string>

#include "settings/database.h"

// The translated message for a problem with the database at path; empty for
// DatabaseProblem::None.
std::wstring DatabaseProblemMessage(DatabaseProblem problem, const std::wstring& path);

// Shows that message in a message box owned by `owner`, once per run and only
// when the last OpenDatabase failed. User-interface thread; returns when the
// box is closed.
void ReportDatabaseProblem(HWND owner);

// A command's change could not be stored: says so, translated. UI thread.
void SayDatabaseWriteFailed(bool interrupt = true);
// After each write the player makes by itself (a resume position, a song
// title): the first failure is said, not interrupting; later ones only once
// such a write has succeeded again. UI thread.
void NoteAutomaticDatabaseWrite(bool written);
