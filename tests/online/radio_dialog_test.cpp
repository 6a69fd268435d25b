// The Internet Radio dialog in the running player: the real Quavelle.exe with
// its [Services] pointed at scripted servers on 127.0.0.1, driven through
// window messages and the keyboard, heard through the fake screen reader;
// the favorites checked in the database file it leaves behind.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "resources/command_ids.h"
#include "resources/radio_ids.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"
#include "tests/support/web/web_server.h"

namespace {

using namespace testing_support;
using web_test::Request;
using web_test::Response;
using web_test::Scheme;
using web_test::WebServer;

std::wstring Wide(const std::string& s) { return Utf8ToWide(s); }

// Every service of the radio on its own server, with stations whose streams
// are short WAV files on a fourth.
class RadioServices {
public:
    RadioServices() : directory(Scheme::Https), tunein(Scheme::Http), iheart(Scheme::Https), streams(Scheme::Http) {
        const std::string wav = testing_support::MonoSineWav(40.0, 8000, 8000, 0.2);
        for (const char* name : {"jazz", "listed", "rock-a", "rock-b", "z100", "echo", "new", "alpha", "bravo", "charlie"})
            streams.Route(std::string("/") + name + ".wav", web_test::Bytes(wav, "audio/wav"));
        streams.Route("/list.pls", web_test::Text(200, "[playlist]\nFile1=" + Stream("listed") + "\n", "audio/x-scpls"));
        streams.Route("/rock.pls", web_test::Text(200,
            "[playlist]\nFile1=" + Stream("rock-a") + "\nTitle1=Rock A\nFile2=" + Stream("rock-b") + "\nTitle2=Rock B\n",
            "audio/x-scpls"));

        directory.Route("/json/countries", web_test::Json(R"([{"name":"Germany"},{"name":"France"}])"));
        directory.Route("/json/stations/search", [this](const Request& r) {
            auto station = [&](const char* name, const char* file, const char* country, int bitrate) {
                return std::string(R"({"name":")") + name + R"(","url":"http://x/raw","url_resolved":")" +
                       (std::string(file).find(".pls") != std::string::npos ? streams.Url(std::string("/") + file)
                                                                            : Stream(file)) +
                       R"(","country":")" + country + R"(","bitrate":)" + std::to_string(bitrate) + "}";
            };
            if (r.query.find("name=held") != std::string::npos) {
                WaitForSingleObject(held.get(), 60000);
                return web_test::Json("[" + station("Jazz One", "jazz", "France", 128) + "," +
                                      station("Jazz List", "list.pls", "", 0) + "]");
            }
            if (r.query.find("name=silent") != std::string::npos) {
                Response silent = web_test::Json("[]");
                silent.behaviour = web_test::Behaviour::NoAnswer;
                return silent;
            }
            if (r.query.find("name=jazz") != std::string::npos)
                return web_test::Json("[" + station("Jazz One", "jazz", "France", 128) + "," +
                                      station("Jazz List", "list.pls", "", 0) + "]");
            if (r.query.find("name=echo") != std::string::npos) return web_test::Json("[" + station("Echo", "echo", "", 0) + "]");
            if (r.query.find("name=new") != std::string::npos) return web_test::Json("[" + station("New", "new", "", 0) + "]");
            if (r.query.find("country=Germany") != std::string::npos)
                return web_test::Json("[" + station("German One", "alpha", "Germany", 0) + "]");
            return web_test::Json("[]");
        });
        tunein.Route("/Search.ashx", web_test::Text(200,
            R"(<opml><body><outline type="audio" text="Rock &amp;amp; Radio" subtext="Loud" URL=")" +
            streams.Url("/rock.pls") + R"(" bitrate="64"/></body></opml>)", "text/xml"));
        iheart.Route("/api/v2/content/liveStations", web_test::Json(
            R"({"hits":[{"id":101,"name":"Z100","callLetters":"WHTZ","city":"New York","state":"NY"}]})"));
        iheart.Route("/api/v2/content/liveStations/101", web_test::Json(
            R"({"id":101,"streams":{"shoutcast_stream":")" + Stream("z100") + R"("}})"));
    }
    bool Ready() const { return directory.Ready() && tunein.Ready() && iheart.Ready() && streams.Ready(); }
    std::string Stream(const std::string& name) const { return streams.Url("/" + name + ".wav"); }
    std::string Ini() const {
        return "[Playback]\r\nCheckForUpdates=0\r\nRememberState=1\r\nMinimizeToTray=0\r\n"
               "[Speech]\r\nTrackChange=1\r\n"
               "[Services]\r\nRadioBrowser=" + directory.BaseUrl() + "\r\nTuneIn=" + tunein.BaseUrl() +
               "\r\nIheart=" + iheart.BaseUrl() + "\r\nReleases=https://127.0.0.1:9\r\nYtdlpReleases=https://127.0.0.1:9\r\n";
    }
    // Whether the player has fetched the stream (with the audio engine's own identity).
    bool Fetched(const std::string& name) const {
        for (const Request& r : streams.RequestsTo("/" + name + ".wav"))
            if (r.Header("user-agent").find("Mozilla/5.0") == 0) return true;
        return false;
    }

    WebServer directory, tunein, iheart, streams;
    // Holds the answer to a search for "held" until set.
    std::shared_ptr<void> held{CreateEventW(nullptr, TRUE, FALSE, nullptr), [](void* e) {
                                   SetEvent(e);
                                   CloseHandle(e);
                               }};
};

// The player with helpers for the radio dialog.
class RadioPlayer {
public:
    explicit RadioPlayer(const RadioServices& services) : services_(services) {}
    bool Start(const std::vector<std::wstring>& args = {}) {
        return player.Ready() && player.WriteIni(services_.Ini()) && player.Start(args) && player.WaitForWindow();
    }
    // The speech log goes on across the restart: what it held is heard.
    bool Restart() {
        speech.HearAll();
        return player.Start() && player.WaitForWindow();
    }
    void Quit() {
        player.Close();
        EXPECT_EQ(player.WaitForExit(), 0);
    }

    HWND Find(const wchar_t* cls, const wchar_t* title, DWORD ms = 20000) const {
        return player.FindWindowOfClass(cls, title, nullptr, ms);
    }
    HWND OpenDialog() {
        player.PostCommand(CMD_RADIO);
        dialog = Find(L"#32770", L"Internet Radio");
        return dialog;
    }
    HWND Control(int id) const { return GetDlgItem(dialog, id); }
    static LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendWait(window, message, wParam, lParam);
    }
    // Whether the window answers a message within a second.
    static bool Answers(HWND window) {
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result) != 0;
    }
    static void Key(HWND window, UINT vk) { PostKey(window, vk); }
    void CtrlKey(HWND control, WORD vk) { TypeCtrlKey(dialog, control, vk); }
    void Command(int id, WORD code = BN_CLICKED) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(Control(id)));
    }
    void SetText(int id, const std::wstring& text) {
        Send(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    void ChooseSource(int index) {
        Send(Control(IDC_RADIO_SOURCE), CB_SETCURSEL, static_cast<WPARAM>(index));
        Send(dialog, WM_COMMAND, MAKEWPARAM(IDC_RADIO_SOURCE, CBN_SELCHANGE),
             reinterpret_cast<LPARAM>(Control(IDC_RADIO_SOURCE)));
    }
    // Moves to the other tab the keyboard way: focus on the tabs, then an arrow.
    void ShowTab(int tab) {
        HWND tabs = Control(IDC_RADIO_TABS);
        Send(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), TRUE);
        Key(tabs, tab == 1 ? VK_RIGHT : VK_LEFT);
        PollFor([&] { return Send(tabs, TCM_GETCURSEL) == tab; }, 5000);
        Answers(dialog);
    }
    bool Visible(int id) const { return IsWindowVisible(Control(id)) != 0; }
    int Rows(int list) const { return ListRows(Control(list)); }
    int Selection(int list) const { return static_cast<int>(Send(Control(list), LB_GETCURSEL)); }
    void Select(int list, int row) { Send(Control(list), LB_SETCURSEL, static_cast<WPARAM>(row)); }
    std::vector<std::wstring> RowTexts(int list) const { return ListRowTexts(Control(list)); }
    std::wstring Text(HWND window) const { return WindowText(window); }

    bool WaitToHear(const std::string& text, DWORD ms = 20000) { return speech.WaitToHear(text, ms); }
    std::string SpokenLately(DWORD ms = 1500) { return speech.SpokenLately(ms); }

    HWND PopupMenu(DWORD ms = 10000) const { return Find(L"#32768", nullptr, ms); }

    PlayerHarness player;
    SpeechListener speech{player};
    HWND dialog = nullptr;

private:
    const RadioServices& services_;
};

// The file name of a common file dialog ("Open", "Save As") typed and taken.
bool ChooseFile(RadioPlayer& radio, const wchar_t* title, const std::wstring& path) {
    HWND box = radio.Find(L"#32770", title);
    return ChooseFileIn(box, path) && PollFor([&] { return !IsWindow(box); }, 10000);
}

// The favorites as the database holds them, in the order the dialog lists them.
std::vector<std::pair<std::wstring, std::wstring>> StoredFavorites(const std::wstring& database) {
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(WideToUtf8(database).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, url FROM radio_favorites ORDER BY sort_order, name COLLATE NOCASE", -1, &s, nullptr);
    while (s && sqlite3_step(s) == SQLITE_ROW)
        rows.emplace_back(Wide(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))),
                          Wide(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

TEST(RadioDialog, SearchesEachDirectoryAndPlaysCopiesAndStoresWhatItFinds) {
    RadioServices services;
    ASSERT_TRUE(services.Ready());
    RadioPlayer radio(services);
    ASSERT_TRUE(radio.Start());
    ASSERT_NE(radio.OpenDialog(), nullptr);

    // The favorites page first; the countries arrive in the background.
    EXPECT_TRUE(radio.Visible(IDC_RADIO_FAVORITES));
    EXPECT_FALSE(radio.Visible(IDC_RADIO_QUERY));
    // Both hint lines are not switched with the page; the search page's
    // labels, which lie over the favorites list, are.
    const int unswitched[] = {IDC_RADIO_FAVORITES_HINT, IDC_RADIO_SEARCH_HINT};
    const int searchLabels[] = {IDC_RADIO_SOURCE_LABEL, IDC_RADIO_QUERY_LABEL, IDC_RADIO_STATIONS_LABEL};
    for (int id : unswitched) EXPECT_TRUE(radio.Visible(id)) << id;
    for (int id : searchLabels) EXPECT_FALSE(radio.Visible(id)) << id;
    HWND country = radio.Control(IDC_RADIO_COUNTRY);
    ASSERT_TRUE(PollFor([&] { return RadioPlayer::Send(country, CB_GETCOUNT) == 3; }));
    radio.ShowTab(1);
    EXPECT_TRUE(radio.Visible(IDC_RADIO_QUERY));
    EXPECT_TRUE(radio.Visible(IDC_RADIO_COUNTRY));
    EXPECT_FALSE(radio.Visible(IDC_RADIO_FAVORITES));
    for (int id : unswitched) EXPECT_TRUE(radio.Visible(id)) << id;
    for (int id : searchLabels) EXPECT_TRUE(radio.Visible(id)) << id;
    EXPECT_EQ(radio.Text(country), L"(Any)");

    // Nothing to search for; then a country alone.
    radio.Command(IDC_RADIO_SEARCH);
    EXPECT_TRUE(radio.WaitToHear("Enter a search term"));
    radio.Send(country, CB_SETCURSEL, 1);
    radio.Command(IDC_RADIO_SEARCH);
    EXPECT_TRUE(radio.WaitToHear("Found 1 station"));
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_RESULTS), (std::vector<std::wstring>{L"German One (Germany)"}));
    radio.Send(country, CB_SETCURSEL, 0);

    // A name: Enter in the search field.
    radio.SetText(IDC_RADIO_QUERY, L"jazz");
    RadioPlayer::Key(radio.Control(IDC_RADIO_QUERY), VK_RETURN);
    EXPECT_TRUE(radio.WaitToHear("Searching"));
    EXPECT_TRUE(radio.WaitToHear("Found 2 stations"));
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_RESULTS), (std::vector<std::wstring>{L"Jazz One (France) [128k]", L"Jazz List"}));
    EXPECT_EQ(radio.Selection(IDC_RADIO_RESULTS), 0);
    const auto searches = services.directory.RequestsTo("/json/stations/search");
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(searches[0].query, "limit=100&hidebroken=true&country=Germany&order=clickcount&reverse=true");
    EXPECT_EQ(searches[1].query, "limit=100&hidebroken=true&name=jazz");
    EXPECT_EQ(searches[1].Header("user-agent"), "Quavelle/1.0");

    // Enter plays the station from the stream server.
    RadioPlayer::Key(radio.Control(IDC_RADIO_RESULTS), VK_RETURN);
    EXPECT_TRUE(PollFor([&] { return services.Fetched("jazz"); }));
    EXPECT_TRUE(radio.WaitToHear("jazz.wav"));

    // Ctrl+C on a direct address that is a playlist copies what it leads to.
    radio.Select(IDC_RADIO_RESULTS, 1);
    radio.CtrlKey(radio.Control(IDC_RADIO_RESULTS), 'C');
    EXPECT_TRUE(radio.WaitToHear("URL copied"));
    EXPECT_EQ(ClipboardText(), Wide(services.Stream("listed")));

    // Add to Favorites stores the resolved address under the result's name.
    radio.Command(IDC_RADIO_ADD_RESULT);
    EXPECT_TRUE(radio.WaitToHear("Added to favorites"));
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_FAVORITES), (std::vector<std::wstring>{L"Jazz List"}));

    // TuneIn: no country field; a station with two streams offers a choice.
    radio.ChooseSource(1);
    EXPECT_FALSE(radio.Visible(IDC_RADIO_COUNTRY));
    radio.SetText(IDC_RADIO_QUERY, L"");
    radio.Command(IDC_RADIO_SEARCH);
    EXPECT_TRUE(radio.WaitToHear("Enter a search term"));
    radio.SetText(IDC_RADIO_QUERY, L"rock");
    radio.Command(IDC_RADIO_SEARCH);
    EXPECT_TRUE(radio.WaitToHear("Found 1 station"));
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_RESULTS), (std::vector<std::wstring>{L"Rock & Radio (Loud) [64k]"}));
    EXPECT_EQ(services.tunein.Requests().at(0).target, "/Search.ashx?query=rock");

    // Dismissing the choice plays nothing and says nothing ...
    RadioPlayer::Key(radio.Control(IDC_RADIO_RESULTS), VK_RETURN);
    HWND menu = radio.PopupMenu();
    ASSERT_NE(menu, nullptr);
    RadioPlayer::Key(menu, VK_ESCAPE);
    EXPECT_TRUE(PollFor([&] { return radio.PopupMenu(0) == nullptr; }, 5000));
    EXPECT_EQ(radio.SpokenLately(), "");
    EXPECT_FALSE(services.Fetched("rock-a") || services.Fetched("rock-b"));
    // ... while a dismissed copy says it got no address ...
    radio.CtrlKey(radio.Control(IDC_RADIO_RESULTS), 'C');
    menu = radio.PopupMenu();
    ASSERT_NE(menu, nullptr);
    RadioPlayer::Key(menu, VK_ESCAPE);
    EXPECT_TRUE(radio.WaitToHear("Could not get stream URL"));
    // ... and the second choice plays the second stream.
    RadioPlayer::Key(radio.Control(IDC_RADIO_RESULTS), VK_RETURN);
    menu = radio.PopupMenu();
    ASSERT_NE(menu, nullptr);
    RadioPlayer::Key(menu, VK_DOWN);
    RadioPlayer::Key(menu, VK_DOWN);
    RadioPlayer::Key(menu, VK_RETURN);
    EXPECT_TRUE(PollFor([&] { return services.Fetched("rock-b"); }));
    EXPECT_FALSE(services.Fetched("rock-a"));

    // iHeart: the station's one stream is stored without a menu.
    radio.ChooseSource(2);
    radio.SetText(IDC_RADIO_QUERY, L"z100");
    radio.Command(IDC_RADIO_SEARCH);
    EXPECT_TRUE(radio.WaitToHear("Found 1 station"));
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_RESULTS), (std::vector<std::wstring>{L"WHTZ - Z100 (New York, NY)"}));
    radio.Command(IDC_RADIO_ADD_RESULT);
    EXPECT_TRUE(radio.WaitToHear("Added to favorites"));
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_FAVORITES), (std::vector<std::wstring>{L"Jazz List", L"WHTZ - Z100"}));
    EXPECT_EQ(services.iheart.RequestsTo("/api/v2/content/liveStations/101").size(), 1u);

    // A newer search takes the place of one still waiting: its answer is
    // heard and shown, the older one's never.
    radio.ChooseSource(0);
    radio.SetText(IDC_RADIO_QUERY, L"held");
    radio.Command(IDC_RADIO_SEARCH);
    EXPECT_TRUE(radio.WaitToHear("Searching"));
    ASSERT_TRUE(PollFor([&] {
        for (const Request& r : services.directory.RequestsTo("/json/stations/search"))
            if (r.query.find("name=held") != std::string::npos) return true;
        return false;
    }));
    radio.SetText(IDC_RADIO_QUERY, L"echo");
    radio.Command(IDC_RADIO_SEARCH);
    EXPECT_TRUE(radio.WaitToHear("Found 1 station"));
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_RESULTS), (std::vector<std::wstring>{L"Echo"}));
    SetEvent(services.held.get());
    Sleep(2000);
    EXPECT_EQ(radio.SpokenLately().find("Found 2 stations"), std::string::npos);
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_RESULTS), (std::vector<std::wstring>{L"Echo"}));
    services.directory.ClearRequests();

    // A directory that never answers: the dialog keeps answering, and the
    // failure comes within the time-out.
    radio.SetText(IDC_RADIO_QUERY, L"silent");
    radio.Command(IDC_RADIO_SEARCH);
    EXPECT_TRUE(radio.WaitToHear("Searching"));
    const ULONGLONG searched = GetTickCount64();
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(RadioPlayer::Answers(radio.dialog));
        EXPECT_TRUE(radio.player.Ping());
        Sleep(300);
    }
    EXPECT_TRUE(radio.WaitToHear("No stations found", 30000));
    EXPECT_LT(GetTickCount64() - searched, 25000u);
    EXPECT_EQ(services.directory.RequestsTo("/json/stations/search").size(), 1u);
    EXPECT_EQ(radio.Rows(IDC_RADIO_RESULTS), 0);

    // Escape in the results list closes the dialog; the player goes on playing.
    RadioPlayer::Key(radio.Control(IDC_RADIO_RESULTS), VK_ESCAPE);
    EXPECT_TRUE(PollFor([&] { return !IsWindow(radio.dialog); }, 5000));
    Sleep(1500);
    radio.Quit();
    EXPECT_EQ(radio.player.IniValue(L"State", L"LastFile"), Wide(services.Stream("rock-b")));
    EXPECT_GT(_wtof(radio.player.IniValue(L"State", L"LastPosition", L"0").c_str()), 0.5);
}

TEST(RadioDialog, FavoritesAreImportedOrderedEditedExportedAndKeptAcrossARestart) {
    RadioServices services;
    ASSERT_TRUE(services.Ready());
    RadioPlayer radio(services);
    ASSERT_TRUE(radio.Start());
    using Rows = std::vector<std::wstring>;

    // Ctrl+D with nothing playing, then with a local file.
    radio.player.PostCommand(CMD_ADD_TO_FAVORITES);
    EXPECT_TRUE(radio.WaitToHear("No stream playing"));
    const std::wstring local = radio.player.File(L"local.wav");
    ASSERT_TRUE(testing_support::WriteFileBytes(local, testing_support::MonoSineWav(20.0, 8000, 8000, 0.2)));
    radio.player.SendCopyDataPath(1, local);
    EXPECT_TRUE(radio.WaitToHear("local.wav"));
    radio.player.PostCommand(CMD_ADD_TO_FAVORITES);
    EXPECT_TRUE(radio.WaitToHear("Not a stream"));

    // Import: a PLS file, one entry in capitals, one that is not a stream.
    std::string echoUpper = services.Stream("ECHO");
    for (size_t i = 0; i < 4; ++i) echoUpper[i] = static_cast<char>(toupper(echoUpper[i]));
    const std::string pls = "[playlist]\r\nFile1=" + services.Stream("charlie") + "\r\nTitle1=Charlie\r\nFile2=" +
                            services.Stream("alpha") + "\r\nTitle2=Alpha\r\nFile4=" + services.Stream("bravo") +
                            "\r\nTitle4=Bravo\r\nFile5=\\\\host\\share\\x.mp3\r\nFile7=" + echoUpper +
                            "\r\nTitle7=Echo\r\n";
    const std::wstring plsPath = radio.player.File(L"stations.pls");
    ASSERT_TRUE(testing_support::WriteFileBytes(plsPath, pls));
    ASSERT_NE(radio.OpenDialog(), nullptr);
    EXPECT_EQ(radio.Rows(IDC_RADIO_FAVORITES), 0);
    radio.Command(IDC_RADIO_IMPORT);
    ASSERT_TRUE(ChooseFile(radio, L"Open", plsPath));
    EXPECT_TRUE(radio.WaitToHear("Imported 4 stations"));
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_FAVORITES), (Rows{L"Alpha", L"Bravo", L"Charlie", L"Echo"}));

    // Add: a name is required; the address field starts empty (a local file
    // plays); it takes an address as long as the station editor does, 4095
    // characters, and a longer one is refused, not cut.
    radio.Command(IDC_RADIO_ADD);
    HWND add = radio.Find(L"#32770", L"Add Radio Station");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(radio.Text(GetDlgItem(add, IDC_STATION_URL)), L"");
    const std::wstring longAddress = (Wide(services.Stream("delta")) + L"?" + std::wstring(5000, L'q')).substr(0, 4095);
    const std::wstring typedAddress = longAddress + L"qqqq";
    RadioPlayer::Send(GetDlgItem(add, IDC_STATION_URL), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typedAddress.c_str()));
    PostMessageW(add, WM_COMMAND, IDOK, 0);
    HWND warning = radio.Find(L"#32770", L"Add Station");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(PlayerHarness::MessageBoxText(warning), L"Please enter a station name.");
    PlayerHarness::PressOk(warning);
    ASSERT_TRUE(PollFor([&] { return !IsWindow(warning); }, 5000));
    RadioPlayer::Send(GetDlgItem(add, IDC_STATION_NAME), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Delta"));
    PostMessageW(add, WM_COMMAND, IDOK, 0);
    warning = radio.Find(L"#32770", L"Add Station");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(PlayerHarness::MessageBoxText(warning), L"The stream URL is too long.");
    PlayerHarness::PressOk(warning);
    ASSERT_TRUE(PollFor([&] { return !IsWindow(warning); }, 5000));
    RadioPlayer::Send(GetDlgItem(add, IDC_STATION_URL), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(longAddress.c_str()));
    PostMessageW(add, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(radio.WaitToHear("Station added"));
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_FAVORITES), (Rows{L"Alpha", L"Bravo", L"Charlie", L"Delta", L"Echo"}));

    // Reordering with Ctrl+Up and Ctrl+Down; nothing happens at the ends.
    HWND favorites = radio.Control(IDC_RADIO_FAVORITES);
    radio.Select(IDC_RADIO_FAVORITES, 0);
    radio.CtrlKey(favorites, VK_UP);
    EXPECT_EQ(radio.SpokenLately(), "");
    radio.CtrlKey(favorites, VK_DOWN);
    EXPECT_TRUE(radio.WaitToHear("Alpha moved below Bravo"));
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_FAVORITES), (Rows{L"Bravo", L"Alpha", L"Charlie", L"Delta", L"Echo"}));
    EXPECT_EQ(radio.Selection(IDC_RADIO_FAVORITES), 1);
    radio.CtrlKey(favorites, VK_UP);
    EXPECT_TRUE(radio.WaitToHear("Alpha moved to top"));
    radio.Select(IDC_RADIO_FAVORITES, 4);
    radio.CtrlKey(favorites, VK_DOWN);
    EXPECT_EQ(radio.SpokenLately(), "");
    radio.CtrlKey(favorites, VK_UP);
    EXPECT_TRUE(radio.WaitToHear("Echo moved below Charlie"));
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_FAVORITES), (Rows{L"Alpha", L"Bravo", L"Charlie", L"Echo", L"Delta"}));

    // An order that cannot be saved (the database is locked by another
    // program past the player's busy wait) changes nothing, and says so.
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(WideToUtf8(radio.player.File(L"Quavelle.db")).c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
        radio.Select(IDC_RADIO_FAVORITES, 0);
        radio.CtrlKey(favorites, VK_DOWN);
        Sleep(7000);
        sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(radio.SpokenLately(), "speak:The change could not be saved: the database cannot be written.\n");
        EXPECT_EQ(radio.RowTexts(IDC_RADIO_FAVORITES), (Rows{L"Alpha", L"Bravo", L"Charlie", L"Echo", L"Delta"}));
        EXPECT_EQ(radio.Selection(IDC_RADIO_FAVORITES), 0);
    }

    // F2 edits: the name is trimmed; a name of blanks changes nothing.
    auto edit = [&](int row, const std::wstring& name) {
        radio.Select(IDC_RADIO_FAVORITES, row);
        RadioPlayer::Key(favorites, VK_F2);
        HWND editor = radio.Find(L"#32770", L"Edit Station");
        if (!editor) return std::wstring(L"(no editor)");
        const std::wstring shown = radio.Text(GetDlgItem(editor, IDC_STATION_NAME));
        RadioPlayer::Send(GetDlgItem(editor, IDC_STATION_NAME), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
        PostMessageW(editor, WM_COMMAND, IDOK, 0);
        PollFor([&] { return !IsWindow(editor); }, 5000);
        return shown;
    };
    EXPECT_EQ(edit(2, L"  Charlie Two\t"), L"Charlie");
    EXPECT_TRUE(radio.WaitToHear("Station updated"));
    EXPECT_EQ(radio.Selection(IDC_RADIO_FAVORITES), 2);
    EXPECT_EQ(edit(2, L" \t "), L"Charlie Two");
    EXPECT_EQ(radio.SpokenLately(), "");
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_FAVORITES), (Rows{L"Alpha", L"Bravo", L"Charlie Two", L"Echo", L"Delta"}));

    // Ctrl+C copies a favorite's address; the long one as the field took it.
    radio.Select(IDC_RADIO_FAVORITES, 4);
    radio.CtrlKey(favorites, 'C');
    EXPECT_TRUE(radio.WaitToHear("URL copied"));
    EXPECT_EQ(ClipboardText(), longAddress);

    // Enter plays a favorite; a search result whose address differs from a
    // favorite's only in case counts as that favorite for Ctrl+D.
    radio.Select(IDC_RADIO_FAVORITES, 1);
    RadioPlayer::Key(favorites, VK_RETURN);
    EXPECT_TRUE(PollFor([&] { return services.Fetched("bravo"); }));
    radio.ShowTab(1);
    radio.SetText(IDC_RADIO_QUERY, L"echo");
    radio.Command(IDC_RADIO_SEARCH);
    EXPECT_TRUE(radio.WaitToHear("Found 1 station"));
    RadioPlayer::Key(radio.Control(IDC_RADIO_RESULTS), VK_RETURN);
    EXPECT_TRUE(PollFor([&] { return services.Fetched("echo"); }));
    radio.Command(IDCANCEL);
    ASSERT_TRUE(PollFor([&] { return !IsWindow(radio.dialog); }, 5000));
    radio.player.PostCommand(CMD_ADD_TO_FAVORITES);
    EXPECT_TRUE(radio.WaitToHear("Stream already in favorites"));

    // Ctrl+D on a stream that is no favorite yet: the station dialog comes
    // with its address.
    ASSERT_NE(radio.OpenDialog(), nullptr);
    radio.ShowTab(1);
    radio.SetText(IDC_RADIO_QUERY, L"new");
    radio.Command(IDC_RADIO_SEARCH);
    EXPECT_TRUE(radio.WaitToHear("Found 1 station"));
    RadioPlayer::Key(radio.Control(IDC_RADIO_RESULTS), VK_RETURN);
    EXPECT_TRUE(PollFor([&] { return services.Fetched("new"); }));
    radio.Command(IDCANCEL);
    ASSERT_TRUE(PollFor([&] { return !IsWindow(radio.dialog); }, 5000));
    radio.player.PostCommand(CMD_ADD_TO_FAVORITES);
    add = radio.Find(L"#32770", L"Add Radio Station");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(GetWindow(add, GW_OWNER), radio.player.Window());
    EXPECT_EQ(radio.Text(GetDlgItem(add, IDC_STATION_URL)), Wide(services.Stream("new")));
    RadioPlayer::Send(GetDlgItem(add, IDC_STATION_NAME), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"New One"));
    PostMessageW(add, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(radio.WaitToHear("Station added"));

    // A custom order puts the new station last. Delete selects the new last.
    ASSERT_NE(radio.OpenDialog(), nullptr);
    const Rows withNew{L"Alpha", L"Bravo", L"Charlie Two", L"Echo", L"Delta", L"New One"};
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_FAVORITES), withNew);
    favorites = radio.Control(IDC_RADIO_FAVORITES);
    radio.Select(IDC_RADIO_FAVORITES, 5);
    RadioPlayer::Key(favorites, VK_DELETE);
    EXPECT_TRUE(radio.WaitToHear("Station removed"));
    EXPECT_EQ(radio.Selection(IDC_RADIO_FAVORITES), 4);
    const Rows shown = radio.RowTexts(IDC_RADIO_FAVORITES);
    EXPECT_EQ(shown, Rows(withNew.begin(), withNew.end() - 1));

    // Export, and the file imports as the same stations.
    const std::wstring exported = radio.player.File(L"exported.m3u");
    radio.Command(IDC_RADIO_EXPORT);
    ASSERT_TRUE(ChooseFile(radio, L"Save As", exported));
    EXPECT_TRUE(radio.WaitToHear("Exported 5 stations"));
    const std::string file = testing_support::ReadFileBytes(exported);
    EXPECT_EQ(file.substr(0, 12), "\xEF\xBB\xBF#EXTM3U\r\n");
    EXPECT_NE(file.find("#EXTINF:-1,Charlie Two\r\n" + services.Stream("charlie") + "\r\n"), std::string::npos) << file;
    radio.Command(IDCANCEL);
    ASSERT_TRUE(PollFor([&] { return !IsWindow(radio.dialog); }, 5000));
    radio.Quit();

    // The database holds what the dialog showed, and shows it again.
    const auto stored = StoredFavorites(radio.player.File(L"Quavelle.db"));
    Rows storedNames;
    for (const auto& row : stored) storedNames.push_back(row.first);
    EXPECT_EQ(storedNames, shown);
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[3].second, Wide(echoUpper));
    EXPECT_EQ(stored[4].second, longAddress);
    ASSERT_TRUE(radio.Restart());
    ASSERT_NE(radio.OpenDialog(), nullptr);
    EXPECT_EQ(radio.RowTexts(IDC_RADIO_FAVORITES), shown);
    EXPECT_EQ(radio.Selection(IDC_RADIO_FAVORITES), 0);

    // Deleting the only favorite leaves no selection; nothing to export then.
    favorites = radio.Control(IDC_RADIO_FAVORITES);
    for (int left = 5; left > 0; --left) {
        radio.Select(IDC_RADIO_FAVORITES, 0);
        RadioPlayer::Key(favorites, VK_DELETE);
        ASSERT_TRUE(radio.WaitToHear("Station removed"));
        EXPECT_EQ(radio.Rows(IDC_RADIO_FAVORITES), left - 1);
    }
    EXPECT_EQ(radio.Selection(IDC_RADIO_FAVORITES), -1);
    radio.Command(IDC_RADIO_EXPORT);
    EXPECT_TRUE(radio.WaitToHear("No favorites to export"));
    radio.Command(IDCANCEL);
    radio.Quit();
    EXPECT_TRUE(StoredFavorites(radio.player.File(L"Quavelle.db")).empty());
}

// Holds the country list's answer until the test lets it go, so that "while
// the load runs" is so however slow the machine is. The route keeps the
// event: a request that comes only after a failed check has ended the block
// is answered at once.
class HeldAnswer {
public:
    HeldAnswer() : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr), CloseHandle) {}
    ~HeldAnswer() { Release(); }
    web_test::WebServer::Handler Handler(Response answer) {
        return [release = release_, answer](const web_test::Request&) {
            WaitForSingleObject(release.get(), 60000);
            return answer;
        };
    }
    void Release() { SetEvent(release_.get()); }

private:
    std::shared_ptr<void> release_;
};

TEST(RadioDialog, CountriesLoadOnceInTheBackgroundEvenPastTheDialogAndTheProgram) {
    RadioServices services;
    ASSERT_TRUE(services.Ready());
    auto countries = [&](RadioPlayer& radio) {
        return RadioPlayer::Send(radio.Control(IDC_RADIO_COUNTRY), CB_GETCOUNT);
    };
    {
        // A dialog opened again while the load runs starts no second one and
        // hears nothing of it; one opened after it shows the names.
        HeldAnswer held;
        services.directory.Route("/json/countries",
                                 held.Handler(web_test::Json(R"([{"name":"Germany"},{"name":"France"},{"name":"Italy"}])")));
        RadioPlayer radio(services);
        ASSERT_TRUE(radio.Start());
        ASSERT_NE(radio.OpenDialog(), nullptr);
        ASSERT_TRUE(PollFor([&] { return services.directory.RequestsTo("/json/countries").size() == 1; }));
        radio.Command(IDCANCEL);
        ASSERT_TRUE(PollFor([&] { return !IsWindow(radio.dialog); }, 5000));
        ASSERT_NE(radio.OpenDialog(), nullptr);
        held.Release();
        Sleep(2000);
        EXPECT_EQ(countries(radio), 1);
        radio.Command(IDCANCEL);
        ASSERT_TRUE(PollFor([&] { return !IsWindow(radio.dialog); }, 5000));
        // The load ends in its own time: a dialog opened before that shows
        // only "all countries", and so does the next one opened meanwhile.
        EXPECT_TRUE(PollFor([&] {
            if (!radio.OpenDialog()) return false;
            const bool names = countries(radio) == 4;
            radio.Command(IDCANCEL);
            PollFor([&] { return !IsWindow(radio.dialog); }, 5000);
            return names;
        }));
        radio.Quit();
        EXPECT_EQ(services.directory.RequestsTo("/json/countries").size(), 1u);
    }
    {
        // The program ends while the load is still running.
        HeldAnswer held;
        services.directory.Route("/json/countries", held.Handler(web_test::Json(R"([{"name":"Germany"}])")));
        services.directory.ClearRequests();
        RadioPlayer radio(services);
        ASSERT_TRUE(radio.Start());
        ASSERT_NE(radio.OpenDialog(), nullptr);
        ASSERT_TRUE(PollFor([&] { return services.directory.RequestsTo("/json/countries").size() == 1; }));
        radio.Command(IDCANCEL);
        ASSERT_TRUE(PollFor([&] { return !IsWindow(radio.dialog); }, 5000));
        radio.player.Close();
        EXPECT_EQ(radio.player.WaitForExit(10000), 0);
    }
}

}  // namespace
