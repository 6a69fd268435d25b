#pragma once
// Shared by the fake screen-reader client libraries: each call they receive
// is appended as one UTF-8 line to a log file that the tests read, and their
// answers are steered through environment variables of the calling process.
#include <windows.h>

#include <string>

namespace fake_speech {

// The log: the file named by `envName` when set, else "speech-log.txt" in
// the folder of the fake library itself.
inline std::wstring LogPath(const wchar_t* envName) {
    wchar_t buffer[1024];
    DWORD n = GetEnvironmentVariableW(envName, buffer, 1024);
    if (n > 0 && n < 1024) return buffer;
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&LogPath), &self);
    n = GetModuleFileNameW(self, buffer, 1024);
    std::wstring path(buffer, n);
    size_t slash = path.find_last_of(L'\\');
    return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"speech-log.txt";
}

inline std::string Utf8(const wchar_t* text) {
    if (!text) return "(null)";
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

inline void Append(const wchar_t* envName, const std::string& line) {
    HANDLE file = CreateFileW(LogPath(envName).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string whole = line + "\n";
    DWORD written = 0;
    WriteFile(file, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
    CloseHandle(file);
}

// Integer from the environment, `fallback` when unset.
inline int EnvInt(const wchar_t* name, int fallback) {
    wchar_t buffer[32];
    DWORD n = GetEnvironmentVariableW(name, buffer, 32);
    if (n == 0 || n >= 32) return fallback;
    return _wtoi(buffer);
}

// True when the comma-separated list in `name` holds `flag`.
inline bool EnvFlag(const wchar_t* name, const wchar_t* flag) {
    wchar_t buffer[256];
    DWORD n = GetEnvironmentVariableW(name, buffer, 256);
    if (n == 0 || n >= 256) return false;
    std::wstring list = std::wstring(L",") + buffer + L",";
    return list.find(std::wstring(L",") + flag + L",") != std::wstring::npos;
}

}  // namespace fake_speech
