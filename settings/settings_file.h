#pragma once
// Inside the settings code: profile access through IniPath and the location
// rule, shared by the settings load and save, the saved playback state and the
// database. Not for other subsystems.
#include <string>

// Text of a key, at most width - 1 characters (cut by the system function).
std::wstring ReadIniString(const wchar_t* section, const wchar_t* key, const wchar_t* fallback,
                           size_t width);
// Integer of a key, taken as signed.
int ReadIniInt(const wchar_t* section, const wchar_t* key, int fallback);
void WriteIniString(const wchar_t* section, const wchar_t* key, const std::wstring& value);
void WriteIniInt(const wchar_t* section, const wchar_t* key, int value);
void WriteIniBool(const wchar_t* section, const wchar_t* key, bool value);

// Creates IniPath as an empty UTF-16 file (byte-order mark only) when it does
// not exist yet, so that every later profile write keeps it UTF-16.
void EnsureUnicodeIniFile();

// Every step of LoadSettings after ComputeIniPath, reading the file at IniPath
// as it is (tests point IniPath at a fixture first).
void LoadSettingsFromIniPath();

// Where a data file of the program lies: "<roaming>\Quavelle\<name>" in
// installed mode (the folder is created), else next to the program.
std::wstring DataFileLocation(const wchar_t* fileName);
