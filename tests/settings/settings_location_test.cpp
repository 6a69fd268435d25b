// Where the settings file, the database and yt-dlp are found, seen from a
// copy of a small start-up program placed in a temporary program folder per
// case (portable and installed modes).
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/program/text_helpers.h"
#include "tests/support/program_start.h"
#include "tests/support/test_paths.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TestBinDir;
using testing_support::WriteFileBytes;

namespace {

// Holds the key=value lines the probe printed. The exit code starts at 1, so a probe that never
// started does not look like a success.
struct ProbeRun {
    std::map<std::string, std::wstring> values;
    DWORD exitCode = 1;
};

// Copies the probe into `programFolder` and runs it there with the given
// current folder and, when not empty, PATH.
ProbeRun RunProbe(const std::wstring& programFolder, const char* command,
                  const std::wstring& currentFolder = L"", const std::wstring& path = L"") {
    ProbeRun run;
    std::wstring exe = programFolder + L"\\Quavelle.exe";
    // A second run in the same folder reuses the copy, so a case can call this several times.
    if (GetFileAttributesW(exe.c_str()) == INVALID_FILE_ATTRIBUTES) {
        EXPECT_TRUE(CopyFileW((TestBinDir() + L"\\settings_probe.exe").c_str(), exe.c_str(), TRUE));
    }
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    // Only the write end is meant for the child; the read end stays with the test.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    // Stays empty when no PATH is given, and null is then passed in place of a block.
    std::wstring environment;
    if (!path.empty()) {
        wchar_t* block = GetEnvironmentStringsW();
        // The block is a row of null-terminated strings that ends with an empty one, so each step
        // skips a string and its null.
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            // The comparison ignores case because Windows usually spells the name Path. Keeping
            // the old entry would leave two PATH variables in the block.
            if (_wcsnicmp(p, L"PATH=", 5) != 0) environment += std::wstring(p) + L'\0';
        }
        FreeEnvironmentStringsW(block);
        environment += L"PATH=" + path + L'\0';
        // The extra null is the empty string that ends the block.
        environment += L'\0';
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // The program path is quoted because a temporary folder may have blanks in its name.
    std::wstring commandLine = L"\"" + exe + L"\" " + Utf8ToWide(command);
    PROCESS_INFORMATION process{};
    BOOL started = testing_support::StartProgram(exe.c_str(), commandLine.data(), TRUE, CREATE_UNICODE_ENVIRONMENT,
                                                 environment.empty() ? nullptr : environment.data(),
                                                 currentFolder.empty() ? nullptr : currentFolder.c_str(), startup,
                                                 process);
    // As long as the test holds a write end itself, ReadFile would never report the end of the
    // output and the loop below would hang. The output is read before the wait, so a full pipe
    // cannot block the child.
    CloseHandle(writeEnd);
    EXPECT_TRUE(started);
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) output.append(buffer, got);
    CloseHandle(readEnd);
    if (started) {
        // If the process is still running after a minute, the exit code reads as STILL_ACTIVE
        // (259), which fails the callers' check for 0.
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    size_t start = 0;
    // Splits the output into lines and each line at its first '=', so a value may contain more of
    // them: "ini=C:\a=b\r\n" gives the key ini and the value C:\a=b. Lines without '=' are
    // ignored, and a last line without a line break still counts.
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (eq != std::string::npos) run.values[line.substr(0, eq)] = Utf8ToWide(line.substr(eq + 1));
        start = end + 1;
    }
    return run;
}

std::wstring KnownFolder(int csidl) {
    // The buffer starts zeroed, so a failed lookup gives an empty string.
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// True for folders as well as files.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(SettingsLocation, PortableFilesLieNextToTheProgram) {
    TempDir program(L"qv-portable");
    ProbeRun run = RunProbe(program.path(), "paths");
    ASSERT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.values["installed"], L"0");
    EXPECT_EQ(run.values["ini"], program.file(L"Quavelle.ini"));
    EXPECT_EQ(run.values["db"], program.file(L"Quavelle.db"));

    // A whole start: both files are made there, the settings file in UTF-16.
    run = RunProbe(program.path(), "start");
    ASSERT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.values["db"], L"open");
    EXPECT_TRUE(Exists(program.file(L"Quavelle.db")));
    std::string ini = ReadFileBytes(program.file(L"Quavelle.ini"));
    ASSERT_GE(ini.size(), 2u);
    EXPECT_EQ(ini.substr(0, 2), std::string("\xFF\xFE", 2));
}

TEST(SettingsLocation, InstalledFilesLieInTheRoamingFolder) {
    const std::wstring roaming = KnownFolder(CSIDL_APPDATA) + L"\\Quavelle";
    // The marker may be a file or a folder.
    for (bool markerIsFolder : {false, true}) {
        SCOPED_TRACE(markerIsFolder ? "folder marker" : "file marker");
        // A new folder for each turn, so the file marker cannot answer for the folder marker.
        TempDir program(L"qv-installed");
        if (markerIsFolder) {
            ASSERT_TRUE(CreateDirectoryW(program.file(L"installed.txt").c_str(), nullptr));
        } else {
            // The file is empty: its presence alone selects the installed mode.
            ASSERT_TRUE(WriteFileBytes(program.file(L"installed.txt"), ""));
        }
        ProbeRun run = RunProbe(program.path(), "paths");
        ASSERT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.values["installed"], L"1");
        EXPECT_EQ(run.values["ini"], roaming + L"\\Quavelle.ini");
        EXPECT_EQ(run.values["db"], roaming + L"\\Quavelle.db");
        EXPECT_TRUE(Exists(roaming)) << "the roaming folder is created";
        EXPECT_FALSE(Exists(program.file(L"Quavelle.ini")));
    }
}

// The order of the fixed places, and that a copy in the current folder (a
// downloads folder a media file was opened from) is never chosen.
TEST(SettingsLocation, YtdlpIsSearchedInTheFixedPlacesThenOnPath) {
    const std::wstring updated = KnownFolder(CSIDL_LOCAL_APPDATA) + L"\\Quavelle\\yt-dlp.exe";
    // The self-updated copy comes before all places tested here and would win in every row.
    if (Exists(updated)) GTEST_SKIP() << "a self-updated yt-dlp exists in this prefix";
    TempDir tools(L"qv-tools");
    TempDir downloads(L"qv-downloads");
    ASSERT_TRUE(WriteFileBytes(tools.file(L"yt-dlp.exe"), "MZ"));
    ASSERT_TRUE(WriteFileBytes(downloads.file(L"yt-dlp.exe"), "MZ"));
    // The Windows folders stay on the child's PATH, which replaces the inherited one completely.
    const std::wstring systemPath = KnownFolder(CSIDL_SYSTEM) + L";" + KnownFolder(CSIDL_WINDOWS);

    struct Case {
        const char* name;
        bool inLib, nextToProgram, onPath;
        int expected;  // 0 none, 1 lib, 2 next to the program, 3 on PATH
    } cases[] = {
        {"lib first", true, true, true, 1},
        {"next to the program", false, true, true, 2},
        {"on PATH", false, false, true, 3},
        {"nowhere but the current folder", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir program(L"qv-prog");
        if (c.inLib) {
            CreateDirectoryW(program.file(L"lib").c_str(), nullptr);
            ASSERT_TRUE(WriteFileBytes(program.file(L"lib\\yt-dlp.exe"), "MZ"));
        }
        if (c.nextToProgram) {
            ASSERT_TRUE(WriteFileBytes(program.file(L"yt-dlp.exe"), "MZ"));
        }
        // The dot stands before the tools folder and the probe runs in the downloads folder. A
        // search that honoured it would return the downloaded copy in the rows without a fixed
        // one.
        std::wstring path = c.onPath ? systemPath + L";.;" + tools.path() : systemPath + L";.";
        ProbeRun run = RunProbe(program.path(), "ytdlp", downloads.path(), path);
        ASSERT_EQ(run.exitCode, 0u);
        // Indexed by Case::expected. It is built inside the loop because the program folder
        // changes with each row.
        const std::wstring expected[] = {L"", program.file(L"lib\\yt-dlp.exe"), program.file(L"yt-dlp.exe"),
                                         tools.file(L"yt-dlp.exe")};
        EXPECT_EQ(run.values["ytdlp"], expected[c.expected]);
    }
}

} // namespace
