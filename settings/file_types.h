#pragma once
// Per-user file-type association of the media and playlist extensions with
// the ProgID "Quavelle.AudioFile" under HKCU\Software\Classes. UI thread.
#include <string>

inline constexpr int kFileTypeCount = 49;
extern const wchar_t* const FileTypes[kFileTypeCount];

inline constexpr wchar_t kFileTypeProgId[] = L"Quavelle.AudioFile";
// Value beside an extension's default that holds the default it had before
// the player took it over (absent when it had none).
inline constexpr wchar_t kPreviousDefaultValueName[] = L"Quavelle.PreviousDefault";

// The extension's default value is the ProgID exactly (letter case counts).
bool IsFileTypeRegistered(const std::wstring& extension);
// Points one extension at the ProgID (writing the ProgID and its open command
// for the running program) and tells the shell.
void SetFileTypeRegistration(const std::wstring& extension);
// Registers every extension not registered yet; the ProgID and the shell
// notice once, and only when something was registered.
void RegisterAllFileTypes();
// Gives every extension that points at the ProgID its previous default back
// and removes what registering added; extensions pointing elsewhere stay.
// The ProgID key stays.
void UnregisterAllFileTypes();
