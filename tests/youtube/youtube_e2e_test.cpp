// YouTube and video in the running player: the real Quavelle.exe with the
// fake yt-dlp and the fake libmpv in its "lib" folder, driven through window
// messages, heard through the fake screen reader.
#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/playing/handover.h"
#include "common/text_conversion.h"
#include "resources/command_ids.h"
#include "resources/youtube_dialog_ids.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/web/web_server.h"
#include "tests/youtube/fake_ytdlp_folder.h"
#include "common/file_sha256.h"

namespace {

using testing_support::PlayerHarness;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;
using youtube_tests::FakeYtdlpFolder;

const char kIni[] = "[Playback]\r\nCheckForUpdates=0\r\nMinimizeToTray=0\r\n";

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) out = path;
    if (path) CoTaskMemFree(path);
    return out;
}
std::wstring CacheFolder() { return KnownFolder(FOLDERID_LocalAppData) + L"\\Quavelle\\YouTubeCache"; }
std::wstring DownloadFolder() { return KnownFolder(FOLDERID_Downloads) + L"\\Quavelle\\YouTube"; }
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveCacheFiles(const std::wstring& id) {
    for (const wchar_t* suffix : {L".m4a", L".v2", L".refresh.m4a", L".m4a.part"})
        DeleteFileW((CacheFolder() + L"\\yt-" + id + suffix).c_str());
}

bool PollFor(const std::function<bool()>& done, DWORD ms = 30000) {
    ULONGLONG end = GetTickCount64() + ms;
    while (!done()) {
        if (GetTickCount64() >= end) return false;
        Sleep(50);
    }
    return true;
}

struct DialogQuery {
    DWORD pid;
    HWND found;
};
BOOL CALLBACK FindYouTubeDialog(HWND hwnd, LPARAM param) {
    auto* query = reinterpret_cast<DialogQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[32] = {}, title[32] = {};
    GetClassNameW(hwnd, cls, 32);
    GetWindowTextW(hwnd, title, 32);
    if (pid == query->pid && IsWindowVisible(hwnd) && wcscmp(cls, L"#32770") == 0 && wcscmp(title, L"YouTube") == 0) {
        query->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The player with the fakes in its "lib" folder and helpers for the dialog.
class YouTubePlayer {
public:
    YouTubePlayer() : ytdlp(player.File(L"lib")) {}

    bool Prepare(const std::string& ytdlpScenario, const std::string& mpvScenario, const std::string& ini = kIni) {
        if (!player.Ready() || !ytdlp.Ready() || !player.WriteIni(ini) || !ytdlp.SetScenario(ytdlpScenario))
            return false;
        if (mpvScenario.empty()) return true;
        return CopyFileW((youtube_tests::FakesDir() + L"\\libmpv-2.dll").c_str(), player.File(L"lib\\libmpv-2.dll").c_str(),
                         FALSE) &&
               WriteFileBytes(player.File(L"lib\\fake-mpv.txt"), mpvScenario);
    }
    bool Start(const std::vector<std::wstring>& args = {}) { return player.Start(args) && player.WaitForWindow(); }

    HWND OpenDialog() {
        player.PostCommand(CMD_YOUTUBE);
        DialogQuery query{player.ProcessId(), nullptr};
        PollFor([&] {
            EnumWindows(FindYouTubeDialog, reinterpret_cast<LPARAM>(&query));
            return query.found != nullptr;
        });
        dialog = query.found;
        return dialog;
    }
    HWND Control(int id) const { return GetDlgItem(dialog, id); }
    LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 20000, &result);
        return static_cast<LRESULT>(result);
    }
    // Types the text into the search field and presses Enter there.
    void Search(const std::wstring& text) {
        Send(Control(IDC_YOUTUBE_SEARCH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        PostMessageW(Control(IDC_YOUTUBE_SEARCH), WM_KEYDOWN, VK_RETURN, 0);
    }
    // Selects a row as the keyboard would: the list then tells the dialog.
    void Select(int row) {
        Send(Control(IDC_YOUTUBE_RESULTS), LB_SETCURSEL, static_cast<WPARAM>(row));
        Command(IDC_YOUTUBE_RESULTS, LBN_SELCHANGE);
    }
    void SelectLast() { Select(Rows() - 1); }
    void Command(int id, WORD code = BN_CLICKED) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(Control(id)));
    }
    int Rows() const { return static_cast<int>(Send(Control(IDC_YOUTUBE_RESULTS), LB_GETCOUNT)); }
    int Selection() const { return static_cast<int>(Send(Control(IDC_YOUTUBE_RESULTS), LB_GETCURSEL)); }
    std::wstring Row(int index) const {
        wchar_t text[512] = {};
        Send(Control(IDC_YOUTUBE_RESULTS), LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
        return text;
    }

    // Waits for `text` to be spoken after everything heard so far, and makes
    // it heard. The fake screen reader logs "speak:<utterance>".
    ::testing::AssertionResult WaitToHear(const std::string& text, DWORD ms = 60000) {
        bool heard = PollFor(
            [&] {
                std::string log = player.SpeechLog();
                size_t at = log.find(text, heard_);
                if (at == std::string::npos) return false;
                heard_ = at + text.size();
                return true;
            },
            ms);
        if (heard) return ::testing::AssertionSuccess();
        std::vector<std::string> calls = ytdlp.Calls();
        return ::testing::AssertionFailure() << "not heard: \"" << text << "\"; heard since the last wait: " << Unheard()
                                             << "; yt-dlp runs started " << ytdlp.Pids("run").size() << ", ended "
                                             << ytdlp.Pids("done").size() << ", last: "
                                             << (calls.empty() ? std::string("none") : calls.back());
    }
    // Everything spoken since the last wait.
    std::string Unheard() const {
        std::string log = player.SpeechLog();
        return heard_ < log.size() ? log.substr(heard_) : std::string();
    }
    void SkipHeard() { heard_ = player.SpeechLog().size(); }

    // Until `started` yt-dlp runs have begun and every run has printed all it
    // will (it printed everything, or it was ended), and the player has had
    // the time to take in what they printed.
    void WaitForYtdlpRuns(size_t started) {
        PollFor([&] {
            std::vector<DWORD> runs = ytdlp.Pids("run"), done = ytdlp.Pids("done");
            if (runs.size() < started) return false;
            for (DWORD run : runs)
                if (std::find(done.begin(), done.end(), run) == done.end() && !youtube_tests::ProcessGone(run, 0))
                    return false;
            return true;
        });
        Sleep(500);
        player.Ping();
    }
    // The main window and the dialog (unless there is none: null) answer a
    // message within 2 s, again and again for `ms`; false at the first time
    // one does not.
    ::testing::AssertionResult KeepsAnswering(DWORD ms) {
        ULONGLONG end = GetTickCount64() + ms;
        do {
            for (HWND window : {player.Window(), dialog}) {
                if (window == dialog && !dialog) continue;
                DWORD_PTR result = 0;
                if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result))
                    return ::testing::AssertionFailure() << (window == dialog ? "the dialog" : "the main window")
                                                         << " did not answer within 2 s";
            }
            Sleep(100);
        } while (GetTickCount64() < end);
        return ::testing::AssertionSuccess();
    }
    std::string MpvLog() const { return ReadFileBytes(player.File(L"lib\\fake-mpv-log.txt")); }
    // Appends control lines for the fake's own thread, which applies them in order.
    void MpvControl(const std::string& lines) {
        std::string text = ReadFileBytes(player.File(L"lib\\fake-mpv-control.txt")) + lines + "\n";
        WriteFileBytes(player.File(L"lib\\fake-mpv-control.txt"), text);
    }
    size_t Count(const std::string& text, const std::string& what) const {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
        return n;
    }

    PlayerHarness player;
    FakeYtdlpFolder ytdlp;
    HWND dialog = nullptr;

private:
    size_t heard_ = 0;
};

bool SelfUpdatedYtdlpPresent() { return Exists(KnownFolder(FOLDERID_LocalAppData) + L"\\Quavelle\\yt-dlp.exe"); }

TEST(YouTubeEndToEnd, SearchPagesThenStreamsSwitchesToTheCacheAndDownloads) {
    if (SelfUpdatedYtdlpPresent()) GTEST_SKIP() << "a self-updated yt-dlp in this prefix would be used";
    RemoveCacheFiles(L"v0001");
    DeleteFileW((DownloadFolder() + L"\\Result 2.m4a").c_str());
    YouTubePlayer yt;
    ASSERT_TRUE(yt.Prepare("search-rows=120\nplaylist-rows=3\ndownload-delay-ms=1500\ndownload-seconds=20\n",
                           "play=60\nstart=4\nstep=0.5\ntick-ms=100\nend=none\n"));
    ASSERT_TRUE(yt.Start());
    ASSERT_NE(yt.OpenDialog(), nullptr);

    // First page: 50 rows, and the command line as yt-dlp must receive it.
    yt.Search(L"lo-fi & \"chill\"");
    ASSERT_TRUE(yt.WaitToHear("50 results"));
    EXPECT_EQ(yt.Rows(), 50);
    EXPECT_EQ(yt.Row(0), L"Result 1 - Channel 1 [1:05]");
    EXPECT_TRUE(IsWindowEnabled(yt.Control(IDC_YOUTUBE_LOAD_MORE)));
    ASSERT_FALSE(yt.ytdlp.Calls().empty());
    EXPECT_EQ(yt.ytdlp.Calls().back(), "\"" + WideToUtf8(yt.ytdlp.Program()) +
                                           "\" --flat-playlist --dump-json \"ytsearch50:lo-fi  chill\"");

    // The button, then selecting the last row, each add a page.
    yt.Command(IDC_YOUTUBE_LOAD_MORE);
    ASSERT_TRUE(yt.WaitToHear("50 more loaded"));
    EXPECT_EQ(yt.Rows(), 100);
    yt.SelectLast();
    ASSERT_TRUE(yt.WaitToHear("20 more loaded"));
    EXPECT_EQ(yt.Rows(), 120);
    EXPECT_EQ(yt.Selection(), 99);
    // A page that adds nothing is silent and ends the paging.
    yt.SelectLast();
    EXPECT_TRUE(PollFor([&] { return !IsWindowEnabled(yt.Control(IDC_YOUTUBE_LOAD_MORE)); }));
    EXPECT_EQ(yt.Rows(), 120);
    EXPECT_EQ(yt.Unheard().find("more loaded"), std::string::npos);

    // Playing the first row streams it without picture, then hands over to
    // the cached copy once its download is done.
    yt.Select(0);
    yt.Command(IDC_YOUTUBE_RESULTS, LBN_DBLCLK);
    ASSERT_TRUE(yt.WaitToHear("Streaming, effects will activate shortly"));
    ASSERT_TRUE(yt.WaitToHear("Effects activated"));
    std::string mpv = yt.MpvLog();
    size_t audioOnly = mpv.find("mpv_set_property_string\tvid\tno");
    size_t load = mpv.find("mpv_command\tloadfile\thttps://www.youtube.com/watch?v=v0001");
    size_t stop = mpv.find("mpv_command\tstop", load);
    ASSERT_NE(audioOnly, std::string::npos);
    ASSERT_NE(load, std::string::npos);
    EXPECT_LT(audioOnly, load);
    ASSERT_NE(stop, std::string::npos);
    EXPECT_NE(mpv.find("mpv_set_property_string\tvid\tauto", stop), std::string::npos);
    EXPECT_TRUE(Exists(CacheFolder() + L"\\yt-v0001.m4a"));
    EXPECT_TRUE(Exists(CacheFolder() + L"\\yt-v0001.v2"));
    EXPECT_FALSE(IsWindowVisible(FindWindowExW(yt.player.Window(), nullptr, L"Static", nullptr)));

    // Played again it comes from the cache, with no further download.
    size_t runs = yt.ytdlp.Calls().size();
    yt.Command(IDC_YOUTUBE_RESULTS, LBN_DBLCLK);
    ASSERT_TRUE(yt.WaitToHear("Playing from cache"));
    EXPECT_EQ(yt.ytdlp.Calls().size(), runs);

    // Downloading the second row.
    yt.Select(1);
    yt.Command(IDC_YOUTUBE_DOWNLOAD);
    ASSERT_TRUE(yt.WaitToHear("Downloaded: Result 2.m4a"));
    EXPECT_TRUE(Exists(DownloadFolder() + L"\\Result 2.m4a"));
    DeleteFileW((DownloadFolder() + L"\\Result 2.m4a").c_str());

    // A pasted watch address that also names a playlist lists the playlist,
    // even when another program took the activation before Enter was handled.
    HWND other = CreateWindowExW(0, L"STATIC", L"other program", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    ASSERT_TRUE(PollFor([&] { return GetForegroundWindow() != yt.dialog; }));
    yt.Search(L"https://www.youtube.com/watch?v=abc&list=PLmix&index=2");
    ASSERT_TRUE(yt.WaitToHear("Playlist loaded"));
    EXPECT_EQ(yt.Rows(), 3);
    EXPECT_EQ(yt.Row(0), L"Track 1 - Channel 1 [1:05]");
    EXPECT_FALSE(IsWindowEnabled(yt.Control(IDC_YOUTUBE_LOAD_MORE)));
    EXPECT_NE(yt.ytdlp.Calls().back().find("\"https://www.youtube.com/playlist?list=PLmix\""), std::string::npos);
    DestroyWindow(other);
    // A pasted short address plays at once and empties the list.
    yt.Search(L"https://youtu.be/v0001");
    ASSERT_TRUE(yt.WaitToHear("Playing from cache"));
    EXPECT_EQ(yt.Rows(), 0);

    // A cache download that never ends does not keep the player from ending:
    // the shutdown kills it with what it started.
    RemoveCacheFiles(L"v0003");
    yt.Search(L"lo-fi");
    ASSERT_TRUE(yt.WaitToHear("50 results"));
    ASSERT_TRUE(yt.ytdlp.SetScenario("mode=hang\nspawn=1\n"));
    yt.Select(2);
    yt.Command(IDC_YOUTUBE_RESULTS, LBN_DBLCLK);
    ASSERT_TRUE(yt.WaitToHear("Streaming, effects will activate shortly"));
    ASSERT_TRUE(PollFor([&] { return !yt.ytdlp.Pids("grandchild").empty(); }));
    yt.player.Close();
    EXPECT_EQ(yt.player.WaitForExit(), 0);
    // The hanging run and what it started (earlier runs' ids may already be reused).
    EXPECT_TRUE(youtube_tests::ProcessGone(yt.ytdlp.Pids("run").back()));
    EXPECT_TRUE(youtube_tests::ProcessGone(yt.ytdlp.Pids("grandchild").back()));
    RemoveCacheFiles(L"v0001");
    RemoveCacheFiles(L"v0003");
}

// A YouTube item plays without entering the playlist, and what the player
// says is what plays: the window title, key 1 and Shift+1 give the list's
// title, key 0 and Shift+0 the item's address, key 9 its length, and Repeat
// track plays it again, not the playlist entry that played before it.
TEST(YouTubeEndToEnd, WhileAYouTubeItemPlaysTheTitleTheInformationKeysAndRepeatTrackNameIt) {
    if (SelfUpdatedYtdlpPresent()) GTEST_SKIP() << "a self-updated yt-dlp in this prefix would be used";
    RemoveCacheFiles(L"v0002");
    YouTubePlayer yt;
    ASSERT_TRUE(yt.Prepare("search-rows=3\nsearch-title=Tune\ndownload-seconds=4\n", ""));
    const std::wstring song = yt.player.File(L"song.wav");
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(song, 30.0));
    ASSERT_TRUE(yt.Start({song}));
    ASSERT_TRUE(PollFor([&] { return yt.player.Title() == L"Quavelle - song.wav"; })) << WideToUtf8(yt.player.Title());
    yt.player.PostCommand(CMD_REPEAT);
    ASSERT_TRUE(yt.WaitToHear("Repeat track"));
    ASSERT_NE(yt.OpenDialog(), nullptr);
    yt.Search(L"tunes");
    ASSERT_TRUE(yt.WaitToHear("3 results"));
    yt.Select(1);
    yt.Command(IDC_YOUTUBE_RESULTS, LBN_DBLCLK);
    ASSERT_TRUE(yt.WaitToHear("Downloading audio"));
    ASSERT_TRUE(yt.WaitToHear("Playing"));
    yt.Command(IDCANCEL);
    ASSERT_TRUE(PollFor([&] { return !IsWindow(yt.dialog) || !IsWindowVisible(yt.dialog); }));

    EXPECT_TRUE(PollFor([&] { return yt.player.Title() == L"Quavelle - Tune 2"; })) << WideToUtf8(yt.player.Title());
    const struct {
        int command;
        const char* said;
    } keys[] = {
        {CMD_INFO_SOURCE, "URL: https://www.youtube.com/watch?v=v0002"},
        {CMD_INFO_TITLE, "Tune 2"},
        {CMD_INFO_DURATION, "Duration: 4 seconds"},
    };
    for (const auto& key : keys) {
        yt.player.PostCommand(key.command);
        EXPECT_TRUE(yt.WaitToHear(key.said)) << key.said;
    }
    const struct {
        int command;
        const wchar_t* shown;
    } boxes[] = {
        {CMD_SHOW_FILENAME, L"https://www.youtube.com/watch?v=v0002"},
        {CMD_SHOW_TITLE, L"Tune 2"},
    };
    for (const auto& show : boxes) {
        yt.player.PostCommand(show.command);
        HWND box = yt.player.WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        wchar_t text[256] = {};
        yt.Send(GetDlgItem(box, 911), WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ(text, show.shown);
        PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(PollFor([&] { return !IsWindow(box); }));
    }

    // At its end, with Repeat track on: the item again, from its cache.
    ASSERT_TRUE(yt.WaitToHear("Playing from cache", 20000));
    EXPECT_EQ(yt.Unheard().find("song"), std::string::npos) << yt.Unheard();
    EXPECT_EQ(yt.player.Title(), L"Quavelle - Tune 2");
    yt.player.PostCommand(CMD_INFO_SOURCE);
    EXPECT_TRUE(yt.WaitToHear("URL: https://www.youtube.com/watch?v=v0002"));
    yt.player.Close();
    EXPECT_EQ(yt.player.WaitForExit(), 0);
    RemoveCacheFiles(L"v0002");
}

// Streamed first, then played from its cached copy once that is whole: the
// window title and the information keys stay on the item through the
// switch.
TEST(YouTubeEndToEnd, AStreamedItemKeepsItsNameWhenItsCachedCopyTakesOver) {
    if (SelfUpdatedYtdlpPresent()) GTEST_SKIP() << "a self-updated yt-dlp in this prefix would be used";
    RemoveCacheFiles(L"v0001");
    YouTubePlayer yt;
    ASSERT_TRUE(yt.Prepare("search-rows=3\nsearch-title=Tune\ndownload-seconds=30\n",
                           "play=60\nstep=0.5\ntick-ms=100\nend=none\n"));
    const std::wstring song = yt.player.File(L"song.wav");
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(song, 30.0));
    ASSERT_TRUE(yt.Start({song}));
    ASSERT_NE(yt.OpenDialog(), nullptr);
    yt.Search(L"tunes");
    ASSERT_TRUE(yt.WaitToHear("3 results"));
    yt.Select(0);
    yt.Command(IDC_YOUTUBE_RESULTS, LBN_DBLCLK);
    ASSERT_TRUE(yt.WaitToHear("Streaming, effects will activate shortly"));
    EXPECT_TRUE(PollFor([&] { return yt.player.Title() == L"Quavelle - Tune 1"; })) << WideToUtf8(yt.player.Title());
    ASSERT_TRUE(yt.WaitToHear("Effects activated"));
    yt.Command(IDCANCEL);
    ASSERT_TRUE(PollFor([&] { return !IsWindow(yt.dialog) || !IsWindowVisible(yt.dialog); }));

    EXPECT_TRUE(PollFor([&] { return yt.player.Title() == L"Quavelle - Tune 1"; })) << WideToUtf8(yt.player.Title());
    yt.player.PostCommand(CMD_INFO_SOURCE);
    EXPECT_TRUE(yt.WaitToHear("URL: https://www.youtube.com/watch?v=v0001"));
    yt.player.PostCommand(CMD_INFO_TITLE);
    EXPECT_TRUE(yt.WaitToHear("Tune 1"));
    EXPECT_EQ(yt.Unheard().find("song"), std::string::npos) << yt.Unheard();
    yt.player.Close();
    EXPECT_EQ(yt.player.WaitForExit(), 0);
    RemoveCacheFiles(L"v0001");
}

TEST(YouTubeEndToEnd, AutomaticLoadsOfAnEarlierListOrAClosedDialogAreDropped) {
    if (SelfUpdatedYtdlpPresent()) GTEST_SKIP() << "a self-updated yt-dlp in this prefix would be used";
    YouTubePlayer yt;
    // Later pages ("ytsearch100", "ytsearch150") are slow; first pages are not.
    const std::string slow = "search-rows=200\ndelay-ms=2500\nslow-match=ytsearch1\nsearch-title=";
    ASSERT_TRUE(yt.Prepare(slow + "Alpha\n", ""));
    ASSERT_TRUE(yt.Start());
    ASSERT_NE(yt.OpenDialog(), nullptr);

    yt.Search(L"alpha");
    ASSERT_TRUE(yt.WaitToHear("50 results"));
    yt.SelectLast();
    ASSERT_TRUE(yt.WaitToHear("Loading more"));
    // The button during the automatic load fetches nothing more.
    yt.Command(IDC_YOUTUBE_LOAD_MORE);
    ASSERT_TRUE(yt.WaitToHear("Loading more"));
    // A new search while the load runs: the old page must not join it.
    ASSERT_TRUE(yt.ytdlp.SetScenario(slow + "Beta\n"));
    yt.Search(L"beta");
    ASSERT_TRUE(yt.WaitToHear("50 results"));
    yt.WaitForYtdlpRuns(3);  // alpha, its second page, beta
    EXPECT_EQ(yt.Rows(), 50);
    EXPECT_EQ(yt.Row(49), L"Beta 50 - Channel 50 [50:05]");
    EXPECT_EQ(yt.Unheard().find("more loaded"), std::string::npos);
    int laterPages = 0;
    for (const std::string& call : yt.ytdlp.Calls()) laterPages += call.find("ytsearch100:alpha") != std::string::npos;
    EXPECT_EQ(laterPages, 1);

    // The dropped load left no busy flag behind.
    yt.SelectLast();
    ASSERT_TRUE(yt.WaitToHear("50 more loaded"));
    EXPECT_EQ(yt.Rows(), 100);
    EXPECT_EQ(yt.Row(50), L"Beta 51 - Channel 51 [51:05]");

    // Closing the dialog while a load runs: nothing arrives, nothing is
    // said, and a reopened dialog pages again.
    yt.SelectLast();
    ASSERT_TRUE(yt.WaitToHear("Loading more"));
    yt.Command(IDCANCEL);
    yt.WaitForYtdlpRuns(5);  // and beta's second and third pages
    EXPECT_EQ(yt.Unheard().find("more loaded"), std::string::npos);
    ASSERT_NE(yt.OpenDialog(), nullptr);
    EXPECT_EQ(yt.Rows(), 0);
    yt.Search(L"beta");
    ASSERT_TRUE(yt.WaitToHear("50 results"));
    yt.SelectLast();
    ASSERT_TRUE(yt.WaitToHear("50 more loaded"));
    EXPECT_EQ(yt.Rows(), 100);

    yt.player.Close();
    EXPECT_EQ(yt.player.WaitForExit(), 0);
}

// A yt-dlp that never ends: the main window and the dialog keep answering at
// every moment of a search, a page load and a download; Escape closes the
// dialog at once and ends the run with what it started; a download goes on
// past the dialog, and closing the player ends it and removes its partial
// file.
TEST(YouTubeEndToEnd, AYtdlpThatNeverEndsLeavesThePlayerAnswering) {
    if (SelfUpdatedYtdlpPresent()) GTEST_SKIP() << "a self-updated yt-dlp in this prefix would be used";
    const std::wstring base = DownloadFolder() + L"\\Endless 1";
    auto removeDownloads = [&] {
        for (const wchar_t* suffix : {L".m4a", L".m4a.part"}) DeleteFileW((base + suffix).c_str());
    };
    removeDownloads();
    const std::string rows = "search-rows=60\nsearch-title=Endless\n";
    YouTubePlayer yt;
    ASSERT_TRUE(yt.Prepare(rows, ""));
    ASSERT_TRUE(yt.Start());
    auto pressEscape = [&] {
        const ULONGLONG start = GetTickCount64();
        PostMessageW(yt.Control(IDC_YOUTUBE_SEARCH), WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(PollFor([&] { return !IsWindow(yt.dialog); }, 3000));
        EXPECT_LT(GetTickCount64() - start, 3000u);
    };
    auto firstPage = [&] {
        ASSERT_TRUE(yt.ytdlp.SetScenario(rows));
        ASSERT_NE(yt.OpenDialog(), nullptr);
        yt.Search(L"endless");
        ASSERT_TRUE(yt.WaitToHear("50 results"));
    };

    // A search.
    ASSERT_NE(yt.OpenDialog(), nullptr);
    ASSERT_TRUE(yt.ytdlp.SetScenario("mode=hang\nspawn=1\n"));
    yt.Search(L"never ends");
    ASSERT_TRUE(yt.WaitToHear("Searching"));
    ASSERT_TRUE(PollFor([&] { return !yt.ytdlp.Pids("grandchild").empty(); }));
    EXPECT_TRUE(yt.KeepsAnswering(3000));
    pressEscape();
    EXPECT_TRUE(youtube_tests::ProcessGone(yt.ytdlp.Pids("run").back()));
    EXPECT_TRUE(youtube_tests::ProcessGone(yt.ytdlp.Pids("grandchild").back()));

    // A page by the button.
    firstPage();
    ASSERT_TRUE(yt.ytdlp.SetScenario("mode=hang\n"));
    const size_t runs = yt.ytdlp.Pids("run").size();
    yt.Command(IDC_YOUTUBE_LOAD_MORE);
    ASSERT_TRUE(yt.WaitToHear("Loading more"));
    ASSERT_TRUE(PollFor([&] { return yt.ytdlp.Pids("run").size() > runs; }));
    EXPECT_TRUE(yt.KeepsAnswering(3000));
    pressEscape();
    EXPECT_TRUE(youtube_tests::ProcessGone(yt.ytdlp.Pids("run").back()));

    // A download, while the dialog goes on searching; closing the dialog
    // lets it go on, closing the player ends it.
    firstPage();
    ASSERT_TRUE(yt.ytdlp.SetScenario(rows + "download-delay-ms=600000\n"));
    yt.Select(0);
    yt.Command(IDC_YOUTUBE_DOWNLOAD);
    ASSERT_TRUE(yt.WaitToHear("Downloading"));
    ASSERT_TRUE(PollFor([&] { return Exists(base + L".m4a.part"); }));
    const DWORD download = yt.ytdlp.Pids("run").back();
    EXPECT_TRUE(yt.KeepsAnswering(3000));
    yt.Search(L"meanwhile");
    ASSERT_TRUE(yt.WaitToHear("50 results"));
    yt.Command(IDCANCEL);
    ASSERT_TRUE(PollFor([&] { return !IsWindow(yt.dialog); }, 3000));
    yt.dialog = nullptr;
    EXPECT_FALSE(youtube_tests::ProcessGone(download, 1000));
    EXPECT_TRUE(Exists(base + L".m4a.part"));
    EXPECT_TRUE(yt.KeepsAnswering(2000));
    yt.player.Close();
    EXPECT_EQ(yt.player.WaitForExit(), 0);
    EXPECT_TRUE(youtube_tests::ProcessGone(download));
    EXPECT_FALSE(Exists(base + L".m4a.part"));
    EXPECT_EQ(yt.Unheard().find("Download"), std::string::npos) << yt.Unheard();
    removeDownloads();
}

// Without the video engine an item is downloaded before it plays: on a
// worker, so that the player answers while yt-dlp takes its time; a newer
// play, Stop, anything opened and closing the player each end that download
// with what it started, remove its partial file and leave it unsaid; closing
// the dialog does not.
TEST(YouTubeEndToEnd, WithoutTheVideoEngineAnItemDownloadsInTheBackgroundThenPlays) {
    if (SelfUpdatedYtdlpPresent()) GTEST_SKIP() << "a self-updated yt-dlp in this prefix would be used";
    // Row n plays "v000<n+1>", cached as "yt-v000<n+1>.m4a".
    const std::vector<std::wstring> ids = {L"v0005", L"v0006", L"v0007", L"v0008", L"v0009", L"v0010", L"v0011"};
    for (const std::wstring& id : ids) RemoveCacheFiles(id);
    auto cached = [&](int row) { return CacheFolder() + L"\\yt-" + ids[static_cast<size_t>(row - 4)] + L".m4a"; };
    const std::string rows = "search-rows=60\n";
    const std::string never = rows + "download-delay-ms=600000\nspawn=1\n";
    YouTubePlayer yt;
    ASSERT_TRUE(yt.Prepare(rows, ""));
    ASSERT_TRUE(yt.Start());
    // A spawned copy would hold a search's output open: none while searching.
    auto openWithResults = [&](const std::string& scenario) {
        ASSERT_TRUE(yt.ytdlp.SetScenario(scenario));
        ASSERT_NE(yt.OpenDialog(), nullptr);
        yt.Search(L"offline");
        ASSERT_TRUE(yt.WaitToHear("50 results"));
    };
    auto play = [&](int row) {
        yt.Select(row);
        yt.Command(IDC_YOUTUBE_RESULTS, LBN_DBLCLK);
        ASSERT_TRUE(yt.WaitToHear("Downloading audio"));
    };
    // The endless download has begun: its partial file is there.
    auto playEndless = [&](int row) {
        ASSERT_TRUE(yt.ytdlp.SetScenario(never));
        const size_t spawned = yt.ytdlp.Pids("grandchild").size();
        play(row);
        ASSERT_TRUE(
            PollFor([&] { return Exists(cached(row) + L".part") && yt.ytdlp.Pids("grandchild").size() > spawned; }));
    };
    // What was said from the last "Downloading audio" up to the "Playing" after it.
    auto saidWhileDownloading = [&] {
        const std::string log = yt.player.SpeechLog();
        const size_t from = log.rfind("Downloading audio");
        return from == std::string::npos ? log : log.substr(from, log.find("Playing", from) - from);
    };
    auto endlessRunGone = [&](int row) {
        EXPECT_TRUE(youtube_tests::ProcessGone(yt.ytdlp.Pids("run").back()));
        EXPECT_TRUE(youtube_tests::ProcessGone(yt.ytdlp.Pids("grandchild").back()));
        EXPECT_TRUE(PollFor([&] { return !Exists(cached(row) + L".part"); }, 10000));
        EXPECT_FALSE(Exists(cached(row)));
    };

    // A download that ends plays, and the window answered meanwhile.
    openWithResults(rows + "download-delay-ms=3000\n");
    play(4);
    EXPECT_TRUE(yt.KeepsAnswering(2000));
    ASSERT_TRUE(yt.WaitToHear("Playing"));
    EXPECT_TRUE(Exists(cached(4)));
    EXPECT_TRUE(Exists(CacheFolder() + L"\\yt-v0005.v2"));

    // One that never ends, replaced by the next item played.
    playEndless(5);
    EXPECT_TRUE(yt.KeepsAnswering(3000));
    const DWORD endlessRun = yt.ytdlp.Pids("run").back(), endlessChild = yt.ytdlp.Pids("grandchild").back();
    ASSERT_TRUE(yt.ytdlp.SetScenario(rows + "download-delay-ms=500\n"));
    play(6);
    ASSERT_TRUE(yt.WaitToHear("Playing"));
    EXPECT_EQ(saidWhileDownloading().find("Failed"), std::string::npos) << saidWhileDownloading();
    EXPECT_TRUE(Exists(cached(6)));
    EXPECT_TRUE(youtube_tests::ProcessGone(endlessRun));
    EXPECT_TRUE(youtube_tests::ProcessGone(endlessChild));
    EXPECT_TRUE(PollFor([&] { return !Exists(cached(5) + L".part"); }, 10000));
    EXPECT_FALSE(Exists(cached(5)));

    // One that ends after the dialog closed: closing it to get back to the
    // player loses nothing, the item plays when it is there.
    ASSERT_TRUE(yt.ytdlp.SetScenario(rows + "download-delay-ms=3000\n"));
    play(9);
    yt.Command(IDCANCEL);
    ASSERT_TRUE(PollFor([&] { return !IsWindow(yt.dialog); }, 3000));
    yt.dialog = nullptr;
    EXPECT_TRUE(yt.KeepsAnswering(1000));
    ASSERT_TRUE(yt.WaitToHear("Playing"));
    EXPECT_TRUE(Exists(cached(9)));

    // One that never ends, replaced by a play of the same item: the new play
    // does not take the ended run's missing file for its answer.
    openWithResults(rows);
    playEndless(5);
    ASSERT_TRUE(yt.ytdlp.SetScenario(rows + "download-delay-ms=500\n"));
    play(5);
    ASSERT_TRUE(yt.WaitToHear("Playing"));
    EXPECT_TRUE(Exists(cached(5)));
    EXPECT_EQ(saidWhileDownloading().find("Failed"), std::string::npos) << saidWhileDownloading();

    // One that never ends, and Stop pressed: its run ends, nothing plays,
    // nothing is said.
    playEndless(10);
    yt.SkipHeard();
    yt.player.PostCommand(CMD_STOP);
    endlessRunGone(10);
    EXPECT_TRUE(yt.KeepsAnswering(1000));
    EXPECT_EQ(yt.Unheard().find("Play"), std::string::npos) << yt.Unheard();
    EXPECT_EQ(yt.Unheard().find("Failed"), std::string::npos) << yt.Unheard();

    // One overtaken by a file the user opens meanwhile: its run ends, the
    // file plays on, and nothing of the item is said.
    playEndless(7);
    ASSERT_TRUE(yt.player.WriteSilentWav(yt.player.File(L"mine.wav"), 30.0));
    yt.SkipHeard();
    ASSERT_GT(yt.player.SendCopyDataPath(HANDOVER_FIRST_FILE, yt.player.File(L"mine.wav")), -1);
    endlessRunGone(7);
    EXPECT_TRUE(yt.KeepsAnswering(2000));
    EXPECT_EQ(yt.Unheard().find("Play"), std::string::npos) << yt.Unheard();
    EXPECT_NE(yt.player.Title().find(L"mine"), std::wstring::npos) << yt.player.Title();

    // One that never ends, and the player closed.
    playEndless(8);
    EXPECT_TRUE(yt.KeepsAnswering(2000));
    yt.player.Close();
    EXPECT_EQ(yt.player.WaitForExit(), 0);
    endlessRunGone(8);
    EXPECT_EQ(yt.Unheard().find("Play"), std::string::npos) << yt.Unheard();
    for (const std::wstring& id : ids) RemoveCacheFiles(id);
}

// Downloads go on when the dialog closes and say when each ends; closing
// the player ends the ones still running and removes what they left.
TEST(YouTubeEndToEnd, DownloadsOutliveTheDialogAndOnlyTheExitEndsThem) {
    if (SelfUpdatedYtdlpPresent()) GTEST_SKIP() << "a self-updated yt-dlp in this prefix would be used";
    const std::wstring done = DownloadFolder() + L"\\Result 3.m4a";
    const std::wstring endless = DownloadFolder() + L"\\Result 4";
    auto clean = [&] {
        for (const std::wstring& path : {done, endless + L".m4a", endless + L".m4a.part", endless + L".temp.m4a"})
            DeleteFileW(path.c_str());
    };
    clean();
    const std::string rows = "search-rows=60\n";
    YouTubePlayer yt;
    ASSERT_TRUE(yt.Prepare(rows, ""));
    ASSERT_TRUE(yt.Start());
    ASSERT_NE(yt.OpenDialog(), nullptr);
    yt.Search(L"offline");
    ASSERT_TRUE(yt.WaitToHear("50 results"));

    // One that ends after the dialog closed is announced all the same.
    ASSERT_TRUE(yt.ytdlp.SetScenario(rows + "download-delay-ms=3000\n"));
    yt.Select(2);
    yt.Command(IDC_YOUTUBE_DOWNLOAD);
    ASSERT_TRUE(yt.WaitToHear("Downloading"));
    yt.Command(IDCANCEL);
    ASSERT_TRUE(PollFor([&] { return !IsWindow(yt.dialog); }, 3000));
    yt.dialog = nullptr;
    ASSERT_TRUE(yt.WaitToHear("Downloaded: Result 3.m4a"));
    EXPECT_TRUE(Exists(done));

    // One that never ends goes on past the dialog, until the player closes.
    ASSERT_NE(yt.OpenDialog(), nullptr);
    yt.Search(L"offline");
    ASSERT_TRUE(yt.WaitToHear("50 results"));
    ASSERT_TRUE(yt.ytdlp.SetScenario(rows + "download-delay-ms=600000\ndownload-temp=1\nspawn=1\n"));
    const size_t spawned = yt.ytdlp.Pids("grandchild").size();
    yt.Select(3);
    yt.Command(IDC_YOUTUBE_DOWNLOAD);
    ASSERT_TRUE(PollFor([&] {
        return Exists(endless + L".m4a.part") && Exists(endless + L".temp.m4a") &&
               yt.ytdlp.Pids("grandchild").size() > spawned;
    }));
    yt.Command(IDCANCEL);
    ASSERT_TRUE(PollFor([&] { return !IsWindow(yt.dialog); }, 3000));
    yt.dialog = nullptr;
    EXPECT_TRUE(yt.KeepsAnswering(2000));
    EXPECT_FALSE(youtube_tests::ProcessGone(yt.ytdlp.Pids("run").back()));
    EXPECT_TRUE(Exists(endless + L".m4a.part"));
    EXPECT_EQ(yt.Unheard().find("Download failed"), std::string::npos) << yt.Unheard();
    yt.player.Close();
    EXPECT_EQ(yt.player.WaitForExit(), 0);
    EXPECT_TRUE(youtube_tests::ProcessGone(yt.ytdlp.Pids("run").back()));
    EXPECT_TRUE(youtube_tests::ProcessGone(yt.ytdlp.Pids("grandchild").back()));
    EXPECT_TRUE(PollFor([&] { return !Exists(endless + L".m4a.part") && !Exists(endless + L".temp.m4a"); }, 10000));
    EXPECT_FALSE(Exists(endless + L".m4a"));
    clean();
}

// "Test YouTube playback" runs yt-dlp beside the window: with a yt-dlp that
// never ends the window answers throughout, a second press starts no second
// run, and the box comes when the run's time is up; closing the player ends
// such a run with what it started.
TEST(YouTubeEndToEnd, TheTestCommandWaitsForYtdlpBesideTheWindow) {
    if (SelfUpdatedYtdlpPresent()) GTEST_SKIP() << "a self-updated yt-dlp in this prefix would be used";
    YouTubePlayer yt;
    ASSERT_TRUE(yt.Prepare("mode=hang\nspawn=1\n", ""));
    ASSERT_TRUE(yt.Start());
    yt.player.PostCommand(CMD_TEST_YOUTUBE);
    ASSERT_TRUE(PollFor([&] { return !yt.ytdlp.Pids("grandchild").empty(); }));
    yt.player.PostCommand(CMD_TEST_YOUTUBE);
    EXPECT_TRUE(yt.KeepsAnswering(4000));
    EXPECT_EQ(yt.ytdlp.Pids("run").size(), 1u);
    HWND box = yt.player.WaitForMessageBox(30000);
    ASSERT_NE(box, nullptr);
    // What the hanging run printed is no version.
    EXPECT_EQ(PlayerHarness::MessageBoxText(box),
              L"yt-dlp is present but failed to run.\n\nPath: " + yt.ytdlp.Program());
    EXPECT_TRUE(youtube_tests::ProcessGone(yt.ytdlp.Pids("run").back()));
    EXPECT_TRUE(youtube_tests::ProcessGone(yt.ytdlp.Pids("grandchild").back()));
    EXPECT_EQ(yt.ytdlp.Pids("run").size(), 1u);
    PlayerHarness::PressOk(box);
    ASSERT_TRUE(PollFor([&] { return !IsWindow(box); }));

    // Once the box is closed the command runs again; the player closes
    // meanwhile without a box.
    yt.player.PostCommand(CMD_TEST_YOUTUBE);
    ASSERT_TRUE(PollFor([&] { return yt.ytdlp.Pids("grandchild").size() == 2; }));
    yt.player.Close();
    EXPECT_EQ(yt.player.WaitForExit(), 0);
    EXPECT_TRUE(youtube_tests::ProcessGone(yt.ytdlp.Pids("run").back()));
    EXPECT_TRUE(youtube_tests::ProcessGone(yt.ytdlp.Pids("grandchild").back()));
}

TEST(YouTubeEndToEnd, TestCommandVideoModeAndAMissingYtdlp) {
    if (SelfUpdatedYtdlpPresent()) GTEST_SKIP() << "a self-updated yt-dlp in this prefix would be used";
    RemoveCacheFiles(L"v0042");
    YouTubePlayer yt;
    ASSERT_TRUE(yt.Prepare("version=2024.04.09\n", "play=0\n", std::string(kIni) + "[YouTube]\r\nVideoMode=1\r\n"));
    ASSERT_TRUE(yt.Start());
    const std::wstring path = yt.ytdlp.Program();

    auto boxText = [&] {
        yt.player.PostCommand(CMD_TEST_YOUTUBE);
        HWND box = yt.player.WaitForMessageBox();
        std::wstring text = box ? PlayerHarness::MessageBoxText(box) : L"(no box)";
        if (box) PlayerHarness::PressOk(box);
        PollFor([&] { return !IsWindow(box); });
        return text;
    };
    EXPECT_EQ(boxText(), L"yt-dlp is working.\n\nPath: " + path + L"\nVersion: 2024.04.09\n\n"
                         L"libmpv (for video / fallback): available\n\n"
                         L"If a YouTube video still fails, check the log file at:\n" +
                         KnownFolder(FOLDERID_LocalAppData) + L"\\Quavelle\\quavelle.log");
    // Nothing, or a flood instead of a version line.
    for (const char* scenario : {"version=\n", "mode=flood\n"}) {
        ASSERT_TRUE(yt.ytdlp.SetScenario(scenario));
        EXPECT_EQ(boxText(), L"yt-dlp is present but failed to run.\n\nPath: " + path) << scenario;
    }

    // Video mode: an item always opens as video, and the cache stays out of it.
    ASSERT_NE(yt.OpenDialog(), nullptr);
    yt.Search(L"https://www.youtube.com/watch?v=v0042");
    ASSERT_TRUE(yt.WaitToHear("Playing video"));
    EXPECT_NE(yt.MpvLog().find("mpv_command\tloadfile\thttps://www.youtube.com/watch?v=v0042"), std::string::npos);
    EXPECT_EQ(yt.MpvLog().find("vid\tno"), std::string::npos);
    EXPECT_FALSE(Exists(CacheFolder() + L"\\yt-v0042.m4a"));
    yt.Command(IDCANCEL);
    ASSERT_TRUE(PollFor([&] { return !IsWindow(yt.dialog); }));

    // yt-dlp gone: the test command says where it is looked for, and the
    // dialog does not open.
    ASSERT_TRUE(DeleteFileW(path.c_str()));
    EXPECT_EQ(boxText(), L"yt-dlp not found.\n\nQuavelle looks for it in:\n  - %LOCALAPPDATA%\\Quavelle\\yt-dlp.exe\n"
                         L"  - <install>\\lib\\yt-dlp.exe\n  - system PATH");
    yt.player.PostCommand(CMD_YOUTUBE);
    HWND box = yt.player.WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(PlayerHarness::MessageBoxText(box),
              L"yt-dlp is not configured. Please set the yt-dlp path in Options > YouTube tab.");
    PlayerHarness::PressOk(box);
    yt.player.Close();
    EXPECT_EQ(yt.player.WaitForExit(), 0);
}

TEST(YouTubeEndToEnd, VideoFilesPlayInTheWindowAndEachEndAdvancesOnce) {
    YouTubePlayer yt;
    ASSERT_TRUE(yt.Prepare("", "play=600\nstep=0.5\ntick-ms=100\nend=none\nsubs=English|eng\n"));
    const std::wstring one = yt.player.File(L"one.mkv"), two = yt.player.File(L"two.mkv"),
                       three = yt.player.File(L"three.mkv");
    for (const std::wstring& file : {one, two, three}) ASSERT_TRUE(PlayerHarness::WriteSilentWav(file, 1.0));
    ASSERT_TRUE(yt.Start({one, two, three}));
    HWND window = yt.player.Window();
    HWND video = nullptr;
    ASSERT_TRUE(PollFor([&] {
        video = FindWindowExW(window, nullptr, L"Static", nullptr);
        return video && IsWindowVisible(video);
    }));
    // The area shows as the engine is made; the file is handed to it next.
    EXPECT_TRUE(PollFor([&] { return yt.MpvLog().find("mpv_command\tloadfile\t" + WideToUtf8(one)) != std::string::npos; }))
        << yt.MpvLog();

    struct Step {
        int command;
        const char* spoken;
    };
    for (Step step : {Step{CMD_CYCLE_SUBTITLES, "Subtitle: English"}, Step{CMD_CYCLE_ASPECT, "Aspect: 4:3"},
                      Step{CMD_SCREENSHOT, "Screenshot saved"}}) {
        yt.player.PostCommand(step.command);
        EXPECT_TRUE(yt.WaitToHear(step.spoken)) << step.spoken;
    }
    HMENU menu = GetMenu(window);
    ASSERT_NE(menu, nullptr);
    yt.player.PostCommand(CMD_FULLSCREEN);
    ASSERT_TRUE(yt.WaitToHear("Fullscreen"));
    EXPECT_EQ(GetMenu(window), nullptr);
    yt.player.PostCommand(CMD_FULLSCREEN);
    ASSERT_TRUE(yt.WaitToHear("Windowed"));
    EXPECT_EQ(GetMenu(window), menu);

    // The engine reports one end twice (END_FILE and eof-reached): the
    // playlist moves on by one item, not two.
    yt.MpvControl("emit property eof-reached flag 1\nemit end-file eof");
    ASSERT_TRUE(PollFor([&] { return yt.MpvLog().find("loadfile\t" + WideToUtf8(two)) != std::string::npos; }));
    Sleep(1000);
    EXPECT_EQ(yt.Count(yt.MpvLog(), "mpv_command\tloadfile\t"), 2u);
    EXPECT_EQ(yt.MpvLog().find("loadfile\t" + WideToUtf8(three)), std::string::npos);

    // An engine that hangs does not hang the shutdown.
    yt.MpvControl("stuck=1");
    Sleep(500);
    yt.player.Close();
    EXPECT_EQ(yt.player.WaitForExit(20000), 0);
    EXPECT_EQ(yt.MpvLog().find("mpv_terminate_destroy"), std::string::npos);
}

// The self-update in the player: the first start installs the release's
// copy into the local application-data folder and switches to it; the next
// start finds it current and downloads nothing.
TEST(YouTubeEndToEnd, TheFirstStartInstallsTheReleasedYtdlpAndTheNextKeepsIt) {
    const std::wstring appFolder = KnownFolder(FOLDERID_LocalAppData) + L"\\Quavelle";
    const std::wstring installed = appFolder + L"\\yt-dlp.exe";
    if (Exists(installed)) GTEST_SKIP() << "a self-updated yt-dlp already lies in this prefix";
    struct Cleanup {
        std::wstring folder;
        ~Cleanup() {
            for (const wchar_t* name : {L"yt-dlp.exe", L"yt-dlp.exe.new", L"yt-dlp-scenario.txt", L"yt-dlp-calls.txt",
                                        L"yt-dlp-pids.txt"})
                DeleteFileW((folder + L"\\" + name).c_str());
        }
    } cleanup{appFolder};

    web_test::WebServer server(web_test::Scheme::Https);
    ASSERT_TRUE(server.Ready()) << server.Error();
    const std::string program = ReadFileBytes(youtube_tests::FakesDir() + L"\\yt-dlp.exe");
    ASSERT_FALSE(program.empty());
    testing_support::TempDir scratch(L"qvrel");
    ASSERT_TRUE(WriteFileBytes(scratch.file(L"p"), program));
    const std::string digest = FileSha256Hex(scratch.file(L"p"));
    server.Route("/repos/yt-dlp/yt-dlp/releases/latest",
                 web_test::Json("{\"tag_name\": \"2024.04.09\", \"assets\": [{\"name\": \"yt-dlp.exe\", \"digest\": "
                                "\"sha256:" + digest + "\"}]}"));
    server.Route("/yt-dlp/yt-dlp/releases/latest/download/yt-dlp.exe", web_test::Bytes(program));
    ASSERT_TRUE(WriteFileBytes(appFolder + L"\\yt-dlp-scenario.txt", "version=2024.04.09 (released)\n"));

    YouTubePlayer yt;
    ASSERT_TRUE(yt.Prepare("version=lib copy\n", "",
                           std::string(kIni) + "[Services]\r\nYtdlpReleases=" + server.BaseUrl() + "\r\n"));
    ASSERT_TRUE(yt.Start());
    ASSERT_TRUE(PollFor([&] { return ReadFileBytes(installed) == program; }, 60000));
    ASSERT_TRUE(PollFor([&] { return !Exists(installed + L".new"); }));
    yt.player.PostCommand(CMD_TEST_YOUTUBE);
    HWND box = yt.player.WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    std::wstring text = PlayerHarness::MessageBoxText(box);
    EXPECT_NE(text.find(L"Path: " + installed + L"\nVersion: 2024.04.09 (released)"), std::wstring::npos) << WideToUtf8(text);
    PlayerHarness::PressOk(box);
    yt.player.Close();
    ASSERT_EQ(yt.player.WaitForExit(), 0);
    EXPECT_EQ(yt.player.IniValue(L"YouTube", L"YtdlpVersion"), L"2024.04.09");
    EXPECT_EQ(yt.player.IniValue(L"YouTube", L"YtdlpPath"), installed);
    EXPECT_EQ(server.RequestsTo("/yt-dlp/yt-dlp/releases/latest/download/yt-dlp.exe").size(), 1u);

    // The next start asks again, finds the same tag and the file, and stops there.
    ASSERT_TRUE(yt.Start());
    ASSERT_TRUE(PollFor([&] { return server.RequestsTo("/repos/yt-dlp/yt-dlp/releases/latest").size() == 2; }, 60000));
    Sleep(1000);
    yt.player.Close();
    ASSERT_EQ(yt.player.WaitForExit(), 0);
    EXPECT_EQ(server.RequestsTo("/yt-dlp/yt-dlp/releases/latest/download/yt-dlp.exe").size(), 1u);
}

}  // namespace
