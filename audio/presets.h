#pragma once
// Effect presets saved in the settings file. UI thread only.
#include <windows.h>

#include <string>
#include <vector>

// Popup of the presets at the cursor (inside the window) or near its top left.
void ShowPresetsMenu(HWND mainWindow);
// The preset names in their saved order, empty names skipped.
void ReadPresetNames(std::vector<std::wstring>& names);
bool LoadPreset(const std::wstring& name);
bool DeletePreset(const std::wstring& name);
// Asks for a name and saves the current effect settings under it.
void SavePresetCommand();
