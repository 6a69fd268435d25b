#pragma once
// Per-user file-type association of the media and playlist extensions with
// the ProgID "Quavelle.AudioFile" under HKCU\Software\Classes.
#include <string>

inline constexpr int kFileTypeCount = 49;
extern const wchar_t* const FileTypes[kFileTypeCount];

bool IsFileTypeRegistered(const std::wstring& extension);
void SetFileTypeRegistration(const std::wstring& extension);
void RegisterAllFileTypes();
void UnregisterAllFileTypes();
