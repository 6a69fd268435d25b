#pragma once
// Inside the settings code and its tests: the location rule and the load
// without the location step. Not for other subsystems.
#include <string>

// Every step of LoadSettings after ComputeIniPath, reading the file at IniPath
// as it is (tests point IniPath at a fixture first).
void LoadSettingsFromIniPath();

// Where a data file of the program lies: "<roaming>\Quavelle\<name>" in
// installed mode (the folder is created), else next to the program.
std::wstring DataFileLocation(const wchar_t* fileName);

// Drops the settings document with its unsaved changes, so that the next use
// reads the file again, as a new start of the program would.
void IniForgetDocument();

// For tests: called on a saving thread once IniSave has taken its copy of
// the document, before it writes the disk; null for none.
using IniSaveWriteHook = void (*)();
void SetIniSaveWriteHook(IniSaveWriteHook hook);
