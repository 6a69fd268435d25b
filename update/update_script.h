#pragma once
// The batch file that puts a downloaded zip archive over the program folder
// and starts the program again. Its text is fixed and ASCII: every path
// reaches it through environment variables, expanded once by cmd inside
// double quotes (where no Windows path can end them) and read by PowerShell
// as values, never as code, so quotes, "%", "&" or non-Latin letters in a
// path change nothing. It waits for the player's process to end, not for a
// fixed time. UI thread.
#include <windows.h>

#include <string>

struct UpdateScriptPaths {
    std::wstring folder;      // the program folder, no trailing separator
    std::wstring exe;         // the program's file name
    std::wstring zip;         // the verified archive
    std::wstring unpack;      // folder + "\update_temp"
    std::wstring powershell;  // full path of powershell.exe
    DWORD playerProcessId = 0;
};

// The script: "update.bat" in the program folder.
std::string UpdateScriptText();
// Writes the script (created or truncated); false unless every byte landed.
bool WriteUpdateScript(const std::wstring& batchPath);
// "<system folder>\WindowsPowerShell\v1.0\powershell.exe".
std::wstring SystemPowerShellPath();
// Runs "update.bat" of paths.folder hidden through the system's cmd.exe
// (AutoRun off), with the paths in its environment; false when it did not start.
bool LaunchUpdateScript(const UpdateScriptPaths& paths);
