// Stands in for a downloaded installer and for the restarted player: appends
// its own file name and its command line (after the program name) as one
// UTF-8 line to the file named by QUAVELLE_FAKE_LOG, then ends.
#include <windows.h>

#include <string>

int wmain() {
    wchar_t log[MAX_PATH * 4] = {};
    if (!GetEnvironmentVariableW(L"QUAVELLE_FAKE_LOG", log, MAX_PATH * 4)) return 1;
    wchar_t self[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring line = self;
    line += L"|";
    // The arguments as the program got them: the command line after its name.
    const wchar_t* args = GetCommandLineW();
    bool quoted = *args == L'"';
    if (quoted) ++args;
    while (*args && (quoted ? *args != L'"' : *args != L' ')) ++args;
    if (quoted && *args) ++args;
    while (*args == L' ') ++args;
    line += args;
    line += L"\n";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr,
                                    nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), bytes, nullptr, nullptr);
    HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
