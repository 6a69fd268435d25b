// The "Test YouTube playback" command. UI thread, except YtdlpCheckThread.
#include "youtube/ytdlp_check.h"

#include <windows.h>

#include <atomic>
#include <memory>

#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "app/program/text_helpers.h"
#include "common/text_conversion.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/log.h"
#include "video/video_engine.h"
#include "youtube/youtube_workers.h"
#include "youtube/ytdlp_runner.h"

struct YtdlpCheck {
    std::wstring path;  // the copy of YtdlpPath that runs
    HiddenRunResult run;
};

namespace {

constexpr size_t kVersionLimitBytes = 4096;

// A run is under way or its box is shown. Set on the UI thread; cleared
// there when the box closes, or by the worker when its result cannot reach
// the main window.
std::atomic<bool> CheckUnderWay{false};

// Worker: the version run, then the result to the main window.
void YtdlpCheckThread(void* argument) {
    std::unique_ptr<YtdlpCheck> check(static_cast<YtdlpCheck*>(argument));
    try {
        // A version is one short line: a program that prints more has not answered.
        check->run = RunHiddenProgram(check->path, L"--version", 256, 10000, kYtdlpVersionLimitMs, kVersionLimitBytes);
    } catch (...) {
        check->run = HiddenRunResult();  // out of memory: reported as a failed run
    }
    if (!YouTubeShuttingDown() && MainWindow &&
        PostMessageW(MainWindow, MSG_YTDLP_CHECK_DONE, 0, reinterpret_cast<LPARAM>(check.get()))) {
        check.release();  // the main window owns it now
        return;
    }
    CheckUnderWay.store(false);
}

void ShowBox(const std::wstring& text, UINT icon) {
    // A copy: a text missing from the tables may be overwritten by the next lookup.
    const std::wstring caption = TranslateText("Test YouTube playback");
    // The check ends in the background: its box goes in front of whatever
    // dialog is open, so closing it returns there.
    MessageBoxW(GetMessageBoxOwner(), text.c_str(), caption.c_str(), MB_OK | icon);
}

// The version text, or empty when the run gave no answer: it did not start,
// printed nothing or too much, or had not finished printing when its time
// was up.
std::wstring VersionOf(const HiddenRunResult& run) {
    if (!run.started || run.tooLarge || run.timedOut || run.cancelled) return std::wstring();
    std::string bytes = run.output;
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' ')) bytes.pop_back();
    return Utf8ToWide(bytes);
}

void ShowResult(const YtdlpCheck& check) {
    const std::wstring version = VersionOf(check.run);
    if (version.empty()) {
        std::wstring text = TranslateText("yt-dlp is present but failed to run.\n\nPath: ");
        text += check.path;
        ShowBox(text, MB_ICONERROR);
        return;
    }
    std::wstring text = TranslateText("yt-dlp is working.\n\nPath: ");
    text += check.path + L"\n";
    text += TranslateText("Version: ");
    text += version + L"\n\n";
    text += TranslateText("libmpv (for video / fallback): ");
    text += TranslateText(IsMpvAvailable() ? "available" : "not available");
    text += L"\n\n";
    text += TranslateText("If a YouTube video still fails, check the log file at:\n");
    text += GetLogFilePath();
    ShowBox(text, MB_ICONINFORMATION);
}

}  // namespace

void TestYouTubePlayback() {
    if (CheckUnderWay.exchange(true)) return;
    try {
        auto check = std::make_unique<YtdlpCheck>();
        check->path = GetYtdlpPath();
        if (!NamesExistingFile(check->path)) {
            // Shown as it stands: the text holds "%" signs and is no format.
            ShowBox(TranslateText("yt-dlp not found.\n\nQuavelle looks for it in:\n"
                                  "  - %LOCALAPPDATA%\\Quavelle\\yt-dlp.exe\n"
                                  "  - <install>\\lib\\yt-dlp.exe\n  - system PATH"),
                    MB_ICONWARNING);
        } else if (StartYouTubeWorker(YtdlpCheckThread, check.get())) {
            check.release();  // the worker's now, and so is clearing the flag
            return;
        } else {
            ShowResult(*check);  // no worker: as a run that did not start
        }
    } catch (...) {
        // Out of memory: the command does nothing this time.
    }
    CheckUnderWay.store(false);
}

void ShowYtdlpCheckResult(YtdlpCheck* check) {
    const std::unique_ptr<YtdlpCheck> owned(check);
    try {
        if (owned) ShowResult(*owned);
    } catch (...) {
        // Out of memory: no box this time; the next press tries again.
    }
    CheckUnderWay.store(false);
}
