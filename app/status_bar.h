#pragma once
// Status bar, window title and tray icon of the main window. UI thread only.
#include <windows.h>

// The status bar control; null when its creation failed.
extern HWND StatusBar;

void CreateStatusBar(HWND mainWindow, HINSTANCE instance);
void UpdateStatusBar();
void UpdateWindowTitle();
void HideToTray(HWND mainWindow);
void RestoreFromTray(HWND mainWindow);
void ToggleTray(HWND mainWindow);
void ShowTrayMenu(HWND mainWindow);
void RemoveTrayIcon();
