// Process lookup against stand-in programs started by the test under names
// of our choosing.
#include "speech/process_lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/program_start.h"
#include "tests/support/test_paths.h"

using testing_support::TempDir;
using testing_support::TestBinDir;

namespace {

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Runs a copy of the idle helper named `name` until the object goes away.
class StandInProcess {
public:
    StandInProcess(const TempDir& folder, const wchar_t* name) : path_(folder.file(name)) {
        CopyFileW((TestBinDir() + L"\\fake_idle_process.exe").c_str(), path_.c_str(), FALSE);
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        if (testing_support::StartProgram(path_.c_str(), nullptr, FALSE, 0, nullptr, nullptr, si, info_))
            WaitForInputIdle(info_.hProcess, 2000);
    }
    ~StandInProcess() {
        if (!info_.hProcess) return;
        TerminateProcess(info_.hProcess, 0);
        // TerminateProcess returns before the process has ended, and Windows won't delete the
        // image file of a running program, so the wait comes before the folder's turn to go.
        WaitForSingleObject(info_.hProcess, 5000);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    DWORD id() const { return info_.dwProcessId; }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
    // Starts zeroed, because the destructor reads a null hProcess as nothing to end or close.
    PROCESS_INFORMATION info_{};
};

class ProcessLookup : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves the test body early, so a forced mode can't leak into the
    // next test.
    void TearDown() override { SetProcessLookupForceDevicePath(false); }
    TempDir folder_{L"qvproc"};
};

TEST_F(ProcessLookup, MatchesAnyPartOfTheImagePathIgnoringCase) {
    StandInProcess upper(folder_, L"QVPROBE-LOOKUP.EXE");
    ASSERT_NE(upper.id(), 0u);
    // The empty name is part of any path by plain substring rules, yet it must find nothing.
    const struct {
        const char* wanted;
        int found;
    } cases[] = {{"qvprobe-lookup.exe", 1}, {"probe-lookup.exe", 1}, {"QvProbe-Lookup", 1},
                 {"", 0}, {"qvprobe-absent.exe", 0}};
    for (auto c : cases) EXPECT_EQ(FindProcess(c.wanted, nullptr, 0), c.found) << c.wanted;
    EXPECT_EQ(getProcessHandle(nullptr, nullptr, 0), nullptr);
}

TEST_F(ProcessLookup, HandsOutAnOpenHandleAndTheImagePath) {
    StandInProcess probe(folder_, L"qvprobe-handle.exe");
    char path[MAX_PATH] = {};
    HANDLE process = getProcessHandle("qvprobe-handle.exe", path, sizeof(path));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(GetProcessId(process), probe.id());
    CloseHandle(process);
    EXPECT_EQ(_stricmp(path, Narrow(probe.path()).c_str()), 0) << path;

    char small[6];
    std::memset(small, 'x', sizeof(small));
    // The array has six bytes but the call is told five: four characters and the terminator fit,
    // and the sixth byte must keep its 'x'. A cut path still counts as found.
    EXPECT_EQ(FindProcess("qvprobe-handle.exe", small, 5), 1);
    EXPECT_EQ(std::strlen(small), 4u);  // truncated and terminated
    EXPECT_EQ(small[5], 'x');

    char untouched[4] = {'a', 'b', 'c', 0};
    // With size 0 there is no room even for a terminator, so the buffer must stay as it was while
    // the handle is still returned.
    process = getProcessHandle("qvprobe-handle.exe", untouched, 0);
    ASSERT_NE(process, nullptr);
    CloseHandle(process);
    EXPECT_STREQ(untouched, "abc");
}

TEST_F(ProcessLookup, WithoutTheFullPathQueryTheDevicePathIsMatchedAndConverted) {
    StandInProcess probe(folder_, L"qvprobe-device.exe");
    SetProcessLookupForceDevicePath(true);
    char path[MAX_PATH] = {};
    ASSERT_EQ(FindProcess("qvprobe-device.exe", path, sizeof(path)), 1);
    // The converted path names the running file.
    EXPECT_NE(GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES) << path;
}

TEST(DevicePath, ConvertedToTheFirstDriveWhereTheFileExists) {
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);  // "C:\windows"
    // Skipping two characters drops the drive, so "C:\windows" gives "\windows\notepad.exe", a
    // file that exists on the system drive.
    std::string rest = std::string(windows + 2) + "\\notepad.exe";
    // Volumes 3 and 12 both give C:, so the number does not pick the drive; the existing file
    // does. A file found nowhere ends up on Z:, a path without the device prefix passes unchanged,
    // and size 6 leaves the five characters "C:\wi".
    const struct {
        std::string device;
        std::string expected;
        int size;
    } cases[] = {
        {"\\Device\\HarddiskVolume3" + rest, "C:" + rest, MAX_PATH},
        {"\\DEVICE\\harddiskvolume12" + rest, "C:" + rest, MAX_PATH},
        {"\\Device\\HarddiskVolume1\\no\\such\\file.exe", "Z:\\no\\such\\file.exe", MAX_PATH},
        {"C:\\plain\\path.exe", "C:\\plain\\path.exe", MAX_PATH},
        {"\\Device\\HarddiskVolume3" + rest, "C:\\wi", 6},
    };
    for (const auto& c : cases) {
        char out[MAX_PATH];
        DevicePathToDrivePath(c.device.c_str(), out, c.size);
        EXPECT_EQ(_stricmp(out, c.expected.c_str()), 0) << c.device << " -> " << out;
    }
}

}  // namespace
