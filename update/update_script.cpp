// update.bat: written, and started with its paths in the environment.
#include "update/update_script.h"

#include <utility>
#include <vector>

#include "common/whole_file.h"

namespace {

// Names of the variables the script reads; set only for its start.
constexpr wchar_t kFolderVar[] = L"QUAVELLE_UPDATE_FOLDER";
constexpr wchar_t kExeVar[] = L"QUAVELLE_UPDATE_EXE";
constexpr wchar_t kZipVar[] = L"QUAVELLE_UPDATE_ZIP";
constexpr wchar_t kUnpackVar[] = L"QUAVELLE_UPDATE_TEMP";
constexpr wchar_t kPowerShellVar[] = L"QUAVELLE_UPDATE_POWERSHELL";
constexpr wchar_t kProcessVar[] = L"QUAVELLE_UPDATE_PID";

} // namespace

std::string UpdateScriptText() {
    // Wait-Process returns at once when the player has already ended; an
    // archive that does not unpack leaves the program as it was.
    const char* const lines[] = {
        "@echo off",
        "setlocal DisableDelayedExpansion",
        "echo Updating Quavelle...",
        "\"%QUAVELLE_UPDATE_POWERSHELL%\" -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command "
        "\"Wait-Process -Id $env:QUAVELLE_UPDATE_PID -Timeout 60 -ErrorAction SilentlyContinue; "
        "Expand-Archive -LiteralPath $env:QUAVELLE_UPDATE_ZIP -DestinationPath $env:QUAVELLE_UPDATE_TEMP -Force\"",
        "if errorlevel 1 goto restart",
        "xcopy /s /y /q \"%QUAVELLE_UPDATE_TEMP%\\*\" \"%QUAVELLE_UPDATE_FOLDER%\\\"",
        ":restart",
        "rmdir /s /q \"%QUAVELLE_UPDATE_TEMP%\"",
        "del \"%QUAVELLE_UPDATE_ZIP%\"",
        "start \"\" \"%QUAVELLE_UPDATE_FOLDER%\\%QUAVELLE_UPDATE_EXE%\"",
        "del \"%~f0\"",
    };
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

bool WriteUpdateScript(const std::wstring& batchPath) { return WriteWholeFile(batchPath, UpdateScriptText()); }

std::wstring SystemPowerShellPath() {
    wchar_t system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return L"";
    return std::wstring(system) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}

bool LaunchUpdateScript(const UpdateScriptPaths& paths) {
    wchar_t system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || paths.folder.empty()) return false;
    std::wstring cmd = std::wstring(system) + L"\\cmd.exe";

    const std::pair<const wchar_t*, std::wstring> variables[] = {
        {kFolderVar, paths.folder},       {kExeVar, paths.exe},
        {kZipVar, paths.zip},             {kUnpackVar, paths.unpack},
        {kPowerShellVar, paths.powershell}, {kProcessVar, std::to_wstring(paths.playerProcessId)},
    };
    for (const auto& v : variables) SetEnvironmentVariableW(v.first, v.second.c_str());

    // The script is named relative to its folder, the working folder: no
    // path of ours is ever part of a command line.
    std::wstring commandLine = L"cmd.exe /d /c update.bat";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    bool started = CreateProcessW(cmd.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                  nullptr, paths.folder.c_str(), &startup, &process) != FALSE;
    if (started) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    for (const auto& v : variables) SetEnvironmentVariableW(v.first, nullptr);
    return started;
}
