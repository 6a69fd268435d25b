#include "app/program/text_helpers.h"

#include "app/program/main_window.h"
#include "settings/localization.h"
#include "speech/speech_queue.h"

#include <cmath>
#include <cstdio>
#include <limits>

std::wstring FormatTime(double seconds) {
    // Clamp before converting: a double outside the int range (or NaN) has no
    // defined conversion.
    int s = 0;
    if (seconds >= static_cast<double>(std::numeric_limits<int>::max()))
        s = std::numeric_limits<int>::max();
    else if (seconds > 0.0)
        s = static_cast<int>(seconds);
    wchar_t buf[32];
    if (s < 3600)
        swprintf(buf, 32, L"%d:%02d", s / 60, s % 60);
    else
        swprintf(buf, 32, L"%d:%02d:%02d", s / 3600, (s % 3600) / 60, s % 60);
    return buf;
}

HWND GetMessageBoxOwner() {
    HWND active = GetActiveWindow();
    if (active) return active;
    // No active window on this thread (a worker, or the player is in the
    // background): the window the user last had in front of the main window,
    // so a box raised under a modal dialog does not re-enable the main window
    // behind it when it closes.
    if (!MainWindow) return nullptr;
    HWND popup = GetLastActivePopup(MainWindow);
    if (popup && popup != MainWindow && IsWindowVisible(popup) && IsWindowEnabled(popup)) return popup;
    return MainWindow;
}

void SayTranslated(const char* englishText) { SpeakText(TranslateUtf8(englishText), true); }

std::wstring FillCount(const std::wstring& format, long long value, size_t limit) {
    std::wstring text = format;
    size_t at = text.find(L"%d");
    if (at != std::wstring::npos) text.replace(at, 2, std::to_wstring(value));
    if (limit > 0 && text.size() > limit - 1) text.resize(limit - 1);
    return text;
}
