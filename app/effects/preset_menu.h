#pragma once
// The presets' popup menu and the dialog that names a new preset; the
// presets themselves are kept by audio/presets.h. UI thread only.
#include <windows.h>

#include <string>
#include <vector>

// Popup of the presets at the cursor (inside the window) or near its top left.
void ShowPresetsMenu(HWND mainWindow);
// The menu itself: up to 100 names to load (7000 + i), the same to delete
// (7100 + i) in a submenu, and the save command (7200).
HMENU BuildPresetsMenu(const std::vector<std::wstring>& names);
// Asks for a name and saves the current effect settings under it.
void SavePresetCommand();

INT_PTR CALLBACK PresetNameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
