#pragma once
// "quavelle.log" under %LOCALAPPDATA%\Quavelle, for finding out why a start
// or the video engine's loading went wrong. Lines read
// "[YYYY-MM-DD HH:MM:SS] [TAG] text" (local time, UTF-8); past 1 MiB the file
// becomes "quavelle.log.old" and a new one starts. Any thread may write. A
// line that cannot be written is dropped: nothing in the player waits on or
// fails because of its log.
#include <string>

// Called once by the entry point, before anything that could fail; writes
// the start line. Without a local application-data folder nothing is logged.
void LogInit();
// Writes the stop line and ends logging (main window destruction).
void LogShutdown();

void LogWrite(const char* tag, const std::string& utf8Text);
void LogWriteWide(const char* tag, const std::wstring& text);
// Formats into at most 2047 bytes (longer output is cut), then writes the line.
void LogPrintf(const char* tag, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Where the log goes (its folder is made on the way); empty without a local
// application-data folder.
std::wstring GetLogFilePath();

// LogInit with `localAppData` in place of the system's folder (empty: not
// found). Used by LogInit and by tests.
void LogInitInFolder(const std::wstring& localAppData);
