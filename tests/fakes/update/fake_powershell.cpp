// Stands in for powershell.exe as update.bat runs it: waits for the process
// QUAVELLE_UPDATE_PID names to end (Wait-Process, at most 60 s), then
// "expands" the archive QUAVELLE_UPDATE_ZIP: its bytes become the file
// QUAVELLE_UPDATE_EXE inside the folder QUAVELLE_UPDATE_TEMP. An archive
// whose bytes begin with "BROKEN" fails as a damaged one would (exit code 1).
// Appends what it saw (the command line and the variables, UTF-8) to
// QUAVELLE_FAKE_LOG.
#include <windows.h>

#include <string>

namespace {

std::wstring Env(const wchar_t* name) {
    wchar_t value[32768] = {};
    DWORD n = GetEnvironmentVariableW(name, value, 32768);
    return n ? std::wstring(value, n) : std::wstring();
}

void Append(const std::wstring& log, const std::wstring& text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
    HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace

int wmain() {
    std::wstring log = Env(L"QUAVELLE_FAKE_LOG");
    std::wstring zip = Env(L"QUAVELLE_UPDATE_ZIP"), unpack = Env(L"QUAVELLE_UPDATE_TEMP");
    std::wstring exe = Env(L"QUAVELLE_UPDATE_EXE"), pid = Env(L"QUAVELLE_UPDATE_PID");
    Append(log, L"powershell|" + std::wstring(GetCommandLineW()) + L"\nzip|" + zip + L"\ntemp|" + unpack +
                    L"\nfolder|" + Env(L"QUAVELLE_UPDATE_FOLDER") + L"\nexe|" + exe + L"\npid|" + pid + L"\n");

    HANDLE player = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(_wtoi(pid.c_str())));
    if (player) {
        DWORD waited = WaitForSingleObject(player, 60000);
        CloseHandle(player);
        Append(log, waited == WAIT_OBJECT_0 ? L"waited|ended\n" : L"waited|timeout\n");
    } else {
        Append(log, L"waited|gone\n");
    }

    HANDLE in = CreateFileW(zip.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return 1;
    std::string bytes;
    char block[65536];
    DWORD read = 0;
    while (ReadFile(in, block, sizeof block, &read, nullptr) && read > 0) bytes.append(block, read);
    CloseHandle(in);
    if (bytes.rfind("BROKEN", 0) == 0) return 1;
    CreateDirectoryW(unpack.c_str(), nullptr);
    HANDLE out = CreateFileW((unpack + L"\\" + exe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(out);
    return 0;
}
