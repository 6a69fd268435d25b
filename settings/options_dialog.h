#pragma once
// The Options dialog (dialog 500): edits the settings, the effect switches
// and the global hotkeys. Modal, owned by the main window.
#include <windows.h>

void ShowOptionsDialog();
INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
