// Every list of every dialog of the running player, in English and in
// French: whenever the focus is in a list with rows, its focused row is a
// selected row, so what a screen reader names is what Enter, Delete and
// Edit act on. Each list is checked as it gets the focus, and again after
// the focus has left it, its selection has been emptied and the focus has
// come back (a list refilled behind the user's back has no selection).
// The lists are those the resource scripts declare; the walk covers each.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "resources/bookmarks_ids.h"
#include "resources/command_ids.h"
#include "resources/options_dialog_ids.h"
#include "resources/playlist_manager_ids.h"
#include "resources/podcasts_ids.h"
#include "resources/radio_ids.h"
#include "resources/scheduler_ids.h"
#include "resources/youtube_dialog_ids.h"
#include "tests/app/dialogs/player_database.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"
#include "tests/support/web/web_server.h"
#include "tests/youtube/fake_ytdlp_folder.h"

namespace {

using namespace testing_support;
using web_test::Scheme;
using web_test::WebServer;

// The lists the resource scripts declare, by identifier name.
std::set<std::string> DeclaredLists() {
    std::set<std::string> names;
    WIN32_FIND_DATAW found;
    const std::wstring folder = SourceDir() + L"\\resources\\";
    HANDLE search = FindFirstFileW((folder + L"*.rc").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    static const std::regex plain(R"(\bLISTBOX\s+(IDC_\w+))");
    static const std::regex control(R"(\bCONTROL\s+"[^"]*"\s*,\s*(IDC_\w+)\s*,\s*"LISTBOX")", std::regex::icase);
    do {
        const std::string text = ReadFileBytes(folder + found.cFileName);
        for (const std::regex* pattern : {&plain, &control})
            for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it)
                names.insert((*it)[1].str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// The window with the keyboard focus in the thread that owns `window`.
HWND FocusOf(HWND window) {
    GUITHREADINFO info = {sizeof(info)};
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

// What is wrong with the focus in `list`: empty when the focus is there and
// its focused row is selected (and, in a list of one selection, is the
// selection).
std::string FocusedRowProblem(HWND list) {
    if (!PollFor([&] { return FocusOf(list) == list; }, 5000)) return "the focus is not in the list";
    const int rows = ListRows(list);
    if (rows <= 0) return "the list has no rows";
    const int caret = static_cast<int>(SendWait(list, LB_GETCARETINDEX));
    if (caret < 0 || caret >= rows) return "no focused row (" + std::to_string(caret) + ")";
    if (SendWait(list, LB_GETSEL, static_cast<WPARAM>(caret)) <= 0)
        return "focused row " + std::to_string(caret) + " is not selected";
    const LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
    if (!(style & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) && SendWait(list, LB_GETCURSEL) != caret)
        return "focused row " + std::to_string(caret) + " is not the selection";
    return "";
}

// The walk's check of one list, whose dialog shows it: the focus moved in
// as Tab or an access key moves it, then out, the selection emptied, and in
// again.
void ExpectFocusedRowSelected(HWND dialog, int id, const char* name, std::set<std::string>& walked) {
    SCOPED_TRACE(name);
    walked.insert(name);
    HWND list = GetDlgItem(dialog, id);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(IsWindowVisible(list));
    SendWait(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
    EXPECT_EQ(FocusedRowProblem(list), "") << "as the focus comes in";

    HWND other = GetNextDlgTabItem(dialog, list, FALSE);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, list);
    SendWait(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(other), TRUE);
    ASSERT_TRUE(PollFor([&] { return FocusOf(list) == other; }, 5000));
    const LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
    if (style & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) SendWait(list, LB_SETSEL, FALSE, -1);
    else SendWait(list, LB_SETCURSEL, static_cast<WPARAM>(-1));
    ASSERT_TRUE(ListSelection(list).empty());
    SendWait(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
    EXPECT_EQ(FocusedRowProblem(list), "") << "as the focus comes back to a list without a selection";
}

bool WaitForRows(HWND dialog, int id, int rows) {
    return PollFor([&] { return ListRows(GetDlgItem(dialog, id)) == rows; }, 30000);
}

void Click(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// A search page of a dialog: its tab shown, `text` searched for, and once
// the results list has `rows` rows, the list checked.
struct SearchPage {
    int tabs, tab, field, button, results;
    const char* name;
};
void SearchAndCheck(HWND dialog, const SearchPage& page, const wchar_t* text, int rows,
                    std::set<std::string>& walked) {
    ShowTabByKeyboard(dialog, page.tabs, page.tab);
    SendWait(GetDlgItem(dialog, page.field), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    Click(dialog, page.button);
    ASSERT_TRUE(WaitForRows(dialog, page.results, rows)) << page.name;
    ExpectFocusedRowSelected(dialog, page.results, page.name, walked);
}

// The services the dialogs ask, on 127.0.0.1: the station directory, the
// podcast directory, and the feeds with the streams they lead to.
class Services {
public:
    Services() {
        const std::string wav = MonoSineWav(30.0, 8000, 0.0, 0.0);
        plain.Route("/jazz.wav", web_test::Bytes(wav, "audio/wav"));
        plain.Route("/ep1.wav", web_test::Bytes(wav, "audio/wav"));
        plain.Route("/ep2.wav", web_test::Bytes(wav, "audio/wav"));
        const std::string feed = "<rss version=\"2.0\"><channel><title>Local Show</title>"
                                 "<item><title>Ep One</title><enclosure url=\"" + plain.Url("/ep1.wav") +
                                 "\" type=\"audio/wav\"/></item><item><title>Ep Two</title><enclosure url=\"" +
                                 plain.Url("/ep2.wav") + "\" type=\"audio/wav\"/></item></channel></rss>";
        plain.Route("/feed-a.xml", web_test::Text(200, feed, "application/rss+xml"));
        plain.Route("/feed-b.xml", web_test::Text(200, feed, "application/rss+xml"));
        secure.Route("/json/countries", web_test::Json(R"([{"name":"France"}])"));
        secure.Route("/json/stations/search", web_test::Json(
            R"([{"name":"Jazz One","url":"http://x/raw","url_resolved":")" + plain.Url("/jazz.wav") +
            R"(","country":"France","bitrate":128},{"name":"Jazz Two","url":"http://x/raw","url_resolved":")" +
            plain.Url("/jazz.wav") + R"(?two","country":"","bitrate":0}])"));
        secure.Route("/search", web_test::Json("{\"resultCount\":2,\"results\":[{\"collectionName\":\"Found One\","
                                               "\"artistName\":\"Us\",\"feedUrl\":\"" + plain.Url("/feed-a.xml") +
                                               "\"},{\"collectionName\":\"Found Two\",\"artistName\":\"Us\","
                                               "\"feedUrl\":\"" + plain.Url("/feed-b.xml") + "\"}]}"));
    }
    bool Ready() const { return plain.Ready() && secure.Ready(); }
    std::string Ini(bool french) const {
        return std::string("[General]\r\nLanguage=") + (french ? "fr" : "en") +
               "\r\n[Playback]\r\nCheckForUpdates=0\r\nMinimizeToTray=0\r\nRememberPosMinutes=0\r\n"
               "[Advanced]\r\nDisableBatchDelay=1\r\n"
               "[Services]\r\nRadioBrowser=" + secure.BaseUrl() + "\r\nItunes=" + secure.BaseUrl() +
               "\r\nTuneIn=https://127.0.0.1:9\r\nIheart=https://127.0.0.1:9\r\n"
               "Releases=https://127.0.0.1:9\r\nYtdlpReleases=https://127.0.0.1:9\r\n"
               // Two saved hotkeys, Ctrl+Alt+Shift+F11 and F12.
               "[Hotkeys]\r\nCount=2\r\nHotkey0=7,122,0\r\nHotkey1=7,123,2\r\n";
    }

    WebServer plain{Scheme::Http};
    WebServer secure{Scheme::Https};
};

// Two rows for each list the database fills, once the player has made its
// tables: bookmarks of the file playing, songs heard, events (disabled, a
// day ahead), stations and subscriptions.
bool Seed(const std::wstring& path, const std::wstring& current, const Services& services) {
    Database db(path);
    const std::string later = std::to_string(static_cast<long long>(std::time(nullptr)) + 86400);
    return db.Ok() &&
           db.Exec("INSERT INTO bookmarks (path, position, created) VALUES (" + Quoted(current) + ", 10, 100), (" +
                   Quoted(current) + ", 20, 200);") &&
           db.Exec("INSERT INTO song_history (title, timestamp) VALUES ('Old Song', 1772460309), "
                   "('New Song', 1772463909);") &&
           db.Exec("INSERT INTO scheduled_events (name, action, source_type, source_path, scheduled_time, enabled) "
                   "VALUES ('Morning', 0, 0, " + Quoted(current) + ", " + later + ", 0), ('Evening', 0, 0, " +
                   Quoted(current) + ", " + later + ", 0);") &&
           db.Exec("INSERT INTO radio_favorites (name, url, created, sort_order) VALUES "
                   "('Station A', 'http://127.0.0.1:9/a', 1, 1), ('Station B', 'http://127.0.0.1:9/b', 2, 2);") &&
           db.Exec("INSERT INTO podcast_subscriptions (name, feed_url, last_updated, sort_order) VALUES ('Show A', '" +
                   services.plain.Url("/feed-a.xml") + "', 1, 1), ('Show B', '" + services.plain.Url("/feed-b.xml") +
                   "', 2, 2);");
}

class ListFocus : public ::testing::TestWithParam<bool> {};

TEST_P(ListFocus, EveryListOfEveryDialogHasItsFocusedRowSelected) {
    const bool french = GetParam();
    Services services;
    ASSERT_TRUE(services.Ready());
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    youtube_tests::FakeYtdlpFolder ytdlp(player.File(L"lib"));
    ASSERT_TRUE(ytdlp.Ready());
    ASSERT_TRUE(ytdlp.SetScenario("search-rows=3\nsearch-title=Tune\n"));
    const std::string wav = MonoSineWav(60.0, 8000, 0.0, 0.0);
    ASSERT_TRUE(WriteFileBytes(player.File(L"a.wav"), wav));
    ASSERT_TRUE(WriteFileBytes(player.File(L"b.wav"), wav));
    ASSERT_TRUE(player.WriteIni(services.Ini(french)));
    ASSERT_TRUE(player.Start({player.File(L"a.wav"), player.File(L"b.wav")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    ASSERT_TRUE(Seed(player.File(L"Quavelle.db"), player.File(L"a.wav"), services));

    std::set<std::string> walked;
    std::set<HWND> known;
    auto open = [&](int command) {
        player.PostCommand(command);
        HWND dialog = player.FindWindowOfClass(L"#32770", nullptr, &known, 20000);
        if (dialog) known.insert(dialog);
        return dialog;
    };
    auto close = [&](HWND dialog) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        EXPECT_TRUE(PollFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 10000));
    };

    // The lists of one page, filled from the database as the dialog opens.
    const struct {
        int command;
        int list;
        const char* name;
    } simple[] = {
        {CMD_PLAYLIST, IDC_PLAYLIST_LIST, "IDC_PLAYLIST_LIST"},
        {CMD_BOOKMARKS, IDC_BOOKMARK_LIST, "IDC_BOOKMARK_LIST"},
        {CMD_SONG_HISTORY, IDC_SONG_HISTORY_LIST, "IDC_SONG_HISTORY_LIST"},
        {CMD_SCHEDULE, IDC_SCHEDULE_LIST, "IDC_SCHEDULE_LIST"},
    };
    for (const auto& c : simple) {
        SCOPED_TRACE(c.name);
        HWND dialog = open(c.command);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(WaitForRows(dialog, c.list, 2));
        ExpectFocusedRowSelected(dialog, c.list, c.name, walked);
        close(dialog);
    }

    // Radio: the favorites, the search results, and the favorites again
    // after coming back from the search page with one more.
    {
        HWND dialog = open(CMD_RADIO);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(WaitForRows(dialog, IDC_RADIO_FAVORITES, 2));
        ExpectFocusedRowSelected(dialog, IDC_RADIO_FAVORITES, "IDC_RADIO_FAVORITES", walked);
        SearchAndCheck(dialog, {IDC_RADIO_TABS, 1, IDC_RADIO_QUERY, IDC_RADIO_SEARCH, IDC_RADIO_RESULTS,
                                "IDC_RADIO_RESULTS"}, L"jazz", 2, walked);
        SendWait(GetDlgItem(dialog, IDC_RADIO_RESULTS), LB_SETCURSEL, 1);
        Click(dialog, IDC_RADIO_ADD_RESULT);
        ASSERT_TRUE(WaitForRows(dialog, IDC_RADIO_FAVORITES, 3));
        ShowTabByKeyboard(dialog, IDC_RADIO_TABS, 0);
        ExpectFocusedRowSelected(dialog, IDC_RADIO_FAVORITES, "IDC_RADIO_FAVORITES", walked);
        close(dialog);
    }

    // Podcasts: the subscriptions as the dialog opens, a subscription's
    // episodes, the directory's results.
    {
        HWND dialog = open(CMD_PODCASTS);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(WaitForRows(dialog, IDC_PODCAST_SUBSCRIPTIONS, 2));
        HWND first = FocusOf(dialog);
        if (first == GetDlgItem(dialog, IDC_PODCAST_SUBSCRIPTIONS))
            EXPECT_EQ(FocusedRowProblem(first), "") << "as the dialog opens";
        ExpectFocusedRowSelected(dialog, IDC_PODCAST_SUBSCRIPTIONS, "IDC_PODCAST_SUBSCRIPTIONS", walked);
        HWND subscriptions = GetDlgItem(dialog, IDC_PODCAST_SUBSCRIPTIONS);
        SendWait(subscriptions, LB_SETCURSEL, 0);
        SendWait(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(subscriptions), TRUE);
        SendWait(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        ASSERT_TRUE(WaitForRows(dialog, IDC_PODCAST_EPISODES, 2));
        ExpectFocusedRowSelected(dialog, IDC_PODCAST_EPISODES, "IDC_PODCAST_EPISODES", walked);
        SearchAndCheck(dialog, {IDC_PODCAST_TABS, 1, IDC_PODCAST_SEARCH_TEXT, IDC_PODCAST_SEARCH,
                                IDC_PODCAST_RESULTS, "IDC_PODCAST_RESULTS"}, L"found", 2, walked);
        close(dialog);
    }

    // YouTube: the results of a search.
    {
        HWND dialog = open(CMD_YOUTUBE);
        ASSERT_NE(dialog, nullptr);
        HWND search = GetDlgItem(dialog, IDC_YOUTUBE_SEARCH);
        SendWait(search, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"tune"));
        PostMessageW(search, WM_KEYDOWN, VK_RETURN, 0);
        ASSERT_TRUE(WaitForRows(dialog, IDC_YOUTUBE_RESULTS, 3));
        ExpectFocusedRowSelected(dialog, IDC_YOUTUBE_RESULTS, "IDC_YOUTUBE_RESULTS", walked);
        close(dialog);
    }

    // Options: the saved hotkeys on the Global Hotkeys tab.
    {
        HWND dialog = open(CMD_OPTIONS);
        ASSERT_NE(dialog, nullptr);
        ShowTabByKeyboard(dialog, IDC_OPT_TABS, 5);
        ASSERT_TRUE(WaitForRows(dialog, IDC_OPT_HOTKEY_LIST, 2));
        ExpectFocusedRowSelected(dialog, IDC_OPT_HOTKEY_LIST, "IDC_OPT_HOTKEY_LIST", walked);
        close(dialog);
    }

    EXPECT_EQ(walked, DeclaredLists()) << "the walk covers every list the dialogs declare";
    ASSERT_TRUE(player.Close());
    EXPECT_EQ(player.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ListFocus, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "French" : "English"; });

}  // namespace
