// The three directory searches and the country list against real servers on
// 127.0.0.1: the paths, query keys and headers each sends (seen by the
// server), the records it brings back, and failing servers.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/program/messages.h"
#include "online/country_list.h"
#include "online/station_search.h"
#include "tests/support/web/web_server.h"

using web_test::Behaviour;
using web_test::Request;
using web_test::Response;
using web_test::Scheme;
using web_test::WebServer;

namespace {

// Runs the searches against local servers with prepared answers, then checks both ends: the
// requests a server recorded and the records the search returned. Each test routes its answers
// first and passes the server's base address to the search in place of the real service. The
// recorded requests are cleared between cases wherever they are counted. The country test differs
// in that its load runs in the background and reports through a window message, so it has to pump
// messages, and it leaves the list loaded for the rest of the process.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::vector<std::wstring> Names(const std::vector<StationSearchResult>& results) {
    std::vector<std::wstring> names;
    for (const StationSearchResult& r : results) names.push_back(r.name);
    return names;
}

// Not used for iHeart, whose requests carry two Accept headers and are checked in full instead.
void ExpectPlayerHeaders(const Request& request) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.Header("user-agent"), "Quavelle/1.0");
    EXPECT_EQ(request.Header("accept"), "*/*");
}

TEST(DirectorySearch, NameAndCountryQueriesAndTheStationsOfTheReply) {
    WebServer server(Scheme::Https);
    ASSERT_TRUE(server.Ready()) << server.Error();
    server.Route("/json/stations/search", web_test::Json(
        R"([{"name":"Caf\u00e9 Jazz","url":"http://s/raw","url_resolved":"http://s/live","country":"France","bitrate":128},)"
        R"({"name":"Plain","url":"https://s/plain","bitrate":0},{"name":"Broken"}])"));
    const std::wstring base = Wide(server.BaseUrl());

    // A blank query or country adds no key. The order by clicks is asked for only when a country
    // stands alone; a name, with or without a country, goes without it. Values are sent as UTF-8
    // with blanks as "+", so the o with circumflex becomes %C3%B4.
    struct Case {
        const wchar_t* query;
        const wchar_t* country;
        const char* sent;  // the query string the server sees
    } cases[] = {
        {L"jazz & blues", L"", "limit=100&hidebroken=true&name=jazz+%26+blues"},
        {L"", L"C\u00f4te d'Ivoire", "limit=100&hidebroken=true&country=C%C3%B4te+d%27Ivoire&order=clickcount&reverse=true"},
        {L"jazz", L"France", "limit=100&hidebroken=true&name=jazz&country=France"},
        {L"", L"", "limit=100&hidebroken=true"},
    };
    for (const Case& c : cases) {
        server.ClearRequests();
        std::vector<StationSearchResult> results(3);  // cleared by the search
        EXPECT_TRUE(SearchRadioBrowser(base, c.query, c.country, results)) << c.sent;
        EXPECT_EQ(Names(results), (std::vector<std::wstring>{L"Caf\\u00e9 Jazz", L"Plain"}));
        // Also guards the indexing of the first request below.
        ASSERT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ(server.Requests()[0].query, c.sent);
        ExpectPlayerHeaders(server.Requests()[0]);
    }
    std::vector<StationSearchResult> results;
    SearchRadioBrowser(base, L"x", L"", results);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].url, L"http://s/live");
    EXPECT_EQ(results[0].info, L"France");
    EXPECT_EQ(results[0].bitrate, 128);
    EXPECT_EQ(results[1].url, L"https://s/plain");
}

TEST(TuneInAndIheartSearch, RequestsAndRecordsOfEachService) {
    // One service is served over plain HTTP and the other over HTTPS, so both kinds of connection
    // are used.
    WebServer tunein(Scheme::Http), iheart(Scheme::Https);
    ASSERT_TRUE(tunein.Ready()) << tunein.Error();
    ASSERT_TRUE(iheart.Ready()) << iheart.Error();
    tunein.Route("/Search.ashx", web_test::Text(200,
        R"(<opml><body><outline type="audio" text="Rock &amp;amp; Roll" URL="http://t/Tune.ashx?id=s1&amp;f=pls" bitrate="64"/>)"
        R"(<outline type="link" text="More" URL="http://t/more"/></body></opml>)", "text/xml"));
    std::vector<StationSearchResult> results;
    EXPECT_TRUE(SearchTuneIn(Wide(tunein.BaseUrl()), L"rock roll", results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].name, L"Rock & Roll");
    EXPECT_EQ(results[0].url, L"http://t/Tune.ashx?id=s1&f=pls");
    EXPECT_EQ(results[0].kind, PlaylistUrl);
    ASSERT_EQ(tunein.Requests().size(), 1u);
    EXPECT_EQ(tunein.Requests()[0].target, "/Search.ashx?query=rock+roll");
    ExpectPlayerHeaders(tunein.Requests()[0]);

    // The live-station search first; the general search only when that
    // reply has no hits, and its reply then counts alone.
    const std::string hits = R"({"hits":[{"id":101,"name":"Z100","callLetters":"WHTZ","city":"New York","state":"NY"}]})";
    const std::string all = R"({"results":{"stations":{"results":[{"id":"202","name":"Two"}]}}})";
    // The last field tells whether the second search was made. A failed first answer leads to it
    // just as an answer without hits does. In the last case the first reply lists a station but
    // has no hits, so that station must not come back when the second reply turns out empty.
    struct Case {
        const char* name;
        Response live, searchAll;
        std::vector<std::wstring> found;
        size_t requests;
    } cases[] = {
        {"hits at once", web_test::Json(hits), web_test::Json(all), {L"WHTZ - Z100"}, 1},
        {"no hits", web_test::Json(R"({"total":0})"), web_test::Json(all), {L"Two"}, 2},
        {"failed first", web_test::Text(500, ""), web_test::Json(all), {L"Two"}, 2},
        {"empty second", web_test::Json(R"({"stations":[{"id":"1","name":"Ignored"}]})"), web_test::Text(200, ""), {}, 2},
    };
    for (const Case& c : cases) {
        iheart.ClearRequests();
        // Both paths are routed for each case, even when one request is expected; otherwise a
        // needless second search could not be told from an unanswered one.
        iheart.Route("/api/v2/content/liveStations", c.live);
        iheart.Route("/api/v3/search/all", c.searchAll);
        std::vector<StationSearchResult> found;
        // The return value has to agree with the list: true exactly when something was found.
        EXPECT_EQ(SearchIheart(Wide(iheart.BaseUrl()), L"z 100", found), !c.found.empty()) << c.name;
        EXPECT_EQ(Names(found), c.found) << c.name;
        const auto requests = iheart.Requests();
        ASSERT_EQ(requests.size(), c.requests) << c.name;
        EXPECT_EQ(requests[0].target, "/api/v2/content/liveStations?countryCode=US&limit=20&q=z+100");
        if (c.requests == 2) EXPECT_EQ(requests[1].target, "/api/v3/search/all?keywords=z+100&startIndex=0&maxRows=20");
        for (const Request& r : requests) {
            // All Accept headers are gathered because two are expected, the general one before the
            // JSON one.
            web_test::Headers accepts;
            for (const auto& h : r.headers)
                if (h.first == "accept") accepts.push_back(h);
            EXPECT_EQ(accepts, (web_test::Headers{{"accept", "*/*"}, {"accept", "application/json"}})) << c.name;
            EXPECT_EQ(r.Header("user-agent"), "Quavelle/1.0");
        }
    }
}

TEST(StationSearch, FailingServersGiveNothingFound) {
    WebServer server(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    const std::string stations = R"([{"name":"A","url":"http://s/a"},{"name":"B","url":"http://s/b"}])";
    Response reset = web_test::Json(stations);
    reset.behaviour = Behaviour::ResetMidBody;
    reset.resetAfterBytes = 30;  // the first station has arrived whole
    Response closes = web_test::Json(stations);
    closes.behaviour = Behaviour::CloseWithoutAnswer;
    // This body has no end, so the case finishes only if each search limits what it reads or how
    // long it waits.
    Response endless = web_test::Json("");  // filler of the chunk size
    endless.behaviour = Behaviour::EndlessBody;
    endless.chunkBytes = 65536;
    endless.chunkDelayMs = 0;
    // Both stations arrive whole, 65 bytes against a declared 500. The search must still treat the
    // reply as failed and not return what it could read.
    Response cut = web_test::Json(stations);
    cut.headers = {{"Content-Length", "500"}};  // the connection ends before that
    const struct {
        const char* name;
        Response response;
    } cases[] = {
        {"reset mid-body", reset},
        {"closed without an answer", closes},
        {"endless body", endless},
        {"shorter than declared", cut},
        {"404 page", web_test::Text(404, "<html><h1>Not Found</h1></html>", "text/html")},
        {"malformed json", web_test::Json(R"([{"name":"A","url":"http://s/a")")},
        {"html", web_test::Text(200, "<html>maintenance</html>", "text/html")},
        {"empty array", web_test::Json("[]")},
    };
    for (const auto& c : cases) {
        // The same answer stands behind every path, so one base address serves all three searches
        // and iHeart's second search fails like its first.
        for (const char* path : {"/json/stations/search", "/Search.ashx", "/api/v2/content/liveStations",
                                 "/api/v3/search/all"})
            server.Route(path, c.response);
        const std::wstring base = Wide(server.BaseUrl());
        // Starts with two stale records, so an empty list afterwards shows that a failed search
        // clears what it was given.
        std::vector<StationSearchResult> results(2);
        EXPECT_FALSE(SearchRadioBrowser(base, L"a", L"", results)) << c.name;
        EXPECT_TRUE(results.empty()) << c.name;
        EXPECT_FALSE(SearchTuneIn(base, L"a", results)) << c.name;
        EXPECT_FALSE(SearchIheart(base, L"a", results)) << c.name;
        EXPECT_TRUE(results.empty()) << c.name;
    }
    std::vector<StationSearchResult> results;
    // Nothing is expected to listen on this port, which covers a connection that cannot be made at
    // all.
    EXPECT_FALSE(SearchRadioBrowser(L"http://127.0.0.1:9", L"a", L"", results));
}

// A message-only window that notes MSG_COUNTRIES_LOADED.
int CountryMessages = 0;
// Windows runs this on the thread that created the window, here the test's own while it pumps
// messages, so a plain counter is enough.
LRESULT CALLBACK CountryWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MSG_COUNTRIES_LOADED) ++CountryMessages;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Takes the count by reference because it changes inside DispatchMessageW, during the loop.
// Without the pumping a posted message would stay in the queue and the wait would run to its end.
// The final comparison still accepts a message handled in the last pass before the deadline.
bool PumpUntil(const int& count, int wanted, DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (count < wanted && GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
    return count >= wanted;
}

TEST(CountryList, LoadedOnceInTheBackgroundAndAnnouncedToTheWindow) {
    WebServer server(Scheme::Https);
    ASSERT_TRUE(server.Ready()) << server.Error();
    Response slow = web_test::Json(R"([{"name":"Germany","stationcount":9},{"name":""},{"name":"France"}])");
    // The 67-byte reply goes out in four chunks 100 ms apart, which keeps the load running while
    // the second start and the not-loaded check below are made.
    slow.behaviour = Behaviour::SlowBody;
    slow.chunkBytes = 20;
    slow.chunkDelayMs = 100;
    server.Route("/json/countries", slow);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = CountryWindowProc;
    wc.lpszClassName = L"CountryListTestWindow";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    const std::wstring base = Wide(server.BaseUrl());
    // True means that this call began the load; the two later calls must be refused, first because
    // one is running and then because the list is there.
    ASSERT_TRUE(StartCountryLoad(window, base));
    EXPECT_FALSE(StartCountryLoad(window, base));  // already loading
    EXPECT_FALSE(CountriesLoaded());
    ASSERT_TRUE(PumpUntil(CountryMessages, 1, 20000));
    ASSERT_TRUE(CountriesLoaded());
    // Read only after the message has come and the list is reported as loaded, since the load
    // fills it in the background. The country with an empty name is left out.
    EXPECT_EQ(RadioCountries().names, (std::vector<std::wstring>{L"Germany", L"France"}));
    EXPECT_FALSE(StartCountryLoad(window, base));  // loaded: never again in this run
    // A single request shows that the refused calls sent nothing.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].query, "hidebroken=true&order=stationcount&reverse=true");
    EXPECT_EQ(server.Requests()[0].Header("user-agent"), "Quavelle/1.0");
    DestroyWindow(window);
}

}  // namespace
