// Presenting a check's result (UI thread), the progress dialog 995 with its
// local message loop, and the download thread behind it.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/program/messages.h"
#include "app/program/text_helpers.h"
#include "common/http/http_request.h"
#include "common/text_conversion.h"
#include "resources/update_progress_ids.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/log.h"
#include "speech/speech_queue.h"
#include "update/build_info.h"
#include "update/update_check.h"
#include "update/update_download.h"
#include "update/update_session.h"

namespace {

// Shared by the UI code and the download thread; freed when the last of the
// two lets go of it.
struct UpdateProgress {
    HWND dialog = nullptr;       // set by WM_INITDIALOG (UI thread)
    HWND progressBar = nullptr;
    HWND label = nullptr;
    std::atomic<bool> cancel{false};
    // Ends the request at whatever step it is, even while the server says
    // nothing; Cancel only sets an event, so the window never waits on it.
    HttpCancel stop;
    std::atomic<uint64_t> total{0};     // bytes, 0 when unknown
    std::atomic<uint64_t> received{0};  // bytes written so far
};

// The running download's progress, or null. UI thread only.
std::shared_ptr<UpdateProgress> UpdateProgressState;

std::atomic<bool> UpdateSessionActive{false};

struct UpdateDownloadRequest {
    HWND mainWindow;
    HWND dialog;  // null when the dialog could not be made
    std::string url;
    bool installer;
    std::string sha256;
    std::shared_ptr<UpdateProgress> progress;
};

INT_PTR CALLBACK UpdateProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        TranslateDialog(dialog);
        if (UpdateProgressState) {
            UpdateProgressState->dialog = dialog;
            UpdateProgressState->progressBar = GetDlgItem(dialog, IDC_UPDATE_PROGRESS_BAR);
            UpdateProgressState->label = GetDlgItem(dialog, IDC_UPDATE_PROGRESS_TEXT);
        }
        SendDlgItemMessageW(dialog, IDC_UPDATE_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        return TRUE;
    case WM_COMMAND:
        // Cancel is the only thing this window offers: its button (by click,
        // Space or Enter, which the dialog manager may send as IDOK), Escape
        // and the close box all cancel. The dialog stays until the download
        // thread reports.
        if ((LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) && UpdateProgressState) {
            UpdateProgressState->cancel = true;
            UpdateProgressState->stop.Cancel();
        }
        return TRUE;
    case MSG_UPDATE_PROGRESS: {
        if (!UpdateProgressState) return TRUE;
        uint64_t received = UpdateProgressState->received, total = UpdateProgressState->total;
        int percent = total ? static_cast<int>(received * 100 / total) : 0;
        SendDlgItemMessageW(dialog, IDC_UPDATE_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
        // The sizes are written with the language's decimal sign.
        const std::wstring text =
            TranslateFilled("Downloading: %.1f MB / %.1f MB (%d%%)",
                            {DecimalText(received / 1048576.0, 1), DecimalText(total / 1048576.0, 1), std::to_wstring(percent)});
        SetDlgItemTextW(dialog, IDC_UPDATE_PROGRESS_TEXT, text.c_str());
        return TRUE;
    }
    case MSG_UPDATE_DOWNLOAD_DONE:
    case MSG_UPDATE_DOWNLOAD_FAILED:
        DestroyWindow(dialog);
        return TRUE;
    default:
        return FALSE;
    }
}

void UpdateDownloadThread(UpdateDownloadRequest* request) {
    try {
        std::shared_ptr<UpdateProgress> progress = request->progress;
        HWND dialog = request->dialog;
        bool ok = DownloadUpdateFile(request->url, request->installer, request->sha256,
                                     [progress, dialog](uint64_t received, uint64_t total) {
                                         progress->received = received;
                                         progress->total = total;
                                         if (dialog) PostMessageW(dialog, MSG_UPDATE_PROGRESS, 0, 0);
                                         return !progress->cancel;
                                     },
                                     &progress->stop);
        bool cancelled = progress->cancel;
        if (dialog) PostMessageW(dialog, ok ? MSG_UPDATE_DOWNLOAD_DONE : MSG_UPDATE_DOWNLOAD_FAILED, 0, 0);
        Sleep(100);
        if (ok && !cancelled) {
            // The session ends in InstallUpdate.
            if (!PostMessageW(request->mainWindow, MSG_INSTALL_UPDATE, 0, 0)) EndUpdateSession();
        } else {
            if (!ok && !cancelled)
                MessageBoxW(GetMessageBoxOwner(), TranslateText("Failed to download update."), TranslateText("Error"),
                            MB_OK | MB_ICONERROR);
            EndUpdateSession();
        }
    } catch (...) {
        LogPrintf("Update", "update download failed unexpectedly");
        EndUpdateSession();
    }
    delete request;
}

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// IDYES, IDNO or another answer of the question; the task dialog when the
// common controls have one, else a message box.
int AskToInstall(HWND owner, const std::wstring& question) {
    HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    auto taskDialog =
        controls ? reinterpret_cast<TaskDialogIndirectFn>(reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect"))) : nullptr;
    if (taskDialog) {
        TASKDIALOG_BUTTON buttons[] = {{IDYES, TranslateText("BTN_YES")}, {IDNO, TranslateText("BTN_NO")}};
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof config;
        config.hwndParent = owner;
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
        config.pszWindowTitle = TranslateText("Update Available");
        config.pszMainIcon = TD_INFORMATION_ICON;
        config.pszContent = question.c_str();
        config.cButtons = 2;
        config.pButtons = buttons;
        config.nDefaultButton = IDYES;
        int answer = 0;
        if (SUCCEEDED(taskDialog(&config, &answer, nullptr, nullptr))) return answer;
    }
    return MessageBoxW(owner, question.c_str(), TranslateText("Update Available"), MB_YESNO | MB_ICONQUESTION);
}

std::wstring QuestionText(const UpdateCheckReport& report) {
    std::wstring text = TranslateText("A new version of Quavelle is available!");
    text += L"\n\n";
    text += TranslateText("Current version: ");
    text += Utf8ToWide(BUILD_VERSION) + L" (" + Utf8ToWide(BUILD_COMMIT) + L")\n";
    text += TranslateText("Latest version: ");
    text += Utf8ToWide(report.latestVersion);
    if (!report.latestCommit.empty()) text += L" (" + Utf8ToWide(report.latestCommit.substr(0, 7)) + L")";
    text += L"\n\n";
    text += TranslateText("Do you want to download and install the update?");
    return text;
}

// Runs the dialog's messages, and the main window's through it, until the
// dialog is gone. A quit message ends the loop and is posted again for the
// program's own loop.
void RunProgressLoop(HWND dialog) {
    MSG msg;
    while (IsWindow(dialog)) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (got == -1) return;
        if (IsDialogMessageW(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace

bool BeginUpdateSession() {
    bool expected = false;
    return UpdateSessionActive.compare_exchange_strong(expected, true);
}

void EndUpdateSession() { UpdateSessionActive = false; }

void ShowUpdateCheckResult(HWND hwnd, const UpdateCheckReport* report, bool silent) {
    if (!report) return;
    // A second report would nest its dialogs in the first one's, and a second
    // download would share the first one's file names.
    if (!BeginUpdateSession()) {
        LogPrintf("Update", "a release check result arrived while another update is shown: dropped");
        return;
    }
    // The start-up check may answer while a dialog is open: its boxes go in
    // front of that dialog, so closing them returns there.
    const HWND owner = GetMessageBoxOwner() ? GetMessageBoxOwner() : hwnd;
    if (!report->errorMessage.empty()) {
        if (!silent)
            MessageBoxW(owner, Utf8ToWide(report->errorMessage).c_str(), TranslateText("Check for Updates"),
                        MB_OK | MB_ICONERROR);
        EndUpdateSession();
        return;
    }
    if (!report->updateAvailable) {
        if (!silent) {
            SpeakText(TranslateUtf8("No updates available. You are running the latest version."), true);
            MessageBoxW(owner, TranslateText("No updates available. You are running the latest version."),
                        TranslateText("Check for Updates"), MB_OK | MB_ICONINFORMATION);
        }
        EndUpdateSession();
        return;
    }

    std::wstring question = QuestionText(*report);
    SpeakText(TranslateUtf8("Update available. ") + report->latestVersion, true);
    if (AskToInstall(owner, question) != IDYES) {
        EndUpdateSession();
        return;
    }

    auto progress = std::make_shared<UpdateProgress>();
    UpdateProgressState = progress;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UPDATE_PROGRESS), hwnd,
                                     UpdateProgressDlgProc, 0);
    if (dialog) {
        ShowWindow(dialog, SW_SHOW);
    } else {
        MessageBoxW(hwnd, TranslateText("Starting download..."), TranslateText("Update"), MB_OK);
    }

    bool installer = (IsInstalledMode() && !report->installerUrl.empty()) || report->zipUrl.empty();
    auto* request = new UpdateDownloadRequest{hwnd,
                                              dialog,
                                              installer ? report->installerUrl : report->zipUrl,
                                              installer,
                                              installer ? report->installerSha256 : report->zipSha256,
                                              progress};
    try {
        std::thread(UpdateDownloadThread, request).detach();
    } catch (...) {
        delete request;
        if (dialog) DestroyWindow(dialog);
        EndUpdateSession();
        LogPrintf("Update", "no thread for the update download");
    }
    if (dialog) RunProgressLoop(dialog);
    UpdateProgressState.reset();
}
