// The real player started, played, quit and started again: the playlist,
// its position, the effect settings and the volume survive, and per-file
// resume positions bring a long file back where it was left, but not at its
// very end; a kill loses at most the last minute, even with a playlist of
// 100 000 entries, whose saving never holds the window; a database that
// cannot take a change says so.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "common/text_conversion.h"
#include "resources/command_ids.h"
#include "sqlite3.h"
#include "tests/support/player_harness.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

using testing_support::PlayerHarness;
using testing_support::WriteFileBytes;

namespace {

// A quiet mono 16-bit 8000 Hz tone.
std::string ToneWav(double seconds) { return testing_support::MonoSineWav(seconds, 8000, 3000, 0.3); }

double Seconds(const std::wstring& text) { return std::wcstod(text.c_str(), nullptr); }

// Posts a command and waits until the window has handled it.
void Command(PlayerHarness& player, int id, DWORD settleMs = 300) {
    ASSERT_TRUE(player.PostCommand(id));
    ASSERT_TRUE(player.Ping());
    Sleep(settleMs);
}

// Starts the player without files, lets it play for playMs, checks that it
// still answers and closes it; it must end with 0.
void RunWithoutFiles(PlayerHarness& player, DWORD playMs) {
    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);
    Sleep(playMs);
    ASSERT_TRUE(player.Ping());
    player.Close();
    ASSERT_EQ(player.WaitForExit(), 0);
}

TEST(RestartEndToEnd, PlaylistPositionAndEffectsSurviveARestart) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\nRememberState=1\r\nPitch=2.5\r\n"
                                "[DSPEffects]\r\nEcho=1\r\n[DSPParams]\r\nEchoDelay=450\r\n"));
    for (const wchar_t* name : {L"one.wav", L"two.wav", L"three.wav"}) {
        ASSERT_TRUE(WriteFileBytes(player.File(name), ToneWav(20.0)));
    }
    ASSERT_TRUE(player.Start({player.File(L"one.wav"), player.File(L"two.wav"), player.File(L"three.wav")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    Command(player, CMD_NEXT);
    Command(player, CMD_VOLUME_DOWN);
    Command(player, CMD_SEEK_FORWARD, 1000);  // 5 s, then about a second of play
    player.Close();
    ASSERT_EQ(player.WaitForExit(), 0);

    EXPECT_EQ(player.IniValue(L"State", L"TrackCount"), L"3");
    EXPECT_EQ(player.IniValue(L"State", L"CurrentTrack"), L"1");
    EXPECT_EQ(player.IniValue(L"State", L"LastFile"), player.File(L"two.wav"));
    EXPECT_EQ(player.IniValue(L"Playlist", L"Track2"), player.File(L"three.wav"));
    EXPECT_EQ(player.IniValue(L"DSPEffects", L"Echo"), L"1");
    EXPECT_EQ(player.IniValue(L"DSPParams", L"EchoDelay"), L"450.00");
    EXPECT_EQ(player.IniValue(L"Playback", L"Pitch"), L"2.5");
    EXPECT_EQ(player.IniValue(L"Playback", L"Volume"), L"98");
    double left = Seconds(player.IniValue(L"State", L"LastPosition", L"-1"));
    EXPECT_GE(left, 5.0);
    EXPECT_LT(left, 12.0);

    // Started again without files: the saved list comes back, its current
    // entry opens at the saved position and plays on from there.
    ASSERT_NO_FATAL_FAILURE(RunWithoutFiles(player, 1500));
    EXPECT_EQ(player.IniValue(L"State", L"TrackCount"), L"3");
    EXPECT_EQ(player.IniValue(L"State", L"CurrentTrack"), L"1");
    EXPECT_EQ(player.IniValue(L"Playlist", L"Track0"), player.File(L"one.wav"));
    EXPECT_EQ(player.IniValue(L"DSPEffects", L"Echo"), L"1");
    EXPECT_EQ(player.IniValue(L"DSPParams", L"EchoDelay"), L"450.00");
    EXPECT_EQ(player.IniValue(L"Playback", L"Pitch"), L"2.5");
    EXPECT_EQ(player.IniValue(L"Playback", L"Volume"), L"98");
    double again = Seconds(player.IniValue(L"State", L"LastPosition", L"-1"));
    EXPECT_GE(again, left) << "the restart resumes where the first run ended";
    EXPECT_LT(again, left + 8.0);
}

// Only [State] LastFile stored (TrackCount 0): a one-entry list is restored
// and sought; with RememberState off nothing is kept for the next start.
TEST(RestartEndToEnd, LastFileAloneAndStateSwitchedOff) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(WriteFileBytes(player.File(L"only.wav"), ToneWav(20.0)));
    // The temporary folder's path is plain ASCII, as the fixture file is.
    std::string folder;
    for (wchar_t c : player.ProgramFolder()) folder.push_back(static_cast<char>(c));
    ASSERT_TRUE(player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\nRememberState=1\r\n[State]\r\n"
                                "TrackCount=0\r\nCurrentTrack=0\r\nLastFile=" + folder + "\\only.wav\r\n"
                                "LastPosition=4.5\r\n"));
    ASSERT_NO_FATAL_FAILURE(RunWithoutFiles(player, 800));
    EXPECT_EQ(player.IniValue(L"State", L"TrackCount"), L"1");
    EXPECT_EQ(player.IniValue(L"Playlist", L"Track0"), player.File(L"only.wav"));
    double position = Seconds(player.IniValue(L"State", L"LastPosition", L"-1"));
    EXPECT_GE(position, 4.5);
    EXPECT_LT(position, 10.0);

    ASSERT_TRUE(player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\nRememberState=0\r\n"));
    ASSERT_TRUE(player.Start({player.File(L"only.wav")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    player.Close();
    ASSERT_EQ(player.WaitForExit(), 0);
    EXPECT_EQ(player.IniValue(L"State", L"TrackCount"), L"0");
    EXPECT_EQ(player.IniValue(L"State", L"LastFile", L"<missing>"), L"");
    EXPECT_EQ(player.IniValue(L"Playlist", L"Track0", L"<missing>"), L"<missing>");
}

// RememberPosMinutes 1: a 70-second file left at 5 s resumes there; left
// within a few seconds of its end it starts from the beginning again.
TEST(RestartEndToEnd, LongFilesResumeButNotAtTheirEnd) {
    struct Case {
        const char* name;
        const char* currentSeek;  // 1: 5 seconds, 4: 1 minute
        double low, high;         // expected position after coming back
    } cases[] = {
        {"left at 5 s", "1", 5.0, 12.0},
        {"left near the end", "4", 0.0, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        ASSERT_TRUE(player.WriteIni(std::string("[Playback]\r\nCheckForUpdates=0\r\nRememberState=1\r\n"
                                                "RememberPosMinutes=1\r\n[Movement]\r\nSeek5s=1\r\nSeek1m=1\r\n"
                                                "CurrentSeek=") + c.currentSeek + "\r\n"));
        ASSERT_TRUE(WriteFileBytes(player.File(L"long.wav"), ToneWav(63.0)));
        ASSERT_TRUE(WriteFileBytes(player.File(L"other.wav"), ToneWav(20.0)));
        ASSERT_TRUE(player.Start({player.File(L"long.wav"), player.File(L"other.wav")}));
        ASSERT_NE(player.WaitForWindow(), nullptr);
        Sleep(500);
        Command(player, CMD_SEEK_FORWARD, 200);
        Command(player, CMD_NEXT);      // leaves long.wav: its position is stored
        Command(player, CMD_PREVIOUS);  // opens it again with the stored position
        player.Close();
        ASSERT_EQ(player.WaitForExit(), 0);
        EXPECT_EQ(player.IniValue(L"State", L"CurrentTrack"), L"0");
        double position = Seconds(player.IniValue(L"State", L"LastPosition", L"-1"));
        EXPECT_GE(position, c.low);
        EXPECT_LT(position, c.high);
    }
}

// A database replaced by other bytes: the player says so once, in a box it
// owns, before it plays anything, runs on without it and leaves the file be.
TEST(RestartEndToEnd, UnusableDatabaseIsReportedOnceAndLeftAsItIs) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\n"));
    std::string noise(8192, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) & 0xFF);
    ASSERT_TRUE(WriteFileBytes(player.File(L"Quavelle.db"), noise));
    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);
    HWND box = player.WaitForMessageBox();
    ASSERT_NE(box, nullptr) << "the unusable database must be reported";
    std::wstring text = PlayerHarness::MessageBoxText(box);
    EXPECT_NE(text.find(L"cannot be used: it is damaged or is not a database."), std::wstring::npos)
        << testing::PrintToString(text);
    EXPECT_NE(text.find(player.File(L"Quavelle.db")), std::wstring::npos);
    ASSERT_TRUE(PlayerHarness::PressOk(box));
    for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(20);
    ASSERT_TRUE(player.Ping());
    HWND again = player.WaitForMessageBox(1000);
    if (again && again != box) {
        EXPECT_EQ(PlayerHarness::MessageBoxText(again).find(L"cannot be used"), std::wstring::npos)
            << "told once only";
        PlayerHarness::PressOk(again);
    }
    player.Close();
    ASSERT_EQ(player.WaitForExit(), 0);
    EXPECT_EQ(testing_support::ReadFileBytes(player.File(L"Quavelle.db")), noise);
}

// The state is saved about once a minute while the player runs: killed
// (no exit, no save of its own) after that minute, it comes back with the
// entry that played. The playlist has 100 000 entries; the window answers
// within 2 s throughout. The copies left by saves cut short go at the start.
TEST(RestartEndToEnd, AKillLosesAtMostTheLastMinuteOfAHundredThousandEntries) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\nRememberState=1\r\n"));
    ASSERT_TRUE(WriteFileBytes(player.File(L"one.wav"), ToneWav(120.0)));
    ASSERT_TRUE(WriteFileBytes(player.File(L"two.wav"), ToneWav(120.0)));
    std::string list = "one.wav\r\ntwo.wav\r\n";
    for (int i = 2; i < 100000; ++i) list += "missing\\entry" + std::to_string(i) + ".wav\r\n";
    ASSERT_TRUE(WriteFileBytes(player.File(L"list.m3u"), list));
    // Copies cut short: the usual one, and one of a save that overlapped another.
    const wchar_t* const leftovers[] = {L"Quavelle.ini.tmp", L"Quavelle.ini.3.tmp"};
    for (const wchar_t* name : leftovers) ASSERT_TRUE(WriteFileBytes(player.File(name), "half a save"));
    ASSERT_TRUE(player.Start({player.File(L"list.m3u")}));
    ASSERT_NE(player.WaitForWindow(60000), nullptr);
    for (const wchar_t* name : leftovers)
        EXPECT_EQ(GetFileAttributesW(player.File(name).c_str()), INVALID_FILE_ATTRIBUTES)
            << testing::PrintToString(std::wstring(name));
    ASSERT_TRUE(testing_support::PollFor([&] { return player.Title() == L"Quavelle - one.wav"; }, 30000));
    Command(player, CMD_NEXT);
    ASSERT_TRUE(testing_support::PollFor([&] { return player.Title() == L"Quavelle - two.wav"; }, 30000));

    bool saved = false;
    for (ULONGLONG until = GetTickCount64() + 90000; !saved && GetTickCount64() < until;) {
        DWORD_PTR result = 0;
        ASSERT_TRUE(SendMessageTimeoutW(player.Window(), WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result))
            << "the window did not answer within 2 s";
        saved = player.IniValue(L"State", L"CurrentTrack") == L"1" && player.IniValue(L"State", L"TrackCount") == L"100000";
        Sleep(500);
    }
    ASSERT_TRUE(saved) << "nothing was saved within a minute and a half";
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, player.ProcessId());
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 9);
    CloseHandle(process);
    EXPECT_EQ(player.WaitForExit(), 9);
    EXPECT_EQ(player.IniValue(L"Playlist", L"Track99999"), player.File(L"missing\\entry99999.wav"));
    EXPECT_GT(Seconds(player.IniValue(L"State", L"LastPosition", L"-1")), 0.0);

    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(60000), nullptr);
    EXPECT_TRUE(testing_support::PollFor([&] { return player.Title() == L"Quavelle - two.wav"; }, 30000))
        << std::string(player.Title().begin(), player.Title().end());
    player.Close();
    EXPECT_EQ(player.WaitForExit(60000), 0);
}

// The player's own settings file, UTF-16 after its mark, from ASCII text.
std::string Utf16Ini(const std::string& text) {
    std::string bytes("\xFF\xFE", 2);
    for (char c : text) bytes += {c, '\0'};
    return bytes;
}

// A long saved playlist reaches the player after its window: closed at once,
// and with a key pressed before the list has arrived, the player does what
// the key says on the list and then saves that list whole.
TEST(RestartEndToEnd, AClosePressedBeforeALongPlaylistArrivedKeepsItWhole) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(WriteFileBytes(player.File(L"one.wav"), ToneWav(20.0)));
    ASSERT_TRUE(WriteFileBytes(player.File(L"two.wav"), ToneWav(20.0)));
    const int count = 30000;
    const std::string folder = WideToUtf8(player.ProgramFolder());
    std::string ini = "[Playback]\r\nCheckForUpdates=0\r\nRememberState=1\r\n[State]\r\nTrackCount=" +
                      std::to_string(count) + "\r\nCurrentTrack=0\r\nLastPosition=0\r\n[Playlist]\r\nTrack0=" +
                      folder + "\\one.wav\r\nTrack1=" + folder + "\\two.wav\r\n";
    for (int i = 2; i < count; ++i) ini += "Track" + std::to_string(i) + "=" + folder + "\\missing\\" + std::to_string(i) + ".wav\r\n";
    ASSERT_TRUE(player.WriteIni(ini));
    ASSERT_TRUE(WriteFileBytes(player.IniPath(), Utf16Ini(testing_support::ReadFileBytes(player.IniPath()))));
    ASSERT_TRUE(player.Start());
    // Queued as soon as the window exists: B (next) and the close.
    HWND window = player.WaitForWindowCreated();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PostMessageW(window, WM_KEYDOWN, 'B', 0x00300001));
    ASSERT_TRUE(PostMessageW(window, WM_KEYUP, 'B', 0xC0300001));
    ASSERT_TRUE(player.Close());
    ASSERT_EQ(player.WaitForExit(60000), 0);

    EXPECT_EQ(player.IniValue(L"State", L"TrackCount"), std::to_wstring(count));
    EXPECT_EQ(player.IniValue(L"State", L"CurrentTrack"), L"1") << "B moved to the second entry";
    EXPECT_EQ(player.IniValue(L"State", L"LastFile"), player.File(L"two.wav"));
    // Every entry, in its order.
    const std::string saved = testing_support::ReadFileBytes(player.IniPath());
    std::wstring text(reinterpret_cast<const wchar_t*>(saved.data() + 2), (saved.size() - 2) / 2);
    const size_t start = text.find(L"[Playlist]\r\n");
    ASSERT_NE(start, std::wstring::npos);
    size_t at = start + 12;
    for (int i = 0; i < count; ++i) {
        std::wstring expected = L"Track" + std::to_wstring(i) + L"=" +
                                (i == 0 ? player.File(L"one.wav") : i == 1 ? player.File(L"two.wav")
                                        : player.File(L"missing\\" + std::to_wstring(i) + L".wav")) + L"\r\n";
        ASSERT_EQ(text.compare(at, expected.size(), expected), 0) << "entry " << i;
        at += expected.size();
    }
}

// The settings and the database live in the roaming folder (installed
// mode) on a disk of their own, for one test; APPDATA points there.
class DataOnSmallDisk {
public:
    explicit DataOnSmallDisk(PlayerHarness& player) : disk_(1024) {
        wchar_t old[MAX_PATH] = {};
        hadAppData_ = GetEnvironmentVariableW(L"APPDATA", old, MAX_PATH) > 0;
        oldAppData_ = old;
        ready_ = disk_.Ready() && CreateDirectoryW(disk_.File(L"Quavelle").c_str(), nullptr) &&
                 WriteFileBytes(player.File(L"installed.txt"), "") &&
                 SetEnvironmentVariableW(L"APPDATA", disk_.Folder().c_str());
    }
    ~DataOnSmallDisk() { SetEnvironmentVariableW(L"APPDATA", hadAppData_ ? oldAppData_.c_str() : nullptr); }
    bool Ready() const { return ready_; }
    testing_support::SmallDisk& Disk() { return disk_; }
    std::wstring File(const wchar_t* name) const { return disk_.File(std::wstring(L"Quavelle\\") + name); }

private:
    testing_support::SmallDisk disk_;
    bool hadAppData_ = false;
    std::wstring oldAppData_;
    bool ready_ = false;
};

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

int RowsOf(const std::wstring& database, const char* query) {
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(WideToUtf8(database).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, query, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            rows = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return rows;
}

// The database cannot take a change: its disk was full before the start (it
// could not be opened, which the start says), or it fills while the player
// runs. The bookmark key then says that the bookmark could not be added, and
// the resume position of a long file left behind is said, once, not to be
// saved. On a disk that has room again both are stored, and said as usual.
TEST(DatabaseEndToEnd, ChangesTheDatabaseCannotTakeAreSaid) {
    const char kBookmarkFailed[] = "Bookmark could not be added";
    const char kAutomaticFailed[] =
        "Resume positions and the song history cannot be saved: the database cannot be written.";
    for (bool fullAtStart : {true, false}) {
        SCOPED_TRACE(fullAtStart ? "full at the start" : "filling while it runs");
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        DataOnSmallDisk data(player);
        ASSERT_TRUE(data.Ready()) << "no file system of our own could be mounted";
        ASSERT_TRUE(player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\nRememberPosMinutes=1\r\n"));
        ASSERT_TRUE(CopyFileW(player.IniPath().c_str(), data.File(L"Quavelle.ini").c_str(), FALSE));
        for (const wchar_t* name : {L"a.wav", L"b.wav", L"c.wav"})
            ASSERT_TRUE(WriteFileBytes(player.File(name), ToneWav(63.0)));
        if (fullAtStart) {
            ASSERT_TRUE(data.Disk().Fill());
        }
        ASSERT_TRUE(player.Start({player.File(L"a.wav"), player.File(L"b.wav"), player.File(L"c.wav")}));
        ASSERT_NE(player.WaitForWindow(), nullptr);
        if (fullAtStart) {
            HWND box = player.WaitForMessageBox();
            ASSERT_NE(box, nullptr) << "the start did not say that the database cannot be used";
            EXPECT_NE(PlayerHarness::MessageBoxText(box).find(L"cannot be used"), std::wstring::npos);
            ASSERT_TRUE(PlayerHarness::PressOk(box));
        } else {
            // The database opens while the window shows; the first file plays once it has.
            ASSERT_TRUE(testing_support::PollFor([&] { return player.Title() == L"Quavelle - a.wav"; }, 30000));
            ASSERT_TRUE(data.Disk().Fill());
        }
        testing_support::SpeechListener speech(player);
        Command(player, CMD_ADD_BOOKMARK);
        EXPECT_TRUE(speech.WaitToHear(kBookmarkFailed)) << player.SpeechLog();
        Command(player, CMD_NEXT);  // leaves a.wav: its position is not stored
        EXPECT_TRUE(speech.WaitToHear(kAutomaticFailed)) << player.SpeechLog();
        // Room again: a database that was opened takes the changes.
        if (!fullAtStart) {
            ASSERT_TRUE(DeleteFileW(data.Disk().File(L"filler").c_str()));
        }
        Command(player, CMD_ADD_BOOKMARK);
        EXPECT_TRUE(speech.WaitToHear(fullAtStart ? kBookmarkFailed : "Bookmark added")) << player.SpeechLog();
        Command(player, CMD_NEXT);  // leaves b.wav
        player.Close();
        ASSERT_EQ(player.WaitForExit(), 0);
        EXPECT_EQ(CountOf(player.SpeechLog(), kAutomaticFailed), 1u) << player.SpeechLog();
        if (!fullAtStart) {
            const std::wstring db = data.File(L"Quavelle.db");
            EXPECT_EQ(RowsOf(db, "SELECT COUNT(*) FROM bookmarks"), 1);
            EXPECT_EQ(RowsOf(db, "SELECT COUNT(*) FROM file_positions WHERE path LIKE '%b.wav'"), 1);
            EXPECT_EQ(RowsOf(db, "SELECT COUNT(*) FROM file_positions WHERE path LIKE '%a.wav'"), 0);
        }
    }
}

} // namespace
