#pragma once
// The release check, its result and the installation of a downloaded update.
#include <windows.h>

#include "update/release_json.h"

// Carried by MSG_UPDATE_CHECK_RESULT in lParam, allocated with new: the
// check's findings and whether the check was silent. Once posted it belongs
// to the receiving window, which deletes it after ShowUpdateCheckResult has
// returned.
struct UpdateCheckReport : UpdateCheckResult {
    bool silent = false;
};

// The release list's path on the [Services] Releases address.
inline constexpr wchar_t kReleaseListPath[] = L"/repos/brindlemark/Quavelle/releases";

// With [Playback] CheckForUpdates on: a silent check on its own thread after 3 s.
void ScheduleStartupUpdateCheck();
// A check on its own thread at once; the report is posted to `window`.
void StartManualUpdateCheck(HWND window, bool silent);
// The check itself, blocking the calling thread (a worker): the release list
// from [Services] Releases, read and compared with this build. Never fails:
// a failure is a translated errorMessage.
UpdateCheckResult CheckForUpdate();

// UI thread: reports the result and, on the user's Yes, downloads the update
// behind the progress dialog. One report at a time: a report that arrives
// while another is shown or its download runs is dropped (and logged).
// Keeps no reference to the report.
void ShowUpdateCheckResult(HWND mainWindow, const UpdateCheckReport* report, bool silent);
// MSG_INSTALL_UPDATE: starts the installer or update script, then closes MainWindow.
void InstallUpdate();
