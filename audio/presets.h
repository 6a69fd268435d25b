#pragma once
// Effect presets: named snapshots of the effect state (which stream
// parameters the keys cycle through, pitch, tempo and rate, the reverb
// algorithm, the group switches and parameters 1-37; never the volume), kept
// in the settings file as a [Presets] list and one "Preset_<name>" section
// each. Names compare exactly; the settings file compares section names
// without regard to case, so names that differ only in case share one
// section. UI thread only.
#include <string>
#include <vector>

// The longest name kept, in characters.
constexpr int kMaxPresetNameChars = 127;

// The preset names in their saved order, empty names skipped.
void ReadPresetNames(std::vector<std::wstring>& names);
// Writes the current state as that preset and lists the name once, then the
// settings file. False for an empty name, and when the file could not be
// written (the preset then lives in memory only, until a later save).
bool SavePreset(const std::wstring& name);
// Applies a saved preset; false (and nothing changes) for an empty name or a
// section without its Pitch key.
bool LoadPreset(const std::wstring& name);
// Removes the section and every list entry of that name; true when one was listed.
bool DeletePreset(const std::wstring& name);
// The name the dialog stores: blanks trimmed, line breaks, "=", "[" and "]"
// replaced by "_".
std::wstring CleanPresetName(const std::wstring& typed);
