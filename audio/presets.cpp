// Effect presets are not built yet: there are none, the commands do nothing.
#include "audio/presets.h"

void ShowPresetsMenu(HWND) {}
void ReadPresetNames(std::vector<std::wstring>& names) { names.clear(); }
bool LoadPreset(const std::wstring&) { return false; }
bool DeletePreset(const std::wstring&) { return false; }
void SavePresetCommand() {}
