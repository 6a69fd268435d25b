// The status texts, the window title and the tray icon are not built yet:
// the status bar control exists and is laid out, but nothing is written into
// it, and the tray commands do nothing.
#include "app/status_bar.h"

#include <commctrl.h>

HWND StatusBar = nullptr;

void CreateStatusBar(HWND mainWindow, HINSTANCE instance) {
    StatusBar = CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP,
                                0, 0, 0, 0, mainWindow, nullptr, instance, nullptr);
    if (StatusBar) {
        int edges[3] = {200, 300, -1};
        SendMessageW(StatusBar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
    }
}

void UpdateStatusBar() {}
void UpdateWindowTitle() {}
void HideToTray(HWND) {}
void RestoreFromTray(HWND) {}
void ToggleTray(HWND) {}
void ShowTrayMenu(HWND) {}
void RemoveTrayIcon() {}
