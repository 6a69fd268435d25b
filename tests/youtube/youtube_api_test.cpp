// The Data API search against a TLS test server in the place of the service
// ([Services] YouTubeApi), with the fake yt-dlp as the fallback.
#include "youtube/youtube_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "settings/services.h"
#include "settings/settings.h"
#include "tests/support/test_paths.h"
#include "tests/support/web/web_server.h"
#include "tests/youtube/fake_ytdlp_folder.h"
#include "youtube/youtube_workers.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFileBytes;
using youtube_tests::FakeYtdlpFolder;

// Appended to the base address that PointApiAt writes; the routes below must use the same path to
// be found.
const char kSearchPath[] = "/youtube/v3/search";

// One search result in the shape of the Data API. The texts are pasted in without escaping, so a
// quote or backslash in them would break the JSON.
std::string Item(const std::string& id, const std::string& title, const std::string& channel) {
    return "{\"kind\": \"youtube#searchResult\", \"id\": {\"kind\": \"youtube#video\", \"videoId\": \"" + id +
           "\"}, \"snippet\": {\"title\": \"" + title + "\", \"channelTitle\": \"" + channel + "\"}}";
}

// Each test gets its own TLS server, settings file and fake yt-dlp. The server's request list and
// the fake's call log together show which of the two sources answered a search.
class DataApiSearch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Ready()) << server_.Error();
        ASSERT_TRUE(ytdlp_.Ready());
        // Sixty rows are more than one yt-dlp page of 50, so a second page exists and holds the
        // remaining 10.
        ASSERT_TRUE(ytdlp_.SetScenario("search-rows=60\n"));
        SetYtdlpPath(ytdlp_.Program());
        PointApiAt(server_.BaseUrl());
    }
    void TearDown() override {
        // The program path and the service address are settings of the process, so they must not
        // outlast the test's folders and server.
        SetYtdlpPath(L"");
        PointApiAt("");
    }
    // Switches the service address by way of the settings file, as the program itself does. An
    // empty base loads a file without the entry, which drops the address set before. The file must
    // be written before the settings are loaded.
    void PointApiAt(const std::string& base) {
        IniPath = folder_.file(base.empty() ? L"empty.ini" : L"Quavelle.ini");
        WriteFileBytes(IniPath, base.empty() ? "" : "[Services]\r\nYouTubeApi=" + base + "\r\n");
        LoadServiceSettings();
    }

    TempDir folder_{L"qvapi"};
    web_test::WebServer server_{web_test::Scheme::Https};
    FakeYtdlpFolder ytdlp_;
};

TEST_F(DataApiSearch, PagesFollowTheTokenWithKeyAndTokenEncoded) {
    server_.Route(kSearchPath, [](const web_test::Request& request) {
        // The token's presence is what tells the two pages apart: the first answer names a next
        // page, the second does not.
        if (request.query.find("pageToken=") == std::string::npos)
            return web_test::Json("{\"nextPageToken\": \"CAo+QAA=\", \"items\": [" + Item("a1", "One", "C1") + ", " +
                                  Item("a2", "Two", "C2") + "]}");
        return web_test::Json("{\"items\": [" + Item("a3", "Three", "C3") + "]}");
    });
    std::vector<YouTubeResult> rows;
    std::wstring token;
    int count = 0;
    ASSERT_TRUE(YouTubeSearch(L"caf\u00e9 & more", rows, token, L"", {}, count, L"k&y="));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].title, L"Two");
    EXPECT_EQ(rows[1].channel, L"C2");
    EXPECT_EQ(token, L"CAo+QAA=");
    ASSERT_EQ(server_.RequestsTo(kSearchPath).size(), 1u);
    const web_test::Request first = server_.RequestsTo(kSearchPath)[0];
    // Text is sent as UTF-8 with reserved characters encoded: the accented letter becomes %C3%A9,
    // the space %20 and the ampersand %26. A raw ampersand in the query or the key would start a
    // new parameter.
    EXPECT_EQ(first.query, "part=snippet&type=video&maxResults=25&q=caf%C3%A9%20%26%20more&key=k%26y%3D");
    EXPECT_EQ(first.Header("user-agent"), "Quavelle/1.0");

    // Copied because the call below writes the following page's token into the same variable.
    const std::wstring next = token;
    ASSERT_TRUE(YouTubeSearch(L"caf\u00e9 & more", rows, token, next, {L"a1", L"a2"}, count, L"k&y="));
    // One row, not three: each page replaces the rows of the one before.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].videoId, L"a3");
    EXPECT_EQ(token, L"") << "the last page carries no token";
    const std::string second = server_.RequestsTo(kSearchPath)[1].query;
    // The last 23 characters are the 11 of "&pageToken=" and the 12 of the encoded token. A plus
    // sign sent as it is could be read as a space.
    EXPECT_EQ(second.substr(second.size() - 23), "&pageToken=CAo%2BQAA%3D");
    EXPECT_TRUE(ytdlp_.Calls().empty());
}

TEST_F(DataApiSearch, AFailingApiFallsBackToYtdlpOnAFirstPageOnly) {
    server_.Route(kSearchPath, web_test::Json("{\"error\": {\"code\": 403, \"message\": \"quotaExceeded\"}}", 403));
    std::vector<YouTubeResult> rows;
    std::wstring token;
    int count = 0;
    ASSERT_TRUE(YouTubeSearch(L"q", rows, token, L"", {}, count, L"key"));
    EXPECT_EQ(rows.size(), 50u);
    // This token marks the next page as one for yt-dlp, since no Data API token exists for it.
    EXPECT_EQ(token, L"ytdlp");
    // A Data API page while the API fails: no page, no token.
    EXPECT_FALSE(YouTubeSearch(L"q", rows, token, L"CAo", {}, count, L"key"));
    EXPECT_EQ(token, L"");
    // A yt-dlp page with a key set asks the API first, then yt-dlp.
    std::vector<std::wstring> listed;
    // Builds the ids v0001 to v0050, the 50 rows of the first page, which the search needs to know
    // as already listed.
    for (int i = 1; i <= 50; ++i) listed.push_back(L"v" + std::wstring(i < 10 ? L"000" : L"00") + std::to_wstring(i));
    ASSERT_TRUE(YouTubeSearch(L"q", rows, token, L"ytdlp", listed, count, L"key"));
    EXPECT_EQ(rows.size(), 10u);
    // The count covers two pages of 50, although the second one brought only the last 10 rows.
    EXPECT_EQ(count, 100);
    // One run for each yt-dlp page; the failed Data API page in between started none.
    EXPECT_EQ(ytdlp_.Calls().size(), 2u);
    EXPECT_NE(server_.RequestsTo(kSearchPath).back().query.find("&pageToken=ytdlp"), std::string::npos);
}

TEST_F(DataApiSearch, TheKeyNeverTravelsInTheClearAndNoAnswerRunsForEver) {
    web_test::WebServer plain(web_test::Scheme::Http);
    ASSERT_TRUE(plain.Ready());
    // The plain server holds a valid answer of one row, so a search that did use it would return 1
    // row and not 50.
    plain.Route(kSearchPath, web_test::Json("{\"items\": [" + Item("p1", "Plain", "C") + "]}"));
    PointApiAt(plain.BaseUrl());
    std::vector<YouTubeResult> rows;
    std::wstring token;
    int count = 0;
    ASSERT_TRUE(YouTubeSearch(L"q", rows, token, L"", {}, count, L"secret"));
    EXPECT_TRUE(plain.Requests().empty());
    EXPECT_EQ(rows.size(), 50u);  // through yt-dlp
    // Nor after a redirect.
    PointApiAt(server_.BaseUrl());
    // Starts on https and leads to http, where following it would send the key unencrypted.
    server_.Route(kSearchPath, web_test::Redirect(302, plain.Url(kSearchPath)));
    EXPECT_TRUE(YouTubeSearch(L"q", rows, token, L"", {}, count, L"secret"));
    EXPECT_TRUE(plain.Requests().empty());
    // One that stays on https is followed.
    server_.Route("/moved", web_test::Redirect(301, server_.Url("/here")));
    server_.Route("/here", web_test::Json("{}"));
    EXPECT_EQ(YouTubeHttpGet(server_.BaseUrlWide() + L"/moved"), L"{}");

    // A server that accepts and never answers, one that trickles, one that never ends.
    web_test::Response silent = web_test::Json("{}");
    silent.behaviour = web_test::Behaviour::NoAnswer;
    // More than 20,000 bytes at 10 every 100 ms would take over 200 s. Data keeps coming, so a
    // limit on each single read would not end it; the limit must cover the whole request.
    web_test::Response trickle = web_test::Json("{\"items\": [" + Item("t1", std::string(20000, 't'), "C") + "]}");
    trickle.behaviour = web_test::Behaviour::SlowBody;
    trickle.chunkBytes = 10;
    trickle.chunkDelayMs = 100;
    web_test::Response endless = web_test::Json("{\"items\": [");
    endless.behaviour = web_test::Behaviour::EndlessBody;
    endless.chunkBytes = 64;
    endless.chunkDelayMs = 20;
    // The first pair sets the element type and the other two convert to it.
    for (const auto& [path, response] : {std::pair{"/silent", silent}, {"/trickle", trickle}, {"/endless", endless}}) {
        server_.Route(path, response);
        ULONGLONG start = GetTickCount64();
        EXPECT_EQ(YouTubeHttpGet(server_.BaseUrlWide() + std::wstring(path, path + strlen(path)), 1500), L"") << path;
        // The request has 1.5 s; the other 3 s are slack for a slow machine.
        EXPECT_LT(GetTickCount64() - start, 1500u + 3000u) << path;
    }
}

// Last of all: it shuts YouTube's workers down for the rest of the process.
TEST_F(DataApiSearch, ARequestInFlightEndsWithTheShutdown) {
    web_test::Response silent = web_test::Json("{}");
    silent.behaviour = web_test::Behaviour::NoAnswer;
    server_.Route("/silent", silent);
    // The thread's function must be a lambda without captures to be passed to CreateThread, so the
    // address has to be reachable without one.
    static std::wstring address;
    address = server_.BaseUrlWide() + L"/silent";
    HANDLE request = CreateThread(
        nullptr, 0, [](void*) -> DWORD { return YouTubeHttpGet(address).empty() ? 0 : 1; }, nullptr, 0, nullptr);
    ASSERT_NE(request, nullptr);
    // Waits up to about 10 s for the server to see the request. A shutdown before that would test
    // a request that never started.
    for (int i = 0; i < 1000 && server_.RequestsTo("/silent").empty(); ++i) Sleep(10);
    ASSERT_FALSE(server_.RequestsTo("/silent").empty());
    StopYouTubeWorkers(3000);
    // Its own limit is 30 s: it ends with the shutdown, far sooner.
    EXPECT_EQ(WaitForSingleObject(request, 10000), WAIT_OBJECT_0);
    CloseHandle(request);
    EXPECT_EQ(YouTubeHttpGet(server_.BaseUrlWide() + L"/silent"), L"");  // and none starts after it
}

}  // namespace
