// A run writes only a few lines, so the file is never kept open between
// them: each line is appended on its own. Someone diagnosing a problem can
// copy or delete the log at any time, and the following line recreates it.
#include "speech/log.h"

#include "common/text_conversion.h"
#include "common/user_folders.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr LONGLONG LogRotateAbove = 0xFFFFF;  // bytes; larger files are moved aside

// Full path of the log; written by LogInit (entry point, before any other
// thread exists), read under LogLock.
std::wstring LogFilePath;
// Lines are written. Written by LogInit/LogShutdown, read by every writer
// before and again under LogLock.
std::atomic<bool> LogEnabled{false};
// Held for the whole of one line, rotation included, so lines of different
// threads never mix and a full log is moved aside only once. Initialised once
// and never deleted: a writer on another thread may be about to enter it
// while the log shuts down.
CRITICAL_SECTION LogLock;
std::atomic<bool> LogLockReady{false};

std::wstring LogPathIn(const std::wstring& localAppData) {
    // Without the folder the path would land at the root of the current drive.
    if (localAppData.empty()) return std::wstring();
    std::wstring folder = localAppData + L"\\Quavelle";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\quavelle.log";
}

// Moves a full log aside; LogLock held.
void RotateLogFile() {
    HANDLE file = CreateFileW(LogFilePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    BOOL known = GetFileSizeEx(file, &size);
    CloseHandle(file);
    if (!known || size.QuadPart <= LogRotateAbove) return;
    std::wstring old = LogFilePath + L".old";
    DeleteFileW(old.c_str());
    MoveFileW(LogFilePath.c_str(), old.c_str());
}

}  // namespace

std::wstring GetLogFilePath() { return LogPathIn(LocalAppDataFolder()); }

void LogInitInFolder(const std::wstring& localAppData) {
    if (!LogLockReady.load()) {
        InitializeCriticalSection(&LogLock);
        LogLockReady.store(true);
    }
    EnterCriticalSection(&LogLock);
    LogFilePath = LogPathIn(localAppData);
    LogEnabled.store(!LogFilePath.empty());
    LeaveCriticalSection(&LogLock);
    LogWrite("INIT", "Quavelle logger started");
}

void LogInit() { LogInitInFolder(LocalAppDataFolder()); }

void LogShutdown() {
    if (!LogEnabled.load()) return;
    LogWrite("EXIT", "Quavelle logger stopped");
    EnterCriticalSection(&LogLock);
    LogEnabled.store(false);
    LeaveCriticalSection(&LogLock);
}

void LogWrite(const char* tag, const std::string& utf8Text) {
    if (!LogEnabled.load() || !LogLockReady.load()) return;
    EnterCriticalSection(&LogLock);
    if (LogEnabled.load()) {
        RotateLogFile();
        HANDLE file = CreateFileW(LogFilePath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            char stamp[64];
            snprintf(stamp, sizeof(stamp), "[%04d-%02d-%02d %02d:%02d:%02d] ", now.wYear, now.wMonth,
                     now.wDay, now.wHour, now.wMinute, now.wSecond);
            std::string line = stamp;
            line += '[';
            line += tag ? tag : "";
            line += "] ";
            line += utf8Text;
            line += "\r\n";
            DWORD written = 0;
            WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    LeaveCriticalSection(&LogLock);
}

void LogWriteWide(const char* tag, const std::wstring& text) {
    LogWrite(tag, WideToUtf8(text));
}

void LogPrintf(const char* tag, const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof(buffer), format ? format : "", args);
    va_end(args);
    if (n < 0) buffer[0] = 0;  // vsnprintf always terminates within the buffer otherwise
    LogWrite(tag, buffer);
}
