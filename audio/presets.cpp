// Least bodies until presets are built: there are none.
#include "audio/presets.h"

void ShowPresetsMenu(HWND) {}
void ReadPresetNames(std::vector<std::wstring>& names) { names.clear(); }
bool LoadPreset(const std::wstring&) { return false; }
bool DeletePreset(const std::wstring&) { return false; }
void SavePresetCommand() {}
