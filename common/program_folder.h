#pragma once
// Where the program lies: the folder of Quavelle.exe (the settings file in
// portable mode, "lib", "docs", the screen-reader client libraries).
#include <string>

// The folder of the running program without a trailing separator; empty when
// the system cannot tell (never a relative guess such as ".").
std::wstring GetProgramFolder();

// "<program folder>\<relativePath>"; empty when the folder is unknown.
std::wstring ProgramFilePath(const std::wstring& relativePath);
