#pragma once
// Status bar, window title and tray icon of the main window. UI thread only.
#include <windows.h>

#include <string>

// The status bar control; null when its creation failed.
extern HWND StatusBar;
// The tray icon is present: added when the window is first hidden into the
// tray, removed at shutdown.
extern bool TrayIconAdded;

void CreateStatusBar(HWND mainWindow, HINSTANCE instance);
void UpdateStatusBar();
void UpdateWindowTitle();
void HideToTray(HWND mainWindow);
void RestoreFromTray(HWND mainWindow);
void ToggleTray(HWND mainWindow);
void ShowTrayMenu(HWND mainWindow);
void RemoveTrayIcon();
// The tray menu's Exit. While a modal dialog or message box runs (the main
// window is disabled) the window is only brought back, with the dialog in
// front: destroying it under a modal loop would pull the loop's owner away.
void ExitFromTray(HWND mainWindow);

// The first part of the status bar ("1:05 / 1:15:00", "--:-- / --:--"
// without a length) and the bit-rate detail of the third ("~192 kbps VBR" or
// "128 kbps"); formats not translated.
std::wstring StatusTimeText(double position, double length);
std::wstring StatusBitrateText(int kbps, bool variable);
