#pragma once
// The release check, its result and the installation of a downloaded update.
#include <windows.h>

#include <string>

// Carried by MSG_UPDATE_CHECK_RESULT in lParam, allocated with new. Once
// posted it belongs to the receiving window, which deletes it after
// ShowUpdateCheckResult has returned.
struct UpdateCheckReport {
    bool updateAvailable = false;
    std::wstring latestVersion;
    std::wstring latestCommit;
    std::wstring archiveUrl;
    std::wstring installerUrl;
    std::wstring releaseNotes;
    std::wstring errorMessage;
    bool silent = false;
};

// With [Playback] CheckForUpdates on: a silent check on its own thread after 3 s.
void ScheduleStartupUpdateCheck();
// A check on its own thread at once; the report is posted to `window`.
void StartManualUpdateCheck(HWND window, bool silent);
// UI thread: reports the result and, on the user's Yes, downloads the update.
// Keeps no reference to the report.
void ShowUpdateCheckResult(HWND mainWindow, const UpdateCheckReport* report, bool silent);
// MSG_INSTALL_UPDATE: starts the installer or update script, then closes MainWindow.
void InstallUpdate();
