// Fullscreen video: the host window as a borderless popup over its monitor.
// UI thread.
#include "settings/localization.h"
#include "speech/speech_queue.h"
#include "video/video_engine.h"

bool VideoFullscreen = false;

namespace {

RECT SavedRect = {};
LONG_PTR SavedStyle = 0;
// The menu bar while it is detached; kept whole so that it comes back
// translated and with its check marks.
HMENU DetachedMenu = nullptr;

}  // namespace

void ToggleVideoFullscreen(HWND mainWindow, HWND statusBar) {
    if (!mainWindow) return;
    VideoFullscreen = !VideoFullscreen;
    if (VideoFullscreen) {
        GetWindowRect(mainWindow, &SavedRect);
        SavedStyle = GetWindowLongPtrW(mainWindow, GWL_STYLE);
        SetWindowLongPtrW(mainWindow, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(mainWindow, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& r = monitor.rcMonitor;
        SetWindowPos(mainWindow, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED);
        if (statusBar) ShowWindow(statusBar, SW_HIDE);
        DetachedMenu = GetMenu(mainWindow);
        SetMenu(mainWindow, nullptr);
        SpeakText(TranslateUtf8("Fullscreen"), true);
    } else {
        SetWindowLongPtrW(mainWindow, GWL_STYLE, SavedStyle);
        SetWindowPos(mainWindow, nullptr, SavedRect.left, SavedRect.top, SavedRect.right - SavedRect.left,
                     SavedRect.bottom - SavedRect.top, SWP_NOZORDER | SWP_FRAMECHANGED);
        if (statusBar) ShowWindow(statusBar, SW_SHOW);
        if (DetachedMenu) {
            SetMenu(mainWindow, DetachedMenu);
            DrawMenuBar(mainWindow);
            DetachedMenu = nullptr;
        }
        SpeakText(TranslateUtf8("Windowed"), true);
    }
    PostMessageW(mainWindow, WM_SIZE, 0, 0);
}
