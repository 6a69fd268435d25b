// The player as a whole program: its window comes up, a second start hands
// its files over and ends with 0 (or, while the running player closes, takes
// its place), closing the window runs the shutdown (which writes the
// settings and the playback state), also while a box of the start is up, and
// a start-up playlist naming folders is scanned once the window is there.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "resources/command_ids.h"
#include "resources/open_url_ids.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

using testing_support::PlayerHarness;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

const char kRememberState[] = "[Playback]\r\nRememberState=1\r\nMinimizeToTray=0\r\nCheckForUpdates=0\r\n";
// The same, and the started track says its name.
const char kSayTracks[] =
    "[Playback]\r\nRememberState=1\r\nMinimizeToTray=0\r\nCheckForUpdates=0\r\n[Speech]\r\nTrackChange=1\r\n";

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

// Waits until what the player said holds `text`.
bool Hears(const PlayerHarness& player, const std::string& text, DWORD timeoutMs = 10000) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (GetTickCount64() < end) {
        if (player.SpeechLog().find(text) != std::string::npos) return true;
        Sleep(30);
    }
    return false;
}

// Handles this thread's messages (sent ones included) for `ms`.
void PumpFor(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
}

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
    // Status bar along the bottom, and the video area created hidden: both
    // come once the window answers, when the common controls have loaded.
    HWND status = nullptr, video = nullptr;
    ASSERT_TRUE(testing_support::PollFor([&] {
        status = FindWindowExW(window, nullptr, L"msctls_statusbar32", nullptr);
        video = FindWindowExW(window, nullptr, L"Static", nullptr);
        return status && video;
    }, 10000));
    EXPECT_TRUE(IsWindowVisible(status));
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

// The start is refused by a player that has begun to close (played here by
// the test: it owns the single-instance mutex and a main window that answers
// every hand-over with FALSE). The new start then waits for that player to
// end and becomes the player itself, playing its file.
std::atomic<int> RefusedHandOvers{0};

LRESULT CALLBACK ClosingPlayerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        ++RefusedHandOvers;
        return FALSE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class ClosingPlayer {
public:
    ClosingPlayer() {
        mutex_ = CreateMutexW(nullptr, TRUE, L"QuavelleSingleInstance");
        owned_ = mutex_ && GetLastError() != ERROR_ALREADY_EXISTS;
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ClosingPlayerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QuavelleWindow";
        RegisterClassW(&wc);  // fails harmlessly after the first test
        window_ = CreateWindowExW(0, L"QuavelleWindow", L"Quavelle", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                  nullptr, wc.hInstance, nullptr);
        RefusedHandOvers = 0;
    }
    ~ClosingPlayer() { End(); }
    bool Ready() const { return owned_ && window_; }
    // The closing player is gone: its window, then (with its process) its mutex.
    void End() {
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
        if (mutex_) {
            if (owned_) ReleaseMutex(mutex_);
            CloseHandle(mutex_);
        }
        mutex_ = nullptr;
    }

private:
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
    HWND window_ = nullptr;
};

TEST(Foundation, AStartRefusedByAClosingPlayerWaitsForItAndPlaysItsFile) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kSayTracks));
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(player.File(L"song.wav"), 30.0));
    ClosingPlayer closing;
    ASSERT_TRUE(closing.Ready());

    ASSERT_TRUE(player.Start({player.File(L"song.wav")}));
    PumpFor(1500);
    EXPECT_EQ(RefusedHandOvers.load(), 1);
    // Neither gone (the file would be lost) nor a second player beside the
    // closing one: it waits.
    EXPECT_TRUE(player.Running());
    EXPECT_EQ(player.WaitForWindowCreated(10), nullptr);

    closing.End();
    ASSERT_NE(player.WaitForWindow(), nullptr);
    EXPECT_TRUE(Hears(player, "song.wav")) << player.SpeechLog();
    CloseAndExpectExit(player);
    EXPECT_TRUE(SamePath(player.IniValue(L"State", L"LastFile"), player.File(L"song.wav")));
}

// A closing player that never ends does not keep the new start waiting for
// ever: it comes up on its own after a while.
TEST(Foundation, AStartWaitsForAClosingPlayerOnlySoLong) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kSayTracks));
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(player.File(L"song.wav"), 30.0));
    ClosingPlayer closing;
    ASSERT_TRUE(closing.Ready());
    ASSERT_TRUE(player.Start({player.File(L"song.wav")}));
    PumpFor(1000);
    EXPECT_EQ(RefusedHandOvers.load(), 1);
    ASSERT_NE(player.WaitForWindow(30000), nullptr);
    EXPECT_TRUE(Hears(player, "song.wav")) << player.SpeechLog();
    CloseAndExpectExit(player);
}

// The same with a real player: a long saved playlist keeps its close busy
// for a while, and the start given a file meanwhile must not lose it.
TEST(Foundation, AFileGivenWhileThePlayerClosesIsPlayed) {
    PlayerHarness first;
    ASSERT_TRUE(first.Ready());
    std::string ini = kRememberState;
    const int entries = 60000;
    ini += "[State]\r\nTrackCount=" + std::to_string(entries) + "\r\nCurrentTrack=0\r\n[Playlist]\r\n";
    for (int i = 0; i < entries; ++i)
        ini += "Track" + std::to_string(i) + "=C:\\no\\such\\folder\\track " + std::to_string(i) + ".mp3\r\n";
    ASSERT_TRUE(first.WriteIni(ini));
    ASSERT_TRUE(first.Start());
    ASSERT_NE(first.WaitForWindow(60000), nullptr);

    PlayerHarness second;
    ASSERT_TRUE(second.Ready());
    ASSERT_TRUE(second.WriteIni(kSayTracks));
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(second.File(L"song.wav"), 30.0));
    ASSERT_TRUE(first.Close());
    ASSERT_TRUE(second.Start({second.File(L"song.wav")}));
    EXPECT_EQ(first.WaitForExit(60000), 0);
    ASSERT_NE(second.WaitForWindow(), nullptr);
    EXPECT_TRUE(Hears(second, "song.wav")) << second.SpeechLog();
    CloseAndExpectExit(second);
    EXPECT_EQ(second.IniValue(L"State", L"TrackCount"), L"1");
    EXPECT_TRUE(SamePath(second.IniValue(L"State", L"LastFile"), second.File(L"song.wav")));
    // The closing player saved its own playlist, without the file.
    EXPECT_EQ(first.IniValue(L"State", L"TrackCount"), std::to_wstring(entries));
}

// The Recent Files submenu is filled when the File menu opens; a track
// that starts while it is open moves the entries, and the item chosen then
// still plays the file it showed.
TEST(Foundation, ARecentFileItemPlaysTheFileItShowed) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    TempDir media(L"qvrecent");
    std::string recent = "[RecentFiles]\r\n";
    int n = 0;
    for (const wchar_t* name : {L"alpha.wav", L"bravo.wav", L"charlie.wav", L"delta.wav"}) {
        ASSERT_TRUE(PlayerHarness::WriteSilentWav(media.file(name), 30.0));
        if (n < 3) {
            std::wstring path = media.file(name);
            recent += "File" + std::to_string(n) + "=" + std::string(path.begin(), path.end()) + "\r\n";
        }
        ++n;
    }
    ASSERT_TRUE(player.WriteIni(std::string(kSayTracks) + recent));
    ASSERT_TRUE(player.Start());
    HWND window = player.WaitForWindow();
    ASSERT_NE(window, nullptr);
    testing_support::SpeechListener speech(player);
    // A posted command waits for the start's last steps, the recent files
    // among them: once it is answered, the list is there.
    ASSERT_TRUE(player.PostCommand(CMD_INFO_TITLE));
    ASSERT_TRUE(speech.WaitToHear("Nothing playing"));

    // The File menu opens: alpha, bravo, charlie.
    testing_support::SendWait(window, WM_INITMENUPOPUP, 0, 0);
    // A track starts meanwhile: delta comes first, alpha moves to the second place.
    ASSERT_EQ(player.SendCopyDataPath(1, media.file(L"delta.wav")), TRUE);
    ASSERT_TRUE(speech.WaitToHear("delta.wav"));
    // The second item, which showed bravo.
    ASSERT_TRUE(player.PostCommand(CMD_RECENT_FIRST + 1));
    ASSERT_TRUE(speech.WaitToHear(".wav"));
    EXPECT_EQ(player.SpeechLog().find("alpha.wav"), std::string::npos) << player.SpeechLog();
    EXPECT_NE(player.SpeechLog().find("bravo.wav"), std::string::npos) << player.SpeechLog();
    CloseAndExpectExit(player);
}

// A close while a box of the start is up (about the first item) ends the
// player quietly: no further box, exit code 0.
TEST(Foundation, ClosingWhileAStartBoxIsUpEndsQuietly) {
    struct Case {
        const char* what;
        const wchar_t* file;
        std::string content;
        const wchar_t* box;
    } cases[] = {
        {"a file that cannot play", L"bad.wav", "this is not audio", L"Cannot play file:"},
        {"an ftp address", L"list.m3u", "ftp://127.0.0.1/a.mp3\r\n", L"Only http:// and https:// URLs are supported."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        ASSERT_TRUE(player.WriteIni(kRememberState));
        ASSERT_TRUE(WriteFileBytes(player.File(c.file), c.content));
        ASSERT_TRUE(player.Start({player.File(c.file)}));
        HWND box = player.WaitForMessageBox(20000);
        ASSERT_NE(box, nullptr);
        EXPECT_NE(PlayerHarness::MessageBoxText(box).find(c.box), std::wstring::npos)
            << PlayerHarness::MessageBoxText(box).c_str();
        HWND window = player.WaitForWindowCreated();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));

        // Whatever box comes up now is one too many; it is closed so that
        // the player can end.
        std::wstring extraBox;
        const ULONGLONG end = GetTickCount64() + 20000;
        while (player.Running() && GetTickCount64() < end) {
            HWND other = player.WaitForMessageBox(200);
            if (other && other != box && IsWindow(other)) {
                extraBox = PlayerHarness::MessageBoxText(other);
                PlayerHarness::PressOk(other);
            }
        }
        EXPECT_EQ(extraBox, L"");
        EXPECT_EQ(player.WaitForExit(), 0);
        // The close ran the shutdown: the start's playlist was saved.
        EXPECT_EQ(player.IniValue(L"State", L"TrackCount"), L"1");
    }
}

// An address that cannot be opened after a file played: the file's streams
// are gone, and the window title no longer names it.
TEST(Foundation, AFailedOpenUrlLeavesNoOldNameInTheTitle) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kRememberState));
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(player.File(L"earlier.wav"), 30.0));
    ASSERT_TRUE(player.Start({player.File(L"earlier.wav")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    ASSERT_TRUE(testing_support::PollFor([&] { return player.Title().find(L"earlier") != std::wstring::npos; }));

    std::set<HWND> known;
    ASSERT_TRUE(player.PostCommand(CMD_OPEN_URL));
    HWND dialog = player.FindWindowOfClass(L"#32770", nullptr, &known);
    ASSERT_NE(dialog, nullptr);
    known.insert(dialog);
    const std::wstring address = L"http://127.0.0.1:1/gone.mp3";  // nothing listens there
    testing_support::SendWait(GetDlgItem(dialog, IDC_OPEN_URL_EDIT), WM_SETTEXT, 0,
                              reinterpret_cast<LPARAM>(address.c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    HWND box = player.FindWindowOfClass(L"#32770", nullptr, &known, 30000);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(PlayerHarness::MessageBoxText(box).find(L"Cannot play URL:"), std::wstring::npos);
    PlayerHarness::PressOk(box);
    ASSERT_TRUE(player.Ping());
    const std::wstring title = player.Title();
    EXPECT_EQ(title.find(L"earlier"), std::wstring::npos) << std::string(title.begin(), title.end());
    CloseAndExpectExit(player);
}

// 3D audio on at the start without the Steam Audio library: its error box
// comes up while the first file opens; closing the window then ends the
// player as any close does, and the failed effect is saved as off.
TEST(Foundation, ClosingUnderAFailed3DAudioBoxEndsAndSavesTheEffectOff) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(std::string(kRememberState) + "[DSPEffects]\r\nSpatialAudio=1\r\n"));
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(player.File(L"tone.wav"), 5.0));
    ASSERT_TRUE(player.Start({player.File(L"tone.wav")}));
    HWND box = player.WaitForMessageBox(20000);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(PlayerHarness::MessageBoxText(box).find(L"phonon.dll"), std::wstring::npos)
        << PlayerHarness::MessageBoxText(box).c_str();
    HWND window = player.WaitForWindowCreated();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
    std::wstring extraBox;
    const ULONGLONG end = GetTickCount64() + 20000;
    while (player.Running() && GetTickCount64() < end) {
        HWND other = player.WaitForMessageBox(200);
        if (other && other != box && IsWindow(other)) {
            extraBox = PlayerHarness::MessageBoxText(other);
            PlayerHarness::PressOk(other);
        }
    }
    EXPECT_EQ(extraBox, L"");
    EXPECT_EQ(player.WaitForExit(1000), 0);
    EXPECT_EQ(player.IniValue(L"DSPEffects", L"SpatialAudio"), L"0");
}

// "Loading" and the count of files belong to a start-up playlist whose
// folders are scanned: a start with a file, with a playlist file of files,
// or with nothing (the saved playlist comes back) says neither.
TEST(Foundation, AStartThatScansNoFolderSaysNeitherLoadingNorACount) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kSayTracks));
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(player.File(L"song.wav"), 30.0));
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(player.File(L"other.wav"), 30.0));
    ASSERT_TRUE(WriteFileBytes(player.File(L"list.m3u"), "other.wav\r\nsong.wav\r\n"));
    struct Start {
        const char* what;
        std::vector<std::wstring> args;
        std::wstring plays;
    } starts[] = {
        {"a plain file", {player.File(L"song.wav")}, L"song.wav"},
        {"a playlist file", {player.File(L"list.m3u")}, L"other.wav"},
        {"nothing: the saved playlist", {}, L"other.wav"},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.what);
        const size_t before = player.SpeechLog().size();
        ASSERT_TRUE(player.Start(start.args));
        ASSERT_NE(player.WaitForWindow(), nullptr);
        const ULONGLONG end = GetTickCount64() + 20000;
        while (player.Title().find(start.plays) == std::wstring::npos && GetTickCount64() < end) Sleep(50);
        EXPECT_NE(player.Title().find(start.plays), std::wstring::npos) << player.Title().c_str();
        Sleep(1500);  // whatever the start says has been said
        const std::string said = player.SpeechLog().substr(before);
        EXPECT_EQ(said.find("Loading"), std::string::npos) << said;
        EXPECT_EQ(said.find("files loaded"), std::string::npos) << said;
        CloseAndExpectExit(player);
    }
}

// A start-up playlist whose entry names a folder tree: the window comes up
// at once and answers while the folders are scanned on a worker; "Loading"
// is said first and the number of files at the end, when the first plays.
TEST(Foundation, AStartUpPlaylistNamingFoldersIsScannedOnceTheWindowIsThere) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kSayTracks));
    // Many folders, a file in every hundredth: the time goes into listing
    // folders, as on a whole drive.
    const int folders = 6000, filed = folders / 100;
    const std::wstring root = player.File(L"tree");
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    for (int i = 0; i < folders; ++i) {
        wchar_t name[16];
        swprintf(name, 16, L"\\d%04d", i);
        const std::wstring folder = root + name;
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        if (i == 0) {
            ASSERT_TRUE(PlayerHarness::WriteSilentWav(folder + L"\\first.wav", 30.0));
        } else if (i % 100 == 0) {
            ASSERT_TRUE(WriteFileBytes(folder + L"\\t.mp3", ""));
        }
    }
    // The folder between two plain entries keeps its place in the list.
    ASSERT_TRUE(WriteFileBytes(player.File(L"start.m3u"), "tree\r\nafter.mp3\r\n"));

    ASSERT_TRUE(player.Start({player.File(L"start.m3u")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    // The window answers while the scan still runs.
    EXPECT_EQ(player.SpeechLog().find("files loaded"), std::string::npos) << player.SpeechLog();
    EXPECT_TRUE(player.Ping());
    const std::string count = std::to_string(filed + 1) + " files loaded";
    ASSERT_TRUE(Hears(player, count, 60000)) << player.SpeechLog();
    const std::string said = player.SpeechLog();
    EXPECT_LT(said.find("Loading"), said.find(count)) << said;
    EXPECT_TRUE(Hears(player, "first.wav")) << player.SpeechLog();
    CloseAndExpectExit(player);
    EXPECT_EQ(player.IniValue(L"State", L"TrackCount"), std::to_wstring(filed + 1));
    EXPECT_TRUE(SamePath(player.IniValue(L"Playlist", L"Track0"), root + L"\\d0000\\first.wav"));
    EXPECT_TRUE(SamePath(player.IniValue(L"Playlist", L"Track1"), root + L"\\d0100\\t.mp3"));
    const std::wstring lastKey = L"Track" + std::to_wstring(filed);
    EXPECT_TRUE(SamePath(player.IniValue(L"Playlist", lastKey.c_str()), player.File(L"after.mp3")));
    EXPECT_EQ(player.IniValue(L"State", L"CurrentTrack"), L"0");
}

} // namespace
