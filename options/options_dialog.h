#pragma once
// The Options dialog (dialog 500): edits the settings, the effect switches
// and the global hotkeys. Modal, owned by the main window; the layout audit
// creates it hidden with the same procedure. UI thread only.
#include <windows.h>

// Runs the dialog modally (Ctrl+,).
void ShowOptionsDialog();
INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// Shows the controls of one tab (0..12) and hides those of the others.
void ShowOptionsTab(HWND dialog, int tab);
// Registers the tab and hotkey control classes the dialogs use.
void InitOptionsDialogControls();
