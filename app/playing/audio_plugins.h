#pragma once
// The audio library's add-ons: loaded once when the output starts, listed by
// the Loaded Plugins command. UI thread only.
#include <string>
#include <vector>

// The add-ons, in load order.
extern const wchar_t* const kPluginFileNames[12];

// Which add-ons were found and which were not, by file name, in the order
// they were tried.
extern std::vector<std::wstring> LoadedPlugins;
extern std::vector<std::wstring> FailedPlugins;

// Loads each add-on from the "lib" folder, else from the program folder; a
// missing one only leaves its formats unsupported.
void LoadPlugins();
// "Loaded: a, b\nFailed: c" ("(none)" for an empty list). Not translated.
std::wstring GetPluginReport();
