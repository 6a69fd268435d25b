// The "Test YouTube playback" command. UI thread.
#include "youtube/ytdlp_check.h"

#include <windows.h>

#include "app/main_window.h"
#include "common/text_conversion.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/log.h"
#include "youtube/video_engine.h"
#include "youtube/ytdlp_runner.h"

namespace {

constexpr size_t kVersionLimitBytes = 4096;

}  // namespace

void TestYouTubePlayback() {
    // Copies: a text missing from the tables may be overwritten by the next lookup.
    const std::wstring caption = TranslateText("Test YouTube playback");
    const std::wstring path = GetYtdlpPath();
    if (!NamesExistingFile(path)) {
        // Shown as it stands: the text holds "%" signs and is no format.
        std::wstring text = TranslateText(
            "yt-dlp not found.\n\nQuavelle looks for it in:\n  - %LOCALAPPDATA%\\Quavelle\\yt-dlp.exe\n"
            "  - <install>\\lib\\yt-dlp.exe\n  - system PATH");
        MessageBoxW(MainWindow, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
        return;
    }
    // A version is one short line: a program that prints more has not answered.
    HiddenRunResult run = RunHiddenProgram(path, L"--version", 256, 10000, kYtdlpVersionLimitMs, kVersionLimitBytes);
    std::string bytes = run.output;
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' ')) bytes.pop_back();
    std::wstring version = Utf8ToWide(bytes);
    if (run.started && !run.tooLarge && !version.empty()) {
        std::wstring text = TranslateText("yt-dlp is working.\n\nPath: ");
        text += path + L"\n";
        text += TranslateText("Version: ");
        text += version + L"\n\n";
        text += TranslateText("libmpv (for video / fallback): ");
        text += TranslateText(IsMpvAvailable() ? "available" : "not available");
        text += L"\n\n";
        text += TranslateText("If a YouTube video still fails, check the log file at:\n");
        text += GetLogFilePath();
        MessageBoxW(MainWindow, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    std::wstring text = TranslateText("yt-dlp is present but failed to run.\n\nPath: ");
    text += path;
    MessageBoxW(MainWindow, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}
