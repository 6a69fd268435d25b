// The Podcasts dialog in the running player, driven through window messages
// and heard through the fake screen reader, against servers on 127.0.0.1:
// search and subscribe, add a feed with credentials (refused over http,
// stored protected), browse and play an episode, download all with one
// failing, export and import OPML; after a restart the database still holds
// the subscriptions and the feed still loads with its credentials.
#include <windows.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "resources/command_ids.h"
#include "resources/podcasts_ids.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"
#include "tests/support/web/web_server.h"

using testing_support::PlayerHarness;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using web_test::Scheme;
using web_test::WebServer;

namespace {

constexpr DWORD kWaitMs = 20000;

struct Search {
    DWORD pid;
    const wchar_t* caption;
    HWND found;
};

// A dialog of the player's process by its caption.
HWND WaitForDialog(DWORD pid, const wchar_t* caption, DWORD ms = kWaitMs) {
    for (DWORD waited = 0; waited < ms; waited += 50) {
        Search search{pid, caption, nullptr};
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t text[256] = {}, cls[64] = {};
                GetClassNameW(window, cls, 64);
                if (owner != s->pid || std::wstring(cls) != L"#32770" || !IsWindowVisible(window)) return TRUE;
                GetWindowTextW(window, text, 256);
                if (std::wstring(text) != s->caption) return TRUE;
                s->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(50);
    }
    return nullptr;
}

// Whether the window answers a message within a second.
bool Answers(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result) != 0;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kWaitMs, &result);
    return static_cast<LRESULT>(result);
}

void Click(HWND dialog, int id) { Send(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
// For buttons that open a modal dialog of their own.
void PostClick(HWND dialog, int id) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
void SetText(HWND window, const std::wstring& text) {
    Send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::vector<std::wstring> ListLines(HWND list) {
    std::vector<std::wstring> lines;
    const LRESULT count = Send(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[1024] = {};
        Send(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        lines.push_back(text);
    }
    return lines;
}

// Fills the file name of an open or save dialog and presses its OK button.
bool ChooseFile(HWND fileDialog, const std::wstring& path) {
    HWND name = GetDlgItem(fileDialog, 0x47C);  // the file name combo box
    if (!name) name = GetDlgItem(fileDialog, 0x480);
    if (!name) return false;
    SetText(name, path);
    return PostMessageW(fileDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

class PodcastsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plain_.Ready()) << plain_.Error();
        ASSERT_TRUE(secure_.Ready()) << secure_.Error();
        ASSERT_TRUE(player_.Ready());
        episode1_ = testing_support::MonoSineWav(1.0, 22050, 8000, 0.05);
        episode2_ = testing_support::MonoSineWav(1.5, 22050, 8000, 0.07);
        const std::string show =
            "<rss version=\"2.0\"><channel><title>Local Show</title>"
            "<item><title>Ep One</title><description>&lt;p&gt;First &amp;amp; best&lt;/p&gt;</description>"
            "<pubDate>Tue, 10 Jun 2025 12:00:00 GMT</pubDate>"
            "<enclosure url=\"" + plain_.Url("/ep1.wav") + "\" type=\"audio/wav\"/></item>"
            "<item><title>Ep Two</title><enclosure url=\"" + plain_.Url("/ep2.wav") + "\" type=\"audio/wav\"/></item>"
            "<item><title>Ep Gone</title><enclosure url=\"" + plain_.Url("/gone.wav") + "\" type=\"audio/wav\"/></item>"
            "</channel></rss>";
        plain_.Route("/show.xml", web_test::Text(200, show, "application/rss+xml"));
        plain_.Route("/ep1.wav", web_test::Bytes(episode1_, "audio/wav"));
        plain_.Route("/ep2.wav", web_test::Bytes(episode2_, "audio/wav"));
        plain_.Route("/other.xml", web_test::Text(200, "<rss><channel><title>Other Cast</title><item><title>O"
                                                       "</title><enclosure url=\"https://h/o.mp3\"/></item></channel></rss>"));
        secure_.Route("/search", web_test::Json("{\"resultCount\":1,\"results\":[{\"collectionName\":\"Local Show\","
                                                "\"artistName\":\"Us\",\"feedUrl\":\"" + plain_.Url("/show.xml") + "\"}]}"));
        const std::string members =
            "<rss><channel><title>Members Only</title><item><title>Secret Ep</title><enclosure url=\"" +
            plain_.Url("/ep1.wav") + "\"/></item></channel></rss>";
        secure_.Route("/members.xml", [members](const web_test::Request& r) {
            if (r.Header("authorization") == "Basic bGlzdGVuZXI6czNjcmV0LXBhc3M=")  // listener:s3cret-pass
                return web_test::Text(200, members, "application/rss+xml");
            web_test::Response denied = web_test::Text(401, "denied");
            denied.headers.push_back({"WWW-Authenticate", "Basic realm=\"members\""});
            return denied;
        });
        plain_.Route("/members.xml", web_test::Text(401, "denied"));
        downloads_ = player_.File(L"Downloads");
        CreateDirectoryW(downloads_.c_str(), nullptr);
        ASSERT_TRUE(player_.WriteIni("[Downloads]\r\nPath=" + WideToUtf8(downloads_) + "\r\n[Services]\r\nItunes=" +
                                     secure_.BaseUrl() + "\r\n"));
    }
    void TearDown() override {
        player_.Close();
        player_.WaitForExit();
    }
    HWND OpenDialog() {
        if (!player_.Running()) {
            EXPECT_TRUE(player_.Start());
            EXPECT_NE(player_.WaitForWindow(), nullptr);
        }
        player_.PostCommand(CMD_PODCASTS);
        return WaitForDialog(player_.ProcessId(), L"Podcasts");
    }
    bool Heard(const std::string& text, DWORD ms = kWaitMs) {
        for (DWORD waited = 0; waited < ms; waited += 100) {
            if (player_.SpeechLog().find(text) != std::string::npos) return true;
            Sleep(100);
        }
        return false;
    }
    // Opens row `row` of the subscriptions list with Enter.
    void OpenSubscription(HWND dialog, int row) {
        HWND list = GetDlgItem(dialog, IDC_PODCAST_SUBSCRIPTIONS);
        Send(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
        Send(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
        Send(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    void AddFeed(HWND dialog, const std::string& url, const wchar_t* user, const wchar_t* password) {
        PostClick(dialog, IDC_PODCAST_ADD_URL);
        HWND add = WaitForDialog(player_.ProcessId(), L"Add Podcast");
        ASSERT_NE(add, nullptr);
        SetText(GetDlgItem(add, IDC_ADD_PODCAST_URL), L"  " + Utf8ToWide(url) + L" ");
        SetText(GetDlgItem(add, IDC_ADD_PODCAST_USER), user);
        SetText(GetDlgItem(add, IDC_ADD_PODCAST_PASSWORD), password);
        PostMessageW(add, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        // Back once it has gone: under Wine on an X server without a window
        // manager, hiding a window holds its thread for two seconds.
        for (DWORD waited = 0; waited < kWaitMs && IsWindow(add); waited += 50) Sleep(50);
    }

    WebServer plain_{Scheme::Http};
    WebServer secure_{Scheme::Https};
    PlayerHarness player_;
    std::string episode1_, episode2_;
    std::wstring downloads_;
};

TEST_F(PodcastsEndToEnd, SubscribeBrowsePlayDownloadAndMoveSubscriptions) {
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    HWND subscriptions = GetDlgItem(dialog, IDC_PODCAST_SUBSCRIPTIONS);
    EXPECT_TRUE(ListLines(subscriptions).empty());

    // Search and subscribe.
    SetText(GetDlgItem(dialog, IDC_PODCAST_SEARCH_TEXT), L"local show");
    Click(dialog, IDC_PODCAST_SEARCH);
    EXPECT_TRUE(Heard("1 result")) << player_.SpeechLog();
    EXPECT_EQ(ListLines(GetDlgItem(dialog, IDC_PODCAST_RESULTS)), std::vector<std::wstring>{L"Local Show - Us"});
    ASSERT_EQ(secure_.RequestsTo("/search").size(), 1u);
    EXPECT_EQ(secure_.RequestsTo("/search")[0].query, "term=local+show&media=podcast&limit=25");
    Click(dialog, IDC_PODCAST_SUBSCRIBE);
    EXPECT_TRUE(Heard("Subscribed"));
    Click(dialog, IDC_PODCAST_SUBSCRIBE);
    EXPECT_TRUE(Heard("Already subscribed or failed"));

    // Credentials: refused over http, kept for the https feed.
    AddFeed(dialog, plain_.Url("/members.xml"), L"listener", L"s3cret-pass");
    EXPECT_TRUE(Heard("User name and password are sent only over https")) << player_.SpeechLog();
    EXPECT_TRUE(plain_.RequestsTo("/members.xml").empty());
    AddFeed(dialog, secure_.Url("/members.xml"), L"listener", L"s3cret-pass");
    EXPECT_TRUE(Heard("Podcast added")) << player_.SpeechLog();
    EXPECT_EQ(ListLines(subscriptions), (std::vector<std::wstring>{L"Local Show", L"Members Only"}));

    // Browse: the episodes with their dates and descriptions.
    OpenSubscription(dialog, 0);
    EXPECT_TRUE(Heard("3 episodes")) << player_.SpeechLog();
    EXPECT_EQ(ListLines(GetDlgItem(dialog, IDC_PODCAST_EPISODES)),
              (std::vector<std::wstring>{L"Ep One (10 Jun 2025) - First & best", L"Ep Two", L"Ep Gone"}));
    wchar_t description[256] = {};
    for (int i = 0; i < 50 && !description[0]; ++i, Sleep(100))
        Send(GetDlgItem(dialog, IDC_PODCAST_DESCRIPTION), WM_GETTEXT, 256, reinterpret_cast<LPARAM>(description));
    EXPECT_STREQ(description, L"First & best\r\n\r\n");

    // Play the second episode from the local server.
    HWND episodes = GetDlgItem(dialog, IDC_PODCAST_EPISODES);
    Send(episodes, LB_SETCARETINDEX, 1, FALSE);
    Send(dialog, WM_COMMAND, MAKEWPARAM(IDC_PODCAST_EPISODES, LBN_DBLCLK), reinterpret_cast<LPARAM>(episodes));
    EXPECT_TRUE(Heard("Playing"));
    for (int i = 0; i < 100 && plain_.RequestsTo("/ep2.wav").empty(); ++i) Sleep(100);
    EXPECT_FALSE(plain_.RequestsTo("/ep2.wav").empty());

    // Download all: two arrive whole, the missing one leaves nothing.
    Click(dialog, IDC_PODCAST_DOWNLOAD_ALL);
    EXPECT_TRUE(Heard("Downloading 3 episodes")) << player_.SpeechLog();
    EXPECT_TRUE(Heard("2 complete, 1 failed")) << player_.SpeechLog();
    EXPECT_EQ(ReadFileBytes(downloads_ + L"\\Ep One.wav"), episode1_);
    EXPECT_EQ(ReadFileBytes(downloads_ + L"\\Ep Two.wav"), episode2_);
    EXPECT_EQ(GetFileAttributesW((downloads_ + L"\\Ep Gone.wav").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((downloads_ + L"\\Ep Gone.wav.part").c_str()), INVALID_FILE_ATTRIBUTES);
    Click(dialog, IDC_PODCAST_DOWNLOAD_ALL);
    EXPECT_TRUE(Heard("Downloading 1 episode, 2 skipped")) << player_.SpeechLog();

    // Control+Down on the first subscription moves it below the second.
    Send(subscriptions, LB_SETCURSEL, 0, 0);
    testing_support::TypeCtrlKey(dialog, subscriptions, VK_DOWN);
    EXPECT_TRUE(Heard("Local Show moved below Members Only")) << player_.SpeechLog();
    EXPECT_EQ(ListLines(subscriptions), (std::vector<std::wstring>{L"Members Only", L"Local Show"}));
}

// An episode whose chapters document is slow to come plays at once; the
// dialog closes meanwhile and the episode plays on.
TEST_F(PodcastsEndToEnd, AnEpisodePlaysAtOnceWhileItsChaptersLoad) {
    std::shared_ptr<void> held(CreateEventW(nullptr, TRUE, FALSE, nullptr), [](void* e) {
        SetEvent(e);
        CloseHandle(e);
    });
    plain_.Route("/chaptered.xml",
                 web_test::Text(200,
                                "<rss><channel><title>Chaptered</title><item><title>Ep C</title>"
                                "<podcast:chapters url=\"" + plain_.Url("/chapters.json") +
                                    "\" type=\"application/json+chapters\"/><enclosure url=\"" + plain_.Url("/ep1.wav") +
                                    "\" type=\"audio/wav\"/></item></channel></rss>",
                                "application/rss+xml"));
    plain_.Route("/chapters.json", [held](const web_test::Request&) {
        WaitForSingleObject(held.get(), 60000);
        return web_test::Json(R"({"version":"1.2.0","chapters":[{"startTime":0,"title":"A"},{"startTime":0.5,"title":"B"}]})");
    });
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    AddFeed(dialog, plain_.Url("/chaptered.xml"), L"", L"");
    ASSERT_TRUE(Heard("Podcast added")) << player_.SpeechLog();
    OpenSubscription(dialog, 0);
    ASSERT_TRUE(Heard("1 episode")) << player_.SpeechLog();
    HWND episodes = GetDlgItem(dialog, IDC_PODCAST_EPISODES);
    Send(episodes, LB_SETSEL, TRUE, 0);
    Send(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(episodes), TRUE);
    Send(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // Heard and fetched while the chapters are still held. Both requests
    // come from workers of their own, in no set order.
    EXPECT_TRUE(Heard("Playing")) << player_.SpeechLog();
    for (int i = 0; i < 100 && (plain_.RequestsTo("/ep1.wav").empty() || plain_.RequestsTo("/chapters.json").empty());
         ++i)
        Sleep(100);
    EXPECT_FALSE(plain_.RequestsTo("/ep1.wav").empty());
    EXPECT_FALSE(plain_.RequestsTo("/chapters.json").empty());
    PostClick(dialog, IDCANCEL);
    for (int i = 0; i < 50 && IsWindow(dialog); ++i) Sleep(100);
    EXPECT_FALSE(IsWindow(dialog));
    SetEvent(held.get());
    EXPECT_TRUE(player_.Ping());
}

TEST_F(PodcastsEndToEnd, OpmlAndCredentialsLastAcrossARestart) {
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    AddFeed(dialog, secure_.Url("/members.xml"), L"listener", L"s3cret-pass");
    ASSERT_TRUE(Heard("Podcast added")) << player_.SpeechLog();
    AddFeed(dialog, plain_.Url("/show.xml"), L"", L"");
    for (int i = 0; i < 100 && ListLines(GetDlgItem(dialog, IDC_PODCAST_SUBSCRIPTIONS)).size() < 2; ++i) Sleep(100);
    ASSERT_EQ(ListLines(GetDlgItem(dialog, IDC_PODCAST_SUBSCRIPTIONS)).size(), 2u);

    // Export.
    const std::wstring exported = player_.File(L"mine.opml");
    PostClick(dialog, IDC_PODCAST_EXPORT);
    HWND save = WaitForDialog(player_.ProcessId(), L"Export OPML");
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(ChooseFile(save, exported));
    EXPECT_TRUE(Heard("Exported 2 subscriptions")) << player_.SpeechLog();
    const std::string written = ReadFileBytes(exported);
    EXPECT_NE(written.find("<outline type=\"rss\" text=\"Members Only\" xmlUrl=\"" + secure_.Url("/members.xml") + "\"/>"),
              std::string::npos)
        << written;
    EXPECT_EQ(written.find("s3cret"), std::string::npos);
    EXPECT_EQ(written.find("listener"), std::string::npos);

    // Import: one known feed, one new one without a title.
    const std::wstring imported = player_.File(L"theirs.opml");
    ASSERT_TRUE(testing_support::WriteFileBytes(
        imported, "<opml><body><outline text=\"Local Show\" xmlUrl=\"" + plain_.Url("/show.xml") +
                      "\"/><outline xmlUrl=\"" + plain_.Url("/other.xml") + "\"/></body></opml>"));
    PostClick(dialog, IDC_PODCAST_IMPORT);
    HWND open = WaitForDialog(player_.ProcessId(), L"Import OPML");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(ChooseFile(open, imported));
    EXPECT_TRUE(Heard("Imported 1 feed, 1 skipped")) << player_.SpeechLog();
    // The untitled one's title fills in when its feed has answered.
    HWND subscriptions = GetDlgItem(dialog, IDC_PODCAST_SUBSCRIPTIONS);
    for (int i = 0; i < 200 && ListLines(subscriptions).size() == 3 && ListLines(subscriptions)[2] != L"Other Cast"; ++i)
        Sleep(100);
    EXPECT_EQ(ListLines(subscriptions), (std::vector<std::wstring>{L"Local Show", L"Members Only", L"Other Cast"}));

    // Restart: the three subscriptions are there and the members' feed
    // loads with its stored credentials, which the database keeps protected.
    player_.Close();
    ASSERT_EQ(player_.WaitForExit(), 0);
    for (const wchar_t* file : {L"Quavelle.db", L"Quavelle.db-wal"}) {
        const std::string bytes = ReadFileBytes(player_.File(file));
        EXPECT_EQ(bytes.find("s3cret-pass"), std::string::npos) << WideToUtf8(file);
    }
    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    const std::vector<std::wstring> names = ListLines(GetDlgItem(dialog, IDC_PODCAST_SUBSCRIPTIONS));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Local Show", L"Members Only", L"Other Cast"}));
    secure_.ClearRequests();
    OpenSubscription(dialog, 1);
    EXPECT_TRUE(Heard("1 episode")) << player_.SpeechLog();
    ASSERT_EQ(secure_.RequestsTo("/members.xml").size(), 1u);
    EXPECT_EQ(secure_.RequestsTo("/members.xml")[0].Header("authorization"), "Basic bGlzdGVuZXI6czNjcmV0LXBhc3M=");
}

// The subscriptions' names as the database file holds them, as UTF-8.
std::vector<std::string> StoredSubscriptionNames(const std::wstring& database) {
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(WideToUtf8(database).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM podcast_subscriptions ORDER BY name", -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return names;
}

// Feeds in Shift_JIS and Big5, declared as XML allows (blanks around "=", a
// line before the declaration), keep their names in the list and in the
// database file, and their episodes' titles.
TEST_F(PodcastsEndToEnd, FeedsInLegacyEncodingsKeepTheirNames) {
    const std::string enclosure = "<enclosure url=\"" + plain_.Url("/ep1.wav") + "\" type=\"audio/wav\"/>";
    const struct Feed {
        const char* path;
        std::string bytes;
        std::wstring name, episode;
    } feeds[] = {
        {"/sjis.xml",
         "\r\n<?xml version=\"1.0\" encoding = \"Shift_JIS\"?>\r\n<rss version=\"2.0\"><channel><title>"
         "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x7c\x83\x62\x83\x68\x83\x4c\x83\x83\x83\x58\x83\x67</title><item><title>"
         "\x91\xe6\x31\x89\xf1\x20\x83\x5c\x83\x74\x83\x67\x82\xcc\x95\x5c\x8e\xa6</title>" +
             enclosure + "</item></channel></rss>",
         L"\u65E5\u672C\u8A9E\u306E\u30DD\u30C3\u30C9\u30AD\u30E3\u30B9\u30C8",
         L"\u7B2C1\u56DE \u30BD\u30D5\u30C8\u306E\u8868\u793A"},
        {"/big5.xml",
         "<?xml version='1.0' encoding='big5'?><rss version=\"2.0\"><channel><title>\xa4\xa4\xa4\xe5\xbc\xbd\xab\xc8"
         "</title><item><title>\xb3\x5c\xa5\x5c\xbb\x5c\xaa\xba\xb8\x60\xa5\xd8</title>" +
             enclosure + "</item></channel></rss>",
         L"\u4E2D\u6587\u64AD\u5BA2", L"\u8A31\u529F\u84CB\u7684\u7BC0\u76EE"},
    };
    for (const Feed& feed : feeds) plain_.Route(feed.path, web_test::Text(200, feed.bytes, "application/rss+xml"));
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    for (const Feed& feed : feeds) AddFeed(dialog, plain_.Url(feed.path), L"", L"");
    HWND subscriptions = GetDlgItem(dialog, IDC_PODCAST_SUBSCRIPTIONS);
    ASSERT_TRUE(testing_support::PollFor([&] { return ListLines(subscriptions).size() == 2; }, kWaitMs))
        << player_.SpeechLog();
    for (const Feed& feed : feeds) {
        const std::vector<std::wstring> names = ListLines(subscriptions);
        const auto row = std::find(names.begin(), names.end(), feed.name);
        ASSERT_NE(row, names.end()) << WideToUtf8(feed.name);
        OpenSubscription(dialog, static_cast<int>(row - names.begin()));
        const std::vector<std::wstring> episode{feed.episode};
        EXPECT_TRUE(testing_support::PollFor(
            [&] { return ListLines(GetDlgItem(dialog, IDC_PODCAST_EPISODES)) == episode; }, kWaitMs))
            << WideToUtf8(feed.episode);
    }

    player_.Close();
    ASSERT_EQ(player_.WaitForExit(), 0);
    std::vector<std::string> expected{WideToUtf8(feeds[0].name), WideToUtf8(feeds[1].name)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(StoredSubscriptionNames(player_.File(L"Quavelle.db")), expected);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A key as the keyboard gives it, to whatever window has the focus.
void PressKey(WORD vk) {
    INPUT keys[2] = {};
    for (int i = 0; i < 2; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = vk;
    }
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
}

HWND ActiveWindowOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndActive : nullptr;
}

// The report of a feed that cannot be fetched belongs to the Podcasts dialog:
// Escape on it returns the focus there (the main window stays disabled), and
// the next Escape closes the dialog.
TEST_F(PodcastsEndToEnd, AFailedFetchReportReturnsTheFocusToTheDialog) {
    plain_.Route("/missing.xml", web_test::Text(404, "no such feed"));
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    AddFeed(dialog, plain_.Url("/missing.xml"), L"", L"");
    EXPECT_TRUE(Heard("Failed to fetch feed")) << player_.SpeechLog();
    HWND report = WaitForDialog(player_.ProcessId(), L"Podcast Fetch Failed");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(GetWindow(report, GW_OWNER), dialog);
    EXPECT_FALSE(IsWindowEnabled(dialog));
    EXPECT_FALSE(IsWindowEnabled(player_.Window()));

    SetForegroundWindow(report);
    EXPECT_TRUE(testing_support::PollFor([&] { return ActiveWindowOf(dialog) == report; }, 5000));
    PressKey(VK_ESCAPE);
    ASSERT_TRUE(testing_support::PollFor([&] { return !IsWindow(report); }, 5000));
    EXPECT_TRUE(IsWindowEnabled(dialog));
    EXPECT_FALSE(IsWindowEnabled(player_.Window()));
    EXPECT_TRUE(testing_support::PollFor([&] { return ActiveWindowOf(dialog) == dialog; }, 5000));
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(testing_support::PollFor([&] { return !IsWindow(dialog); }, 5000)) << "Escape reached the dialog";
    EXPECT_TRUE(testing_support::PollFor([&] { return IsWindowEnabled(player_.Window()) != FALSE; }, 5000));
}

// F5 in the subscriptions list and in the episodes list fetches the feed
// again, as the dialog's hint says.
TEST_F(PodcastsEndToEnd, F5RefreshesFromEitherList) {
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    AddFeed(dialog, plain_.Url("/show.xml"), L"", L"");
    ASSERT_TRUE(Heard("Podcast added")) << player_.SpeechLog();
    OpenSubscription(dialog, 0);
    ASSERT_TRUE(Heard("3 episodes")) << player_.SpeechLog();
    const size_t asked = plain_.RequestsTo("/show.xml").size();
    size_t expected = asked;
    for (int id : {IDC_PODCAST_SUBSCRIPTIONS, IDC_PODCAST_EPISODES}) {
        HWND list = GetDlgItem(dialog, id);
        Send(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
        testing_support::PressListKey(list, VK_F5);
        ++expected;
        EXPECT_TRUE(testing_support::PollFor([&] { return plain_.RequestsTo("/show.xml").size() == expected; }, 10000))
            << "list " << id;
        // The list is filled again before the next key.
        const size_t loads = expected - asked + 1;
        EXPECT_TRUE(testing_support::PollFor([&] { return Count(player_.SpeechLog(), "3 episodes") == loads; }, 10000))
            << player_.SpeechLog();
    }
    EXPECT_EQ(ListLines(GetDlgItem(dialog, IDC_PODCAST_EPISODES)).size(), 3u);
}

// Every request of the dialog runs off its thread: a feed that never comes,
// a feed of 100 000 episodes with an 800 kB description, and an OPML import
// that asks a slow server for a title leave the dialog answering within a
// second at every moment, and say what they did in the order they did it.
TEST_F(PodcastsEndToEnd, SilentServersAndHugeFeedsNeverHoldTheDialog) {
    web_test::Response silent;
    silent.behaviour = web_test::Behaviour::NoAnswer;
    plain_.Route("/silent.xml", silent);
    constexpr int kEpisodes = 100000;
    std::string huge = "<rss><channel><title>Huge</title>";
    huge.reserve(7u << 20);
    for (int i = 0; i < kEpisodes; ++i) {
        huge += "<item><title>E" + std::to_string(i) + "</title>";
        if (i == 0) huge += "<description>" + std::string(800000, 'd') + "</description>";
        huge += "<enclosure url=\"http://h/" + std::to_string(i) + ".mp3\"/></item>";
    }
    huge += "</channel></rss>";
    plain_.Route("/huge.xml", web_test::Text(200, huge, "application/rss+xml"));
    web_test::Response slow = web_test::Text(
        200, "<rss><channel><title>Slow Title</title><item><title>S</title><enclosure url=\"http://h/s.mp3\"/>"
             "</item></channel></rss>");
    slow.behaviour = web_test::Behaviour::SlowBody;
    slow.chunkBytes = 30;
    slow.chunkDelayMs = 700;
    plain_.Route("/slow.xml", slow);

    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    // Answers every 200 ms until `done`; false when it did not once.
    auto answersUntil = [&](const std::function<bool()>& done, DWORD ms) {
        for (DWORD waited = 0; waited < ms && !done(); waited += 200) {
            if (!Answers(dialog)) return false;
            Sleep(200);
        }
        return done();
    };

    // 100 000 episodes: fetched and read on a worker, listed in one go.
    AddFeed(dialog, plain_.Url("/huge.xml"), L"", L"");
    ASSERT_TRUE(Heard("Podcast added", 60000)) << player_.SpeechLog();
    OpenSubscription(dialog, 0);
    HWND episodes = GetDlgItem(dialog, IDC_PODCAST_EPISODES);
    EXPECT_TRUE(answersUntil([&] { return player_.SpeechLog().find("100000 episodes") != std::string::npos; }, 60000))
        << player_.SpeechLog();
    EXPECT_EQ(Send(episodes, LB_GETCOUNT, 0, 0), kEpisodes);
    const std::string log = player_.SpeechLog();
    EXPECT_LT(log.find("Loading episodes"), log.find("100000 episodes")) << log;
    auto line = [&](int index) {
        std::wstring text(1024, L'\0');
        text.resize(static_cast<size_t>(Send(episodes, LB_GETTEXT, static_cast<WPARAM>(index),
                                             reinterpret_cast<LPARAM>(text.data()))));
        return text;
    };
    EXPECT_EQ(line(0), L"E0 - " + std::wstring(147, L'd') + L"...");
    EXPECT_EQ(line(kEpisodes - 1), L"E99999");
    // The 800 kB description shows as much as the field holds, in lines of
    // 1000, and says that it goes on.
    HWND description = GetDlgItem(dialog, IDC_PODCAST_DESCRIPTION);
    EXPECT_TRUE(answersUntil([&] { return Send(description, WM_GETTEXTLENGTH, 0, 0) > 0; }, 10000));
    std::wstring shown(32768, L'\0');
    shown.resize(static_cast<size_t>(Send(description, WM_GETTEXT, shown.size(), reinterpret_cast<LPARAM>(shown.data()))));
    EXPECT_GT(shown.size(), 32000u);
    EXPECT_LE(shown.size(), 32767u);
    EXPECT_EQ(shown.substr(0, 1002), std::wstring(1000, L'd') + L"\r\n");
    EXPECT_EQ(shown.substr(shown.size() - 3), L"...");
    const LRESULT wholeLength = static_cast<LRESULT>(shown.size());
    // Moving through the list and to its end: the caret and the description
    // follow each key while the dialog answers.
    Send(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(episodes), TRUE);
    const struct {
        WPARAM key;
        int caret;
        LRESULT descriptionLength;
    } moves[] = {{VK_DOWN, 1, 0}, {VK_END, kEpisodes - 1, 0}, {VK_HOME, 0, wholeLength}};
    for (const auto& move : moves) {
        PostMessageW(episodes, WM_KEYDOWN, move.key, 0);
        EXPECT_TRUE(answersUntil(
            [&] {
                return Send(episodes, LB_GETCARETINDEX, 0, 0) == move.caret &&
                       Send(description, WM_GETTEXTLENGTH, 0, 0) == move.descriptionLength;
            },
            5000))
            << "caret " << move.caret;
    }

    // An OPML import: every entry is stored at once, and the untitled feeds'
    // titles fill in as they come, from a slow server while the dialog
    // answers, and from a held one after the dialog has closed. An address
    // in capitals counts; outlines that are no http(s) address are neither
    // fetched nor stored.
    std::shared_ptr<void> held(CreateEventW(nullptr, TRUE, FALSE, nullptr), [](void* e) {
        SetEvent(e);
        CloseHandle(e);
    });
    plain_.Route("/held.xml", [held](const web_test::Request&) {
        WaitForSingleObject(held.get(), 60000);
        return web_test::Text(200, "<rss><channel><title>Held Title</title><item><title>H</title>"
                                   "<enclosure url=\"http://h/h.mp3\"/></item></channel></rss>");
    });
    plain_.Route("/upper.xml", web_test::Text(200, "<rss><channel><title>Upper Title</title><item><title>U</title>"
                                                   "<enclosure url=\"http://h/u.mp3\"/></item></channel></rss>"));
    std::string upper = plain_.Url("/upper.xml");
    upper.replace(0, 4, "HTTP");
    const std::wstring opml = player_.File(L"mixed.opml");
    ASSERT_TRUE(testing_support::WriteFileBytes(
        opml, "<opml><body><outline xmlUrl=\"" + plain_.Url("/slow.xml") + "\"/><outline xmlUrl=\"" + upper +
                  "\"/><outline xmlUrl=\"ftp://127.0.0.1/feed.xml\"/><outline text=\"Local\" "
                  "xmlUrl=\"file:///C:/windows/win.ini\"/><outline xmlUrl=\"" + plain_.Url("/held.xml") +
                  "\"/></body></opml>"));
    PostClick(dialog, IDC_PODCAST_IMPORT);
    HWND open = WaitForDialog(player_.ProcessId(), L"Import OPML");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(ChooseFile(open, opml));
    ASSERT_TRUE(Heard("Importing feeds")) << player_.SpeechLog();
    EXPECT_TRUE(answersUntil([&] { return player_.SpeechLog().find("Imported 3 feeds, 2 skipped") != std::string::npos; },
                             30000))
        << player_.SpeechLog();
    HWND subscriptions = GetDlgItem(dialog, IDC_PODCAST_SUBSCRIPTIONS);
    const std::vector<std::wstring> filled = {L"Huge", L"Slow Title", L"Unknown Podcast", L"Upper Title"};
    EXPECT_TRUE(answersUntil([&] { return ListLines(subscriptions) == filled; }, 30000));
    EXPECT_EQ(ListLines(subscriptions), filled);
    PostClick(dialog, IDCANCEL);
    for (int i = 0; i < 50 && IsWindow(dialog); ++i) Sleep(100);
    ASSERT_FALSE(IsWindow(dialog));
    SetEvent(held.get());
    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    subscriptions = GetDlgItem(dialog, IDC_PODCAST_SUBSCRIPTIONS);
    const std::vector<std::wstring> all = {L"Held Title", L"Huge", L"Slow Title", L"Upper Title"};
    for (int i = 0; i < 5 && ListLines(subscriptions) != all; ++i) {
        // The title is stored when it comes: the next opening shows it.
        Sleep(1000);
        PostClick(dialog, IDCANCEL);
        for (int j = 0; j < 50 && IsWindow(dialog); ++j) Sleep(100);
        dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        subscriptions = GetDlgItem(dialog, IDC_PODCAST_SUBSCRIPTIONS);
    }
    EXPECT_EQ(ListLines(subscriptions), all);
    EXPECT_EQ(plain_.RequestsTo("/upper.xml").size(), 1u);

    // A feed that never answers: the dialog goes on answering, and closes.
    AddFeed(dialog, plain_.Url("/silent.xml"), L"", L"");
    const auto saidTwice = [&](const std::string& text) {
        const std::string said = player_.SpeechLog();
        const size_t first = said.find(text);
        return first != std::string::npos && said.find(text, first + 1) != std::string::npos;
    };
    ASSERT_TRUE(answersUntil([&] { return saidTwice("Fetching feed"); }, 5000)) << player_.SpeechLog();
    for (int i = 0; i < 15; ++i, Sleep(200)) ASSERT_TRUE(Answers(dialog)) << "while the feed does not come";
    PostClick(dialog, IDCANCEL);
    for (int i = 0; i < 30 && IsWindow(dialog); ++i) Sleep(100);
    EXPECT_FALSE(IsWindow(dialog)) << "closed within 3 s";
}

// Download All of episodes as servers send them: without a length (ended by
// the connection, or in chunks) they are kept whole; one cut off on its way
// is fetched again from where it stopped, to the same bytes, and so is one
// whose chunks stop at a size that is no number (Wine's WinINet takes that
// for the last chunk; asked for the byte after it, the server has the
// rest); a 206 that nobody asked for and a web page are no episodes, leave
// no file, and are tried again by the next Download All.
TEST_F(PodcastsEndToEnd, EpisodesAreKeptExactlyWhenTheyAreWhole) {
    const std::string hundred(100, 'c'), more(100, 'd');
    std::string episode(90000, '\0');
    for (size_t i = 0; i < episode.size(); ++i) episode[i] = static_cast<char>(i * 7 + (i >> 10));
    web_test::Response closed = web_test::Bytes(hundred, "audio/mpeg");
    closed.contentLength = false;
    web_test::Response chunked = web_test::Bytes(hundred, "audio/mpeg");
    chunked.chunked = true;
    plain_.Route("/closed.mp3", [=](const web_test::Request& r) { return web_test::Ranged(r, closed); });
    plain_.Route("/chunked.mp3", chunked);
    plain_.Route("/cut.mp3", [=](const web_test::Request& r) {
        web_test::Response whole = web_test::Bytes(episode, "audio/mpeg");
        whole.headers.push_back({"ETag", "\"ep-1\""});
        web_test::Response answer = web_test::Ranged(r, whole);
        if (r.Header("range").empty()) {
            answer.behaviour = web_test::Behaviour::CloseMidBody;
            answer.resetAfterBytes = 30000;
        }
        return answer;
    });
    plain_.Route("/badsize.mp3", [=](const web_test::Request& r) {
        if (r.Header("range") == "bytes=100-") {
            web_test::Response rest = web_test::Bytes(more, "audio/mpeg");
            rest.status = 206;
            rest.headers.push_back({"ETag", "\"b\""});
            rest.headers.push_back({"Content-Range", "bytes 100-199/200"});
            return rest;
        }
        web_test::Response cut = web_test::Bytes("64\r\n" + hundred + "\r\nzz\r\n" + more, "audio/mpeg");
        cut.contentLength = false;
        cut.headers.push_back({"ETag", "\"b\""});
        cut.headers.push_back({"Transfer-Encoding", "chunked"});
        return cut;
    });
    web_test::Response partial = web_test::Text(206, "<html>Not here</html>\r\n", "audio/mpeg");
    partial.headers.push_back({"Content-Range", "bytes 0-22/23"});
    plain_.Route("/partial.mp3", partial);
    plain_.Route("/page.mp3", web_test::Text(200, "<html><body>Please sign in</body></html>", "text/html"));
    std::string feed = "<rss><channel><title>As Sent</title>";
    const char* names[] = {"closed", "chunked", "cut", "badsize", "partial", "page"};
    for (const char* name : names)
        feed += std::string("<item><title>") + name + "</title><enclosure url=\"" + plain_.Url("/" + std::string(name) +
                ".mp3") + "\"/></item>";
    plain_.Route("/as-sent.xml", web_test::Text(200, feed + "</channel></rss>"));

    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    AddFeed(dialog, plain_.Url("/as-sent.xml"), L"", L"");
    ASSERT_TRUE(Heard("Podcast added")) << player_.SpeechLog();
    OpenSubscription(dialog, 0);
    ASSERT_TRUE(Heard("6 episodes")) << player_.SpeechLog();
    const auto absent = [&](const wchar_t* name) {
        const std::wstring path = downloads_ + L"\\" + name;
        return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
               GetFileAttributesW((path + L".part").c_str()) == INVALID_FILE_ATTRIBUTES;
    };

    Click(dialog, IDC_PODCAST_DOWNLOAD_ALL);
    EXPECT_TRUE(Heard("Downloading 6 episodes")) << player_.SpeechLog();
    EXPECT_TRUE(Heard("4 complete, 2 failed")) << player_.SpeechLog();
    EXPECT_EQ(ReadFileBytes(downloads_ + L"\\closed.mp3"), hundred);
    EXPECT_EQ(ReadFileBytes(downloads_ + L"\\chunked.mp3"), hundred);
    EXPECT_EQ(ReadFileBytes(downloads_ + L"\\cut.mp3"), episode);
    EXPECT_EQ(ReadFileBytes(downloads_ + L"\\badsize.mp3"), hundred + more);
    EXPECT_TRUE(absent(L"partial.mp3"));
    EXPECT_TRUE(absent(L"page.mp3"));
    const auto cut = plain_.RequestsTo("/cut.mp3");
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].Header("range"), "bytes=30000-");
    EXPECT_EQ(cut[1].Header("if-range"), "\"ep-1\"");
    // The two that are no episodes count as not downloaded.
    Click(dialog, IDC_PODCAST_DOWNLOAD_ALL);
    EXPECT_TRUE(Heard("Downloading 2 episodes, 4 skipped")) << player_.SpeechLog();
    EXPECT_TRUE(Heard("0 complete, 2 failed")) << player_.SpeechLog();
    EXPECT_EQ(plain_.RequestsTo("/partial.mp3").size(), 2u);
}

// The exit cannot always stop a download whose server has gone silent in
// time (its read outlives the closing of the request under Wine): the part
// file goes with the process all the same.
TEST_F(PodcastsEndToEnd, ClosingThePlayerWhileADownloadStallsLeavesNoPartFile) {
    web_test::Response stalled = web_test::Bytes(std::string(200000, 's'), "audio/mpeg");
    stalled.behaviour = web_test::Behaviour::StallMidBody;
    stalled.resetAfterBytes = 50000;
    plain_.Route("/stalled.mp3", stalled);
    plain_.Route("/stalled.xml", web_test::Text(200, "<rss><channel><title>Stalled</title><item><title>Stuck</title>"
                                                     "<enclosure url=\"" + plain_.Url("/stalled.mp3") +
                                                     "\"/></item></channel></rss>"));
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    AddFeed(dialog, plain_.Url("/stalled.xml"), L"", L"");
    ASSERT_TRUE(Heard("Podcast added")) << player_.SpeechLog();
    OpenSubscription(dialog, 0);
    ASSERT_TRUE(Heard("1 episode")) << player_.SpeechLog();
    Click(dialog, IDC_PODCAST_DOWNLOAD);
    ASSERT_TRUE(Heard("Downloading")) << player_.SpeechLog();
    const std::wstring part = downloads_ + L"\\Stuck.mp3.part";
    for (int i = 0; i < 200 && GetFileAttributesW(part.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    ASSERT_NE(GetFileAttributesW(part.c_str()), INVALID_FILE_ATTRIBUTES) << "the download is under way";

    player_.Close();
    EXPECT_EQ(player_.WaitForExit(), 0);
    EXPECT_EQ(GetFileAttributesW(part.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((downloads_ + L"\\Stuck.mp3").c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
