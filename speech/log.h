#pragma once
// The diagnostic log "quavelle.log" in the "Quavelle" folder of the local
// application-data folder: one line per event, "[YYYY-MM-DD HH:MM:SS] [TAG] text",
// moved aside to "quavelle.log.old" once it passes one mebibyte. Any thread
// may write; a line that cannot be written is lost silently.
#include <string>

// Starts the log (entry point, right after the library search path is set)
// and writes the start line. When the local application-data folder cannot be
// found, logging stays off.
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

// Full path of the log file, creating its folder; empty when the local
// application-data folder cannot be found.
std::wstring GetLogFilePath();

// LogInit with `localAppData` in place of the system's folder (empty: not
// found). Used by LogInit and by tests.
void LogInitInFolder(const std::wstring& localAppData);
