// The player as a whole program: its window comes up, a second start hands
// its files over and ends with 0, and closing the window runs the shutdown
// (which writes the settings and the playback state).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"

using testing_support::PlayerHarness;
using testing_support::TempDir;

namespace {

const char kRememberState[] = "[Playback]\r\nRememberState=1\r\nMinimizeToTray=0\r\nCheckForUpdates=0\r\n";

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::wstring FullPath(const std::wstring& path) {
    wchar_t buf[MAX_PATH];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, buf, nullptr);
    return std::wstring(buf, n);
}

// The player gives the handed-over files 300 ms to gather, then plays.
void WaitForBatch() { Sleep(1500); }

// Closes the player and checks that it ended normally.
void CloseAndExpectExit(PlayerHarness& player) {
    ASSERT_TRUE(player.Close());
    EXPECT_EQ(player.WaitForExit(), 0);
}

TEST(Foundation, WindowComesUpAndClosingRunsTheShutdown) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.Start());
    HWND window = player.WaitForWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(player.Title().rfind(L"Quavelle", 0), 0u);
    // Status bar along the bottom, and the video area created hidden.
    HWND status = FindWindowExW(window, nullptr, L"msctls_statusbar32", nullptr);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(IsWindowVisible(status));
    HWND video = FindWindowExW(window, nullptr, L"Static", nullptr);
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(IsWindowVisible(video));
    EXPECT_EQ(player.IniValue(L"Playback", L"Volume"), L"");

    CloseAndExpectExit(player);
    EXPECT_NE(player.IniValue(L"Playback", L"Volume"), L"");  // SaveSettings ran
}

TEST(Foundation, SecondStartHandsFilesOverAsFullPathsAndEnds) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kRememberState));
    TempDir media(L"qvmedia");
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(media.file(L"one.wav"), 30.0));
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(media.file(L"two.wav"), 30.0));
    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);

    // Three arguments, the middle one missing, the last relative to the
    // second start's own folder (which is not the running player's).
    EXPECT_EQ(player.RunSecondInstance({media.file(L"one.wav"), L"missing.wav", L"two.wav"}, media.path()), 0);
    WaitForBatch();
    ASSERT_TRUE(player.Ping());
    CloseAndExpectExit(player);

    EXPECT_EQ(player.IniValue(L"State", L"TrackCount"), L"2");
    EXPECT_TRUE(SamePath(player.IniValue(L"Playlist", L"Track0"), media.file(L"one.wav")));
    EXPECT_TRUE(SamePath(player.IniValue(L"Playlist", L"Track1"), FullPath(media.file(L"two.wav"))));
    EXPECT_EQ(player.IniValue(L"State", L"CurrentTrack"), L"0");  // played from the first
}

TEST(Foundation, SecondStartWithoutUsableFilesBringsTheWindowBack) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kRememberState));
    ASSERT_TRUE(player.Start());
    HWND window = player.WaitForWindow();
    ASSERT_NE(window, nullptr);

    const std::vector<std::vector<std::wstring>> starts = {{}, {L"C:\\no\\such\\file.mp3"}};
    for (const auto& args : starts) {
        ShowWindow(window, SW_MINIMIZE);
        for (int i = 0; i < 50 && !IsIconic(window); ++i) Sleep(50);
        ASSERT_TRUE(IsIconic(window));
        EXPECT_EQ(player.RunSecondInstance(args), 0);
        for (int i = 0; i < 50 && IsIconic(window); ++i) Sleep(50);
        EXPECT_FALSE(IsIconic(window)) << args.size();
        EXPECT_TRUE(IsWindowVisible(window));
    }
    CloseAndExpectExit(player);
    EXPECT_EQ(player.IniValue(L"State", L"TrackCount"), L"0");
}

TEST(Foundation, MultipleInstancesAllowedOnlyOpensAPlayerWithoutFiles) {
    PlayerHarness first;
    ASSERT_TRUE(first.Ready());
    ASSERT_TRUE(first.WriteIni(kRememberState));
    ASSERT_TRUE(first.Start());
    ASSERT_NE(first.WaitForWindow(), nullptr);

    PlayerHarness second;
    ASSERT_TRUE(second.Ready());
    ASSERT_TRUE(second.WriteIni("[Playback]\r\nAllowMultipleInstances=1\r\nCheckForUpdates=0\r\n"));
    // Without files: a player of its own.
    ASSERT_TRUE(second.Start());
    HWND own = second.WaitForWindow();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, first.Window());
    CloseAndExpectExit(second);

    // With a file: handed to the running player, and the start ends at once.
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(second.File(L"song.wav"), 30.0));
    EXPECT_EQ(second.RunSecondInstance({second.File(L"song.wav")}), 0);
    WaitForBatch();
    CloseAndExpectExit(first);
    EXPECT_TRUE(SamePath(first.IniValue(L"Playlist", L"Track0"), second.File(L"song.wav")));
}

TEST(Foundation, StartFileIsPlayedAndTheNextStartRestoresIt) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kRememberState));
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(player.File(L"start.wav"), 30.0));
    ASSERT_TRUE(player.Start({player.File(L"start.wav"), player.File(L"absent.wav")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    Sleep(500);
    CloseAndExpectExit(player);
    EXPECT_EQ(player.IniValue(L"State", L"TrackCount"), L"1");
    EXPECT_TRUE(SamePath(player.IniValue(L"State", L"LastFile"), player.File(L"start.wav")));

    // No file this time: the saved playlist comes back and is saved again.
    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);
    Sleep(500);
    CloseAndExpectExit(player);
    EXPECT_EQ(player.IniValue(L"State", L"TrackCount"), L"1");
    EXPECT_TRUE(SamePath(player.IniValue(L"Playlist", L"Track0"), player.File(L"start.wav")));
}

TEST(Foundation, MalformedCopyDataIsDroppedAndTheWindowKeepsAnswering) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kRememberState));
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(player.File(L"a.wav"), 30.0));
    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);

    std::wstring path = player.File(L"a.wav");
    EXPECT_EQ(player.SendCopyData(1, path.c_str(), 7), TRUE);   // odd byte count
    EXPECT_EQ(player.SendCopyData(1, nullptr, 0), TRUE);        // no data
    EXPECT_EQ(player.SendCopyData(9, path.c_str(), 8), TRUE);   // unknown code
    EXPECT_EQ(player.SendCopyData(2, L"\0", 2), TRUE);          // empty path
    // The path without its terminating zero still names the file.
    EXPECT_EQ(player.SendCopyData(1, path.c_str(), static_cast<DWORD>(path.size() * 2)), TRUE);
    WaitForBatch();
    ASSERT_TRUE(player.Ping());
    CloseAndExpectExit(player);
    EXPECT_EQ(player.IniValue(L"State", L"TrackCount"), L"1");
    EXPECT_TRUE(SamePath(player.IniValue(L"Playlist", L"Track0"), path));
}

} // namespace
