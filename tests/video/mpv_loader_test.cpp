// Where the video engine library is looked for, what is logged on the way
// and what a library missing an entry point leads to. Each case runs the
// real loader in a fresh process (mpv_probe) from a program folder of its
// own, because a loaded library stays loaded for the life of a process.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "tests/support/program_start.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::FakesDir;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TestBinDir;

// What one probe process left behind. RunProbe returns it empty when the probe can't be copied or
// started, and since the tests read `values` with operator[], a missing key then shows up as an
// empty string that matches neither "0" nor "1".
struct ProbeRun {
    std::map<std::string, std::string> values;
    std::vector<std::string> videoAnswers;
    std::vector<std::string> logLines;  // the text of each [MPV] line
};

// Runs the probe from `program` (which receives a copy of it) and reads its answers and log.
ProbeRun RunProbe(const TempDir& program, const std::vector<std::wstring>& videoPaths) {
    ProbeRun run;
    std::wstring exe = program.file(L"mpv_probe.exe");
    // The copy gives each case its own program folder: the log lines expected below name a lib
    // folder beside this exe, so running the probe from the shared bin folder would mix the cases.
    if (!CopyFileW((TestBinDir() + L"\\mpv_probe.exe").c_str(), exe.c_str(), FALSE)) return run;
    std::wstring logRoot = program.file(L"appdata");
    CreateDirectoryW(logRoot.c_str(), nullptr);
    // Every argument is quoted so that spaces in the temp path don't split it. A path ending in a
    // backslash would escape its closing quote, so none may be passed.
    std::wstring commandLine = L"\"" + exe + L"\" \"" + logRoot + L"\"";
    for (const std::wstring& path : videoPaths) commandLine += L" \"" + path + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!testing_support::StartProgram(nullptr, commandLine.data(), FALSE, CREATE_NO_WINDOW, nullptr,
                                       program.path().c_str(), si, pi))
        return run;
    // Both files below are written by the probe, so reading has to wait for it to exit; the wait
    // is capped at 30 seconds.
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    // Splits on \n and drops one trailing \r, so "a\r\n\r\nb\r\n" gives "a", "" and "b". A final
    // newline adds no extra entry, and empty text gives none.
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line);
            start = end + 1;
        }
        return out;
    };
    for (const std::string& line : lines(ReadFileBytes(program.file(L"probe-result.txt")))) {
        // Only the first '=' separates key from value, so a message may contain more of them.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The "video" key repeats, and a map would keep just the last answer; the vector keeps
        // them all in file order, for comparison with the order of the paths.
        if (line.compare(0, eq, "video") == 0) run.videoAnswers.push_back(line.substr(eq + 1));
        else run.values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    for (const std::string& line : lines(ReadFileBytes(logRoot + L"\\Quavelle\\quavelle.log"))) {
        // The tag is 8 characters long, its final space included. Any further spaces belong to the
        // message, which is how the indent of "  -> loaded OK" survives.
        size_t tag = line.find("] [MPV] ");
        if (tag != std::string::npos) run.logLines.push_back(line.substr(tag + 8));
    }
    return run;
}

// `source` must start with a backslash, because it is joined straight onto FakesDir(), while
// `name` must not. A failed ASSERT_TRUE leaves only this helper; the calling test carries on.
void PutFakeLibrary(const TempDir& program, const wchar_t* source, const wchar_t* name) {
    CreateDirectoryW(program.file(L"lib").c_str(), nullptr);
    ASSERT_TRUE(CopyFileW((FakesDir() + source).c_str(), (program.file(L"lib\\") + name).c_str(), FALSE));
}

// Upper case, mixed case, two dots, no extension, and an extension that is answered "0" even with
// the library loaded. The expected answers follow this order.
const std::vector<std::wstring> kVideoPaths = {L"C:\\v\\a.MKV", L"b.Mpeg", L"c.tar.mkv", L"noext", L"d.mp4"};

TEST(MpvLoader, WithoutALibraryEveryAttemptIsLoggedAndVideoStaysOff) {
    TempDir program(L"qvmpv");
    ProbeRun run = RunProbe(program, kVideoPaths);
    EXPECT_EQ(run.values["available"], "0");
    EXPECT_EQ(run.values["again"], "0");
    const std::string& error = run.values["error"];
    // rfind with position 0 works as a "starts with" check. The error names libmpv.dll because
    // that is the last bare name tried; the wording between this prefix and the code is left open.
    EXPECT_EQ(error.rfind("LoadLibraryW(\"libmpv.dll\") failed: ", 0), 0u) << error;
    EXPECT_NE(error.find(" (0x"), std::string::npos) << error;
    EXPECT_NE(error.back(), '.');

    const std::string lib = WideToUtf8(program.file(L"lib\\"));
    std::vector<std::string> expected;
    for (const char* name : {"libmpv-2.dll", "mpv-2.dll", "mpv-1.dll", "libmpv.dll"}) {
        expected.push_back("Trying LoadLibraryExW: " + lib + name);
        expected.push_back("  -> file not present at this path");
    }
    // Bare names go through the system's own search, so this case needs a machine where none of
    // the four can be found that way.
    for (const char* name : {"libmpv-2.dll", "mpv-2.dll", "mpv-1.dll", "libmpv.dll"}) {
        expected.push_back(std::string("Trying LoadLibraryW (bare): ") + name);
        expected.push_back("  -> failed: 0x0000007E");
    }
    expected.push_back("All load attempts failed. Last error: " + error);
    // Comparing the whole list also pins the order: an extra, missing or swapped attempt fails the
    // test.
    EXPECT_EQ(run.logLines, expected);
    EXPECT_EQ(run.videoAnswers, (std::vector<std::string>{"0", "0", "0", "0", "0"}));
}

TEST(MpvLoader, TheSecondNameInTheLibFolderIsFoundBeforeAnyBareAttempt) {
    TempDir program(L"qvmpv");
    // The fake is stored under the second name only, so the first attempt must miss and the search
    // must go on.
    PutFakeLibrary(program, L"\\libmpv-2.dll", L"mpv-2.dll");
    ProbeRun run = RunProbe(program, kVideoPaths);
    EXPECT_EQ(run.values["available"], "1");
    EXPECT_EQ(run.values["error"], "");
    const std::string lib = WideToUtf8(program.file(L"lib\\"));
    // The list ends at the resolving step: no later name is tried after a load, and success adds
    // no line of its own.
    EXPECT_EQ(run.logLines, (std::vector<std::string>{"Trying LoadLibraryExW: " + lib + "libmpv-2.dll",
                                                      "  -> file not present at this path",
                                                      "Trying LoadLibraryExW: " + lib + "mpv-2.dll", "  -> loaded OK",
                                                      "DLL loaded, resolving exports..."}));
    // a.MKV, b.Mpeg and c.tar.mkv are accepted, so case is ignored and the last dot decides; noext
    // and d.mp4 are refused.
    EXPECT_EQ(run.videoAnswers, (std::vector<std::string>{"1", "1", "1", "0", "0"}));
}

TEST(MpvLoader, ALibraryWithoutAnEntryPointIsUnavailableForTheRun) {
    TempDir program(L"qvmpv");
    // Stored under the first name tried, so loading succeeds at once and the failure can only come
    // from resolving the exports.
    PutFakeLibrary(program, L"\\no-error-string\\libmpv-2.dll", L"libmpv-2.dll");
    ProbeRun run = RunProbe(program, kVideoPaths);
    EXPECT_EQ(run.values["available"], "0");
    EXPECT_EQ(run.values["again"], "0");
    EXPECT_EQ(run.values["error"].rfind("GetProcAddress(\"mpv_error_string\") failed: ", 0), 0u) << run.values["error"];
    // Has to be an ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(run.logLines.empty());
    // Being the last line shows that the loader doesn't go on to the remaining names once a loaded
    // library lacks an export.
    EXPECT_EQ(run.logLines.back(), "GetProcAddress(\"mpv_error_string\") failed: 0x0000007F");
    EXPECT_EQ(run.videoAnswers, (std::vector<std::string>{"0", "0", "0", "0", "0"}));
}

}  // namespace
