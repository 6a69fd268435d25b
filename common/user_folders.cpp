#include "common/user_folders.h"

#include <windows.h>
#include <shlobj.h>

namespace {

// The variable's value when it names a folder with a drive or a UNC path:
// a relative one would put the files wherever the current folder is.
std::wstring AbsoluteFolderFromEnvironment(const wchar_t* name) {
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    const bool drive = length >= 3 && value[1] == L':' && (value[2] == L'\\' || value[2] == L'/');
    const bool unc = length >= 3 && value[0] == L'\\' && value[1] == L'\\';
    if (!drive && !unc) return std::wstring();
    return std::wstring(value, length);
}

std::wstring UserFolder(const wchar_t* variable, int csidl) {
    std::wstring folder = AbsoluteFolderFromEnvironment(variable);
    if (!folder.empty()) return folder;
    wchar_t shell[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, shell))) return std::wstring();
    return shell;
}

}  // namespace

std::wstring LocalAppDataFolder() { return UserFolder(L"LOCALAPPDATA", CSIDL_LOCAL_APPDATA); }

std::wstring RoamingAppDataFolder() { return UserFolder(L"APPDATA", CSIDL_APPDATA); }
