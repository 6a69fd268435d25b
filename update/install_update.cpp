// Installing a verified download: the installer with "/SILENT", or the zip
// archive through update.bat; then the main window closes and the program
// ends through its normal shutdown.
#include <windows.h>
#include <shellapi.h>

#include "app/program/main_window.h"
#include "app/program/text_helpers.h"
#include "common/file_names.h"
#include "common/program_folder.h"
#include "settings/localization.h"
#include "speech/log.h"
#include "update/update_check.h"
#include "update/update_download.h"
#include "update/update_script.h"
#include "update/update_session.h"

namespace {

void ShowInstallError(const char* key) {
    MessageBoxW(GetMessageBoxOwner(), TranslateText(key), TranslateText("Update Error"), MB_OK | MB_ICONERROR);
}

bool FileExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// GetModuleFileNameW returns 0 on failure, so an empty path is passed on; InstallFromZip checks
// the resulting name for emptiness before it uses it.
std::wstring ProgramFileName() {
    wchar_t path[MAX_PATH * 4] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return GetFileNameFromPath(std::wstring(path, n));
}

void InstallWithInstaller() {
    std::wstring path = GetInstallerTempPath();
    if (!FileExists(path)) {
        ShowInstallError("Update file not found. The download may have failed.");
        return;
    }
    HINSTANCE result = ShellExecuteW(nullptr, L"open", path.c_str(), L"/SILENT", nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success by a value above 32; lower values are error codes. The window
    // is closed only on success, so a failed start leaves the program running.
    if (reinterpret_cast<INT_PTR>(result) > 32) {
        PostMessageW(MainWindow, WM_CLOSE, 0, 0);
    } else {
        ShowInstallError("Failed to launch installer.");
    }
}

void InstallFromZip() {
    UpdateScriptPaths paths;
    paths.folder = GetProgramFolder();
    paths.zip = GetZipTempPath();
    if (!FileExists(paths.zip)) {
        ShowInstallError("Update file not found. The download may have failed.");
        return;
    }
    paths.exe = ProgramFileName();
    paths.unpack = paths.folder + L"\\update_temp";
    paths.powershell = SystemPowerShellPath();
    paths.playerProcessId = GetCurrentProcessId();
    // Evaluated left to right: the script is written only when the folder and program name are
    // known, and started only once written. The paths built above from an empty folder are
    // therefore never used.
    if (paths.folder.empty() || paths.exe.empty() || !WriteUpdateScript(paths.folder + L"\\update.bat") ||
        !LaunchUpdateScript(paths)) {
        LogPrintf("Update", "the update script could not be written or started");
        ShowInstallError("Failed to launch update script.");
        return;
    }
    // Posted, not sent: the call returns at once, so InstallUpdate can still end the session
    // before the close is handled.
    PostMessageW(MainWindow, WM_CLOSE, 0, 0);
}

} // namespace

void InstallUpdate() {
    if (UpdateIsInstaller) {
        InstallWithInstaller();
    } else {
        InstallFromZip();
    }
    // Reached after success and after each early return alike. ShowUpdateCheckResult began this
    // session and the download thread left it open; while it stays open, new reports are dropped.
    EndUpdateSession();
}
