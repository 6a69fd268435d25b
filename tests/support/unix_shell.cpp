/*
 * Starts Unix shell scripts through CreateProcessW and asks Wine for the Unix form of a path.
 */
#include "tests/support/unix_shell.h"

#include <windows.h>

namespace testing_support {

bool RunUnixShell(const std::string& script) {
    // The script is put between double quotes on the command line, where either character would
    // change how it is split.
    if (script.find_first_of("\"\\") != std::string::npos) return false;
    std::wstring line = L"\"Z:\\bin\\sh\" -c \"";
    for (char c : script) line += wchar_t(static_cast<unsigned char>(c));
    line += L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return false;
    // The handles may be null for a Unix program, so each is checked before it is closed.
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    return true;
}

std::string UnixPath(const std::wstring& windowsPath) {
    // Wine's own export; the returned buffer belongs to the process heap.
    using ToUnix = char*(__cdecl*)(const wchar_t*);
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    // The export is looked up at run time, so outside Wine the result is an empty string.
    if (!toUnix) return std::string();
    char* path = toUnix(windowsPath.c_str());
    if (!path) return std::string();
    std::string out = path;
    HeapFree(GetProcessHeap(), 0, path);
    return out;
}

} // namespace testing_support
