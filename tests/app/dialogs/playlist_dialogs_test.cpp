// The playlist dialogs in the running player: the real Quavelle.exe driven
// through window messages and the keyboard, heard through the fake screen
// reader; saved playlists read back byte for byte and the bookmarks and
// song history checked in the database file the player uses.
#include <gtest/gtest.h>

#include <windows.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/playing/handover.h"
#include "common/text_conversion.h"
#include "resources/bookmarks_ids.h"
#include "resources/command_ids.h"
#include "resources/open_url_ids.h"
#include "resources/playlist_manager_ids.h"
#include "resources/podcasts_ids.h"
#include "resources/radio_ids.h"
#include "resources/scheduler_ids.h"
#include "tests/app/dialogs/player_database.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"
#include "tests/support/web/web_server.h"

namespace {

using namespace testing_support;
using Rows = std::vector<std::wstring>;

// The player with the helpers its dialogs need.
class Player {
public:
    bool Start(const std::vector<std::wstring>& args, const std::string& extraIni = "") {
        return harness.Ready() &&
               harness.WriteIni("[Playback]\r\nCheckForUpdates=0\r\nMinimizeToTray=0\r\nRememberPosMinutes=0\r\n" +
                                extraIni + "[Speech]\r\nTrackChange=1\r\n[Advanced]\r\nDisableBatchDelay=1\r\n"
                                "[Services]\r\nReleases=https://127.0.0.1:9\r\nYtdlpReleases=https://127.0.0.1:9\r\n") &&
               harness.Start(args) && harness.WaitForWindow();
    }
    void Quit() {
        harness.Close();
        EXPECT_EQ(harness.WaitForExit(), 0);
    }
    // A visible dialog of the player: by title, or any not yet known.
    HWND FindDialog(const wchar_t* title, const std::set<HWND>* known = nullptr, DWORD ms = 20000) const {
        return harness.FindWindowOfClass(L"#32770", title, known, ms);
    }
    HWND Open(int command, const wchar_t* title) {
        harness.PostCommand(command);
        return FindDialog(title);
    }
    static bool Gone(HWND dialog) {
        return PollFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 10000);
    }
    // Types a file name into the system Open or Save dialog and takes it.
    // The system dialog, null when it did not show.
    HWND ChooseFile(const wchar_t* title, const std::wstring& path) {
        HWND box = FindDialog(title);
        return ChooseFileIn(box, path) ? box : nullptr;
    }
    static void SelectOnly(HWND list, int row) {
        SendWait(list, LB_SETSEL, FALSE, -1);
        SendWait(list, LB_SETSEL, TRUE, row);
        SendWait(list, LB_SETCARETINDEX, static_cast<WPARAM>(row));
    }
    bool WaitToHear(const std::string& text, DWORD ms = 20000) { return speech.WaitToHear(text, ms); }
    // Whether `text` is heard within a short while.
    bool HearsSoon(const std::string& text) { return WaitToHear(text, 1500); }

    PlayerHarness harness;
    SpeechListener speech{harness};
};

// Silent mono WAV files the player opens; a minute long, so nothing ends
// while a test runs.
bool WriteTracks(const PlayerHarness& harness, std::initializer_list<const wchar_t*> names) {
    const std::string wav = testing_support::MonoSineWav(60.0, 8000, 0.0, 0.0);
    for (const wchar_t* name : names)
        if (!testing_support::WriteFileBytes(harness.File(name), wav)) return false;
    return true;
}

std::string Utf8(const std::wstring& text) { return WideToUtf8(text); }

TEST(PlaylistManager, BrowsesEditsPastesSavesAndFollows) {
    Player player;
    PlayerHarness& h = player.harness;
    ASSERT_TRUE(WriteTracks(h, {L"a.wav", L"b.wav", L"c.wav", L"d & e.wav", L"next.wav"}));
    ASSERT_TRUE(testing_support::WriteFileBytes(h.File(L"list.m3u"), "#EXTM3U\r\na.wav\r\nb.wav\r\nc.wav\r\n"));
    ASSERT_TRUE(player.Start({h.File(L"list.m3u")}));
    ASSERT_TRUE(player.WaitToHear("a.wav"));

    HWND dialog = player.Open(CMD_PLAYLIST, L"Playlist Manager");
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, IDC_PLAYLIST_LIST);
    EXPECT_EQ(ListRowTexts(list), (Rows{L"1. a.wav", L"2. b.wav", L"3. c.wav"}));
    EXPECT_EQ(ListSelection(list), std::vector<int>{0});

    // Alt+Down moves the playing entry; Alt+Up on the first row does nothing.
    PressListKey(list, VK_DOWN, true);
    EXPECT_EQ(ListRowTexts(list), (Rows{L"1. b.wav", L"2. a.wav", L"3. c.wav"}));
    EXPECT_EQ(ListSelection(list), std::vector<int>{1});
    Player::SelectOnly(list, 0);
    PressListKey(list, VK_UP, true);
    EXPECT_EQ(ListRowTexts(list), (Rows{L"1. b.wav", L"2. a.wav", L"3. c.wav"}));

    // Delete the last row: the new last row is selected.
    Player::SelectOnly(list, 2);
    PressListKey(list, VK_DELETE);
    EXPECT_TRUE(player.WaitToHear("1 removed"));
    EXPECT_EQ(ListRowTexts(list), (Rows{L"1. b.wav", L"2. a.wav"}));
    EXPECT_EQ(ListSelection(list), std::vector<int>{1});

    // Paste after the first row: a file (with "&" in its name) and an address.
    Player::SelectOnly(list, 0);
    ASSERT_TRUE(SetClipboardText(h.File(L"d & e.wav") + L"\r\n\r\n  rtsp://127.0.0.1:9/live \r\nHTTP://caps/x\r\n" +
                                 h.File(L"list.m3u")));
    TypeCtrlKey(dialog, list, 'V');
    EXPECT_TRUE(player.WaitToHear("2 files pasted"));
    EXPECT_EQ(ListRowTexts(list), (Rows{L"1. b.wav", L"2. d & e.wav", L"3. live", L"4. a.wav"}));
    EXPECT_EQ(ListSelection(list), std::vector<int>{1});

    // Save: read back byte for byte.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_PLAYLIST_SAVE, BN_CLICKED), 0);
    ASSERT_TRUE(player.ChooseFile(L"Save As", h.File(L"saved.m3u")));
    EXPECT_TRUE(player.WaitToHear("Playlist saved"));
    EXPECT_EQ(testing_support::ReadFileBytes(h.File(L"saved.m3u")),
              "\xEF\xBB\xBF#EXTM3U\r\n" + Utf8(h.File(L"b.wav")) + "\r\n" + Utf8(h.File(L"d & e.wav")) +
                  "\r\nrtsp://127.0.0.1:9/live\r\n" + Utf8(h.File(L"a.wav")) + "\r\n");

    // A file that cannot be written: the failure is shown, not "saved". (A
    // read-only attribute does not stop root under Wine; a file held open
    // without sharing stops everybody.)
    ASSERT_TRUE(testing_support::WriteFileBytes(h.File(L"locked.m3u"), "old"));
    HANDLE lock = CreateFileW(h.File(L"locked.m3u").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_PLAYLIST_SAVE, BN_CLICKED), 0);
    HWND saveAs = player.ChooseFile(L"Save As", h.File(L"locked.m3u"));
    ASSERT_NE(saveAs, nullptr);
    std::set<HWND> known{dialog, saveAs};
    HWND box = player.FindDialog(nullptr, &known);
    ASSERT_NE(box, nullptr);
    if (PlayerHarness::MessageBoxText(box) != L"Failed to save playlist.") {  // whether to replace it
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
        ASSERT_TRUE(Player::Gone(box));
        known.insert(box);
        box = player.FindDialog(nullptr, &known);
        ASSERT_NE(box, nullptr);
    }
    EXPECT_EQ(WindowText(box), L"Error");
    EXPECT_EQ(PlayerHarness::MessageBoxText(box), L"Failed to save playlist.");
    PlayerHarness::PressOk(box);
    ASSERT_TRUE(Player::Gone(box));
    EXPECT_FALSE(player.HearsSoon("Playlist saved"));
    CloseHandle(lock);
    EXPECT_EQ(testing_support::ReadFileBytes(h.File(L"locked.m3u")), "old");

    // The playlist replaced behind the dialog (a file handed over) refills
    // the rows, so a key then acts on the new entries.
    ASSERT_EQ(h.SendCopyDataPath(HANDOVER_FIRST_FILE, h.File(L"next.wav")), TRUE);
    EXPECT_TRUE(PollFor([&] { return ListRowTexts(list) == Rows{L"1. next.wav"}; }));
    EXPECT_EQ(ListSelection(list), std::vector<int>{0});

    // Enter plays the caret row and closes the dialog.
    PressListKey(list, VK_RETURN);
    EXPECT_TRUE(Player::Gone(dialog));

    // Escape closes it from the list.
    dialog = player.Open(CMD_PLAYLIST, L"Playlist Manager");
    ASSERT_NE(dialog, nullptr);
    PressListKey(GetDlgItem(dialog, IDC_PLAYLIST_LIST), VK_ESCAPE);
    EXPECT_TRUE(Player::Gone(dialog));
    player.Quit();
}

// The Open dialog itself is not driven here: under Wine the common file
// dialog can stall every program of the prefix while it lists the drives.
// An unreadable playlist keeping the old one is shown by the playlist file
// tests; this test shows what the Open URL dialog offers.
TEST(OpenCommands, AddressesAreOfferedAndAnEmptyOneChangesNothing) {
    Player player;
    PlayerHarness& h = player.harness;
    ASSERT_TRUE(WriteTracks(h, {L"a.wav", L"b.wav"}));
    ASSERT_TRUE(player.Start({h.File(L"a.wav"), h.File(L"b.wav")}));
    ASSERT_TRUE(player.WaitToHear("a.wav"));

    // An address on the clipboard is offered whatever its letter case; one
    // after a blank is not.
    ASSERT_TRUE(SetClipboardText(L"HTTPS://radio.example/live"));
    HWND dialog = player.Open(CMD_OPEN_URL, L"Open URL");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_OPEN_URL_EDIT)), L"HTTPS://radio.example/live");
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_TRUE(Player::Gone(dialog));
    ASSERT_TRUE(SetClipboardText(L" https://radio.example/live"));
    dialog = player.Open(CMD_OPEN_URL, L"Open URL");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_OPEN_URL_EDIT)), L"");
    // OK with an empty address changes nothing.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(Player::Gone(dialog));
    dialog = player.Open(CMD_PLAYLIST, L"Playlist Manager");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ListRows(GetDlgItem(dialog, IDC_PLAYLIST_LIST)), 2);
    PressListKey(GetDlgItem(dialog, IDC_PLAYLIST_LIST), VK_ESCAPE);
    ASSERT_TRUE(Player::Gone(dialog));
    player.Quit();
}

TEST(Bookmarks, ListsJumpsAndDeletes) {
    Player player;
    PlayerHarness& h = player.harness;
    ASSERT_TRUE(WriteTracks(h, {L"a.wav", L"c.wav"}));
    const std::wstring missing = h.File(L"missing.wav");
    ASSERT_TRUE(testing_support::WriteFileBytes(h.File(L"list.m3u"), "a.wav\r\nmissing.wav\r\nc.wav\r\n"));
    ASSERT_TRUE(player.Start({h.File(L"list.m3u")}));
    ASSERT_TRUE(player.WaitToHear("a.wav"));
    Database db(h.File(L"Quavelle.db"));
    ASSERT_TRUE(db.Ok());
    // c's bookmark under another letter case, the newest.
    std::wstring cOtherCase = h.File(L"C.WAV");
    ASSERT_TRUE(db.Exec("INSERT INTO bookmarks (path, position, created) VALUES (" + Quoted(missing) + ", 30, 100), (" +
                        Quoted(cOtherCase) + ", 40, 200);"));

    // Nothing of a.wav: "Current file" shows nothing; "All bookmarks" both.
    HWND dialog = player.Open(CMD_BOOKMARKS, L"Bookmarks");
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, IDC_BOOKMARK_LIST);
    HWND show = GetDlgItem(dialog, IDC_BOOKMARK_SHOW);
    EXPECT_EQ(SendWait(show, CB_GETCURSEL), 0);
    EXPECT_EQ(ListRows(list), 0);
    SendWait(show, CB_SETCURSEL, 1);
    SendWait(dialog, WM_COMMAND, MAKEWPARAM(IDC_BOOKMARK_SHOW, CBN_SELCHANGE), reinterpret_cast<LPARAM>(show));
    EXPECT_EQ(ListRowTexts(list), (Rows{L"C.WAV @ 0:40", L"missing.wav @ 0:30"}));

    // The missing file's entry fails and c.wav plays instead: from its start.
    SendWait(list, LB_SETCURSEL, 1);
    PressListKey(list, VK_RETURN);
    ASSERT_TRUE(Player::Gone(dialog));
    ASSERT_TRUE(player.WaitToHear("c.wav"));
    h.PostCommand(CMD_ADD_BOOKMARK);
    ASSERT_TRUE(PollFor([&] { return db.LastBookmarkPosition(h.File(L"c.wav")) >= 0; }));
    EXPECT_LT(db.LastBookmarkPosition(h.File(L"c.wav")), 20.0);

    // c.wav is current: its bookmarks in any letter case; jumping only seeks.
    dialog = player.Open(CMD_BOOKMARKS, L"Bookmarks");
    ASSERT_NE(dialog, nullptr);
    list = GetDlgItem(dialog, IDC_BOOKMARK_LIST);
    EXPECT_EQ(SendWait(GetDlgItem(dialog, IDC_BOOKMARK_SHOW), CB_GETCURSEL), 0);
    ASSERT_EQ(ListRows(list), 2);
    SendWait(list, LB_SETCURSEL, 1);
    PressListKey(list, VK_RETURN);
    ASSERT_TRUE(Player::Gone(dialog));
    Database(h.File(L"Quavelle.db")).Exec("DELETE FROM bookmarks WHERE position < 20;");
    h.PostCommand(CMD_ADD_BOOKMARK);
    ASSERT_TRUE(PollFor([&] { return db.LastBookmarkPosition(h.File(L"c.wav")) >= 0; }));
    EXPECT_GE(db.LastBookmarkPosition(h.File(L"c.wav")), 40.0);

    // A delete the database refuses keeps the line and says so.
    dialog = player.Open(CMD_BOOKMARKS, L"Bookmarks");
    ASSERT_NE(dialog, nullptr);
    list = GetDlgItem(dialog, IDC_BOOKMARK_LIST);
    const int rows = ListRows(list);
    ASSERT_EQ(rows, 2);
    {
        Database locker(h.File(L"Quavelle.db"));
        ASSERT_TRUE(locker.Exec("BEGIN EXCLUSIVE;"));
        PressListKey(list, VK_DELETE);
        EXPECT_TRUE(player.WaitToHear("Bookmark could not be removed"));
        EXPECT_EQ(ListRows(list), rows);
        locker.Exec("ROLLBACK;");
    }
    SendWait(list, LB_SETCURSEL, rows - 1);
    PressListKey(list, VK_DELETE);
    EXPECT_TRUE(player.WaitToHear("Bookmark removed"));
    EXPECT_EQ(ListRows(list), rows - 1);
    EXPECT_EQ(SendWait(list, LB_GETCURSEL), rows - 2);
    EXPECT_EQ(db.Count("bookmarks"), rows);  // the missing file's bookmark remains
    // A bookmark already gone from the database: its line goes, and that is said.
    ASSERT_TRUE(Database(h.File(L"Quavelle.db")).Exec("DELETE FROM bookmarks WHERE path LIKE '%c.wav';"));
    PressListKey(list, VK_DELETE);
    EXPECT_TRUE(player.WaitToHear("Bookmark removed"));
    EXPECT_EQ(ListRows(list), rows - 2);
    PressListKey(list, VK_ESCAPE);
    EXPECT_TRUE(Player::Gone(dialog));
    player.Quit();
}

// An address that accepts and never answers: its entry connects until the
// player gives it up (the network time-out is 30 s).
void NeverAnswers(SOCKET, const web_test::Request&, web_test::WebServer& server) {
    while (!server.Stopping()) Sleep(20);
}

// While an entry connects, a request from the Playlist Manager or a bookmark
// of the playlist is ignored: "Still connecting" is said and the dialog stays
// open. Removing the entry that connects gives up its connection, and Enter
// plays again.
TEST(PlaylistManager, RequestsWhileAnEntryConnectsSayStillConnectingAndKeepTheDialog) {
    web_test::WebServer server(NeverAnswers);
    Player player;
    PlayerHarness& h = player.harness;
    ASSERT_TRUE(WriteTracks(h, {L"a.wav"}));
    ASSERT_TRUE(testing_support::WriteFileBytes(h.File(L"list.m3u"), "a.wav\r\n" + server.Url("/radio") + "\r\n"));
    ASSERT_TRUE(player.Start({h.File(L"list.m3u")}));
    ASSERT_TRUE(player.WaitToHear("a.wav"));
    Database db(h.File(L"Quavelle.db"));
    ASSERT_TRUE(db.Ok());
    ASSERT_TRUE(db.Exec("INSERT INTO bookmarks (path, position, created) VALUES (" + Quoted(h.File(L"a.wav")) +
                        ", 10, 100);"));

    HWND dialog = player.Open(CMD_PLAYLIST, L"Playlist Manager");
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, IDC_PLAYLIST_LIST);
    Player::SelectOnly(list, 1);
    PressListKey(list, VK_RETURN);
    ASSERT_TRUE(Player::Gone(dialog));
    ASSERT_TRUE(player.WaitToHear("Connecting"));

    // The bookmark of a.wav, from "All bookmarks".
    dialog = player.Open(CMD_BOOKMARKS, L"Bookmarks");
    ASSERT_NE(dialog, nullptr);
    HWND show = GetDlgItem(dialog, IDC_BOOKMARK_SHOW);
    SendWait(show, CB_SETCURSEL, 1);
    SendWait(dialog, WM_COMMAND, MAKEWPARAM(IDC_BOOKMARK_SHOW, CBN_SELCHANGE), reinterpret_cast<LPARAM>(show));
    list = GetDlgItem(dialog, IDC_BOOKMARK_LIST);
    ASSERT_EQ(ListRows(list), 1);
    SendWait(list, LB_SETCURSEL, 0);
    PressListKey(list, VK_RETURN);
    EXPECT_TRUE(player.WaitToHear("Still connecting"));
    EXPECT_TRUE(IsWindowVisible(dialog));
    PressListKey(list, VK_ESCAPE);
    ASSERT_TRUE(Player::Gone(dialog));

    dialog = player.Open(CMD_PLAYLIST, L"Playlist Manager");
    ASSERT_NE(dialog, nullptr);
    list = GetDlgItem(dialog, IDC_PLAYLIST_LIST);
    Player::SelectOnly(list, 0);
    PressListKey(list, VK_RETURN);
    EXPECT_TRUE(player.WaitToHear("Still connecting"));
    EXPECT_TRUE(IsWindowVisible(dialog));

    // The entry that connects removed: its connection is given up, so a.wav
    // plays at once, long before the address's time-out.
    Player::SelectOnly(list, 1);
    PressListKey(list, VK_DELETE);
    EXPECT_TRUE(player.WaitToHear("1 removed"));
    Player::SelectOnly(list, 0);
    PressListKey(list, VK_RETURN);
    EXPECT_TRUE(Player::Gone(dialog));
    EXPECT_TRUE(player.WaitToHear("a.wav", 10000));
    player.Quit();
}

// A video plays through the video engine (here the fake libmpv in the
// player's "lib" folder), not the audio output: its bookmarks seek there,
// for the file that plays and for another file of the playlist.
TEST(Bookmarks, VideoBookmarksSeekTheVideo) {
    Player player;
    PlayerHarness& h = player.harness;
    ASSERT_TRUE(h.Ready());
    ASSERT_TRUE(CreateDirectoryW(h.File(L"lib").c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((testing_support::TestBinDir() + L"\\fakes\\libmpv-2.dll").c_str(),
                          h.File(L"lib\\libmpv-2.dll").c_str(), FALSE));
    ASSERT_TRUE(testing_support::WriteFileBytes(h.File(L"lib\\fake-mpv.txt"), "play=600\nstep=0.5\ntick-ms=100\nend=none\n"));
    const std::wstring one = h.File(L"one.mkv"), two = h.File(L"two.mkv");
    for (const std::wstring& video : {one, two}) ASSERT_TRUE(PlayerHarness::WriteSilentWav(video));
    auto mpvLog = [&] { return testing_support::ReadFileBytes(h.File(L"lib\\fake-mpv-log.txt")); };
    auto logged = [&](const std::string& line, const std::string& after = std::string()) {
        return PollFor([&] {
            const std::string log = mpvLog();
            const size_t from = after.empty() ? 0 : log.find(after);
            return from != std::string::npos && log.find(line, from) != std::string::npos;
        });
    };
    ASSERT_TRUE(player.Start({one, two}));
    ASSERT_TRUE(logged("mpv_command\tloadfile\t" + Utf8(one)));
    Database db(h.File(L"Quavelle.db"));
    ASSERT_TRUE(db.Ok());
    ASSERT_TRUE(db.Exec("INSERT INTO bookmarks (path, position, created) VALUES (" + Quoted(one) + ", 17, 100), (" +
                        Quoted(two) + ", 42, 200);"));

    // The video that plays: its bookmark only seeks.
    HWND dialog = player.Open(CMD_BOOKMARKS, L"Bookmarks");
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, IDC_BOOKMARK_LIST);
    EXPECT_EQ(ListRowTexts(list), (Rows{L"one.mkv @ 0:17"}));
    PressListKey(list, VK_RETURN);
    ASSERT_TRUE(Player::Gone(dialog));
    EXPECT_TRUE(logged("mpv_command\tseek\t17.0\tabsolute")) << mpvLog();

    // The other video: it plays, then seeks.
    dialog = player.Open(CMD_BOOKMARKS, L"Bookmarks");
    ASSERT_NE(dialog, nullptr);
    list = GetDlgItem(dialog, IDC_BOOKMARK_LIST);
    HWND show = GetDlgItem(dialog, IDC_BOOKMARK_SHOW);
    SendWait(show, CB_SETCURSEL, 1);
    SendWait(dialog, WM_COMMAND, MAKEWPARAM(IDC_BOOKMARK_SHOW, CBN_SELCHANGE), reinterpret_cast<LPARAM>(show));
    const Rows rows = ListRowTexts(list);
    const auto row = std::find(rows.begin(), rows.end(), L"two.mkv @ 0:42");
    ASSERT_NE(row, rows.end());
    SendWait(list, LB_SETCURSEL, static_cast<WPARAM>(row - rows.begin()));
    PressListKey(list, VK_RETURN);
    ASSERT_TRUE(Player::Gone(dialog));
    const std::string loadTwo = "mpv_command\tloadfile\t" + Utf8(two);
    EXPECT_TRUE(logged(loadTwo));
    EXPECT_TRUE(logged("mpv_command\tseek\t42.0\tabsolute", loadTwo)) << mpvLog();
    player.Quit();
}

std::wstring LocalTime(long long t) {
    time_t tt = static_cast<time_t>(t);
    tm local{};
    localtime_s(&local, &tt);
    wchar_t text[32] = {};
    wcsftime(text, 32, L"%Y-%m-%d %H:%M:%S", &local);
    return text;
}

TEST(SongHistory, ListsCopiesAndClears) {
    Player player;
    PlayerHarness& h = player.harness;
    ASSERT_TRUE(player.Start({}));
    Database db(h.File(L"Quavelle.db"));
    ASSERT_TRUE(db.Ok());
    ASSERT_TRUE(db.Exec("INSERT INTO song_history (title, timestamp) VALUES ('Old Song', 1772460309), "
                        "('Caf\xC3\xA9 - New', 1772463909);"));
    ASSERT_TRUE(SetClipboardText(L"kept"));

    HWND dialog = player.Open(CMD_SONG_HISTORY, L"Song History");
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, IDC_SONG_HISTORY_LIST);
    EXPECT_EQ(ListRowTexts(list),
              (Rows{L"Caf\u00e9 - New\t" + LocalTime(1772463909), L"Old Song\t" + LocalTime(1772460309)}));
    EXPECT_EQ(SendWait(list, LB_GETCURSEL), 0);

    SendWait(list, LB_SETCURSEL, 1);
    TypeCtrlKey(dialog, list, 'C');
    EXPECT_TRUE(player.WaitToHear("Song copied"));
    EXPECT_EQ(ClipboardText(), L"Old Song");
    SendWait(list, LB_SETCURSEL, 0);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SONG_HISTORY_COPY, BN_CLICKED), 0);
    EXPECT_TRUE(player.WaitToHear("Song copied"));
    EXPECT_EQ(ClipboardText(), L"Caf\u00e9 - New");

    // Clear: No keeps the list, Yes empties it; Copy then does nothing.
    std::set<HWND> known{dialog};
    for (int answer : {IDNO, IDYES}) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SONG_HISTORY_CLEAR, BN_CLICKED), 0);
        HWND box = player.FindDialog(nullptr, &known);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(PlayerHarness::MessageBoxText(box), L"Clear all song history?");
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
        ASSERT_TRUE(Player::Gone(box));
        EXPECT_EQ(ListRows(list), answer == IDNO ? 2 : 0);
    }
    EXPECT_EQ(db.Count("song_history"), 0);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SONG_HISTORY_COPY, BN_CLICKED), 0);
    EXPECT_FALSE(player.HearsSoon("Song copied"));
    EXPECT_EQ(ClipboardText(), L"Caf\u00e9 - New");
    PressListKey(list, VK_ESCAPE);
    EXPECT_TRUE(Player::Gone(dialog));
    player.Quit();
}

}

// Each list dialog with 10 000 rows (a thousand bookmarks froze the window
// for half a minute, row by row): the list is full soon after the dialog
// shows, and the window answers throughout. The bounds are generous; the
// fill takes well under 3 s here.
TEST(ListDialogs, TenThousandRowsFillAtOnceWhileTheWindowAnswers) {
    Player player;
    PlayerHarness& h = player.harness;
    ASSERT_TRUE(player.Start({}));
    {
        Database db(h.File(L"Quavelle.db"));
        ASSERT_TRUE(db.Ok());
        const std::string rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) ";
        ASSERT_TRUE(db.Exec("BEGIN;"));
        ASSERT_TRUE(db.Exec("INSERT INTO bookmarks (path, position, created) " + rows +
                            "SELECT 'Z:\\music\\track' || i || '.mp3', i, i FROM n;"));
        ASSERT_TRUE(db.Exec("INSERT INTO song_history (title, timestamp) " + rows +
                            "SELECT 'Song ' || i, 1772460309 + i FROM n;"));
        ASSERT_TRUE(db.Exec("INSERT INTO scheduled_events (name, action, source_type, source_path, scheduled_time) " +
                            rows + "SELECT 'Event ' || i, 0, 0, 'Z:\\music\\a.mp3', 4102444800 + i FROM n;"));
        ASSERT_TRUE(db.Exec("INSERT INTO radio_favorites (name, url, created) " + rows +
                            "SELECT 'Station ' || i, 'http://127.0.0.1:9/' || i, i FROM n;"));
        ASSERT_TRUE(db.Exec("INSERT INTO podcast_subscriptions (name, feed_url, last_updated) " + rows +
                            "SELECT 'Podcast ' || i, 'http://127.0.0.1:9/feed' || i, i FROM n;"));
        ASSERT_TRUE(db.Exec("COMMIT;"));
    }
    struct Case {
        int command;
        const wchar_t* title;
        int list;
        bool chooseAll;  // the Bookmarks dialog shows the current file's first
        DWORD_PTR rows;
    } cases[] = {
        {CMD_BOOKMARKS, L"Bookmarks", IDC_BOOKMARK_LIST, true, 10000},
        {CMD_SONG_HISTORY, L"Song History", IDC_SONG_HISTORY_LIST, false, 100},  // it keeps the newest 100
        {CMD_SCHEDULE, L"Scheduler", IDC_SCHEDULE_LIST, false, 10000},
        {CMD_RADIO, L"Internet Radio", IDC_RADIO_FAVORITES, false, 10000},
        {CMD_PODCASTS, L"Podcasts", IDC_PODCAST_SUBSCRIPTIONS, false, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title, c.title + wcslen(c.title)));
        ASSERT_TRUE(h.PostCommand(c.command));
        HWND dialog = player.FindDialog(c.title, nullptr, 60000);
        ASSERT_NE(dialog, nullptr);
        HWND list = GetDlgItem(dialog, c.list);
        if (c.chooseAll) {
            HWND show = GetDlgItem(dialog, IDC_BOOKMARK_SHOW);
            SendWait(show, CB_SETCURSEL, 1);
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_BOOKMARK_SHOW, CBN_SELCHANGE), reinterpret_cast<LPARAM>(show));
        }
        bool full = false;
        for (ULONGLONG until = GetTickCount64() + 30000; !full && GetTickCount64() < until; Sleep(100)) {
            DWORD_PTR rows = 0;
            ASSERT_TRUE(SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_NORMAL, 5000, &rows))
                << "the window did not answer within 5 s";
            full = rows == c.rows;
        }
        EXPECT_TRUE(full) << ListRows(list) << " rows after 30 s";
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        ASSERT_TRUE(Player::Gone(dialog));
        ASSERT_TRUE(h.Ping());
    }
    player.Quit();
}
