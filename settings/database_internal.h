#pragma once
// Inside the settings code and its tests: the database at a given path and
// the display labels of its rows.
#include <string>

#include "settings/database.h"

// How long a statement waits for another connection's lock, ms: long enough
// for a second instance's write to end.
inline constexpr int kDatabaseBusyTimeoutMs = 5000;
// The same for the statements of the opening, which run while the main window
// is created: a file locked for longer is not waited for, so the window is
// not frozen at start.
inline constexpr int kDatabaseOpenBusyTimeoutMs = 250;

// OpenDatabase on a file of the caller's choice (tests use a temporary one).
bool OpenDatabaseAt(const std::wstring& path);
bool IsDatabaseOpen();

// "<file name> @ m:ss" (or h:mm:ss from an hour on).
std::wstring BookmarkLabel(const std::wstring& path, double position);
// "[On] name - Record @ 2026-03-02 07:00 (Weekdays) [30 min]", local time.
std::wstring ScheduledEventLabel(const ScheduledEvent& event);
