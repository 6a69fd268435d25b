// The search back end: typed addresses, the Data API request and reply, and
// yt-dlp paging against the fake yt-dlp.
#include "youtube/youtube_search.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <random>

#include "settings/settings.h"
#include "tests/youtube/fake_ytdlp_folder.h"
#include "youtube/data_api_reply.h"
#include "youtube/youtube_url.h"

namespace {

using youtube_tests::FakeYtdlpFolder;

TEST(YouTubeUrl, TypedAddressesGiveTheirIds) {
    struct Case {
        const wchar_t* text;
        bool found;
        const wchar_t* id;
        bool playlist, channel;
    };
    // When an address has both v= and list=, the list wins: the second row gives PLxyz as a
    // playlist, not abc. The rows also fix where an id ends: at &, #, ?, / or a space. A handle
    // loses its @ but still counts as a channel. An empty v= is no match.
    const Case cases[] = {
        {L"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42", true, L"dQw4w9WgXcQ", false, false},
        {L"https://www.youtube.com/watch?v=abc&list=PLxyz#frag", true, L"PLxyz", true, false},
        {L"https://youtube.com/playlist?list=PL1 trailing", true, L"PL1", true, false},
        {L"https://youtu.be/shortId?si=x", true, L"shortId", false, false},
        {L"https://www.youtube.com/channel/UC123/videos", true, L"UC123", false, true},
        {L"https://www.youtube.com/@someone?x", true, L"someone", false, true},
        {L"https://www.youtube.com/watch?v=", false, L"", false, false},
        {L"plain words", false, L"", false, false},
    };
    for (const Case& c : cases) {
        // The outputs start with the wrong values on purpose. A parser that returned false without
        // touching them would leave "old" and two true flags behind, so the no-match rows also
        // prove that everything is reset.
        std::wstring id = L"old";
        bool playlist = true, channel = true;
        EXPECT_EQ(ParseYouTubeUrl(c.text, id, playlist, channel), c.found) << c.text;
        EXPECT_EQ(id, c.id) << c.text;
        EXPECT_EQ(playlist, c.playlist) << c.text;
        EXPECT_EQ(channel, c.channel) << c.text;
    }
    EXPECT_TRUE(MentionsYouTube(L"see youtu.be/x"));
    EXPECT_FALSE(MentionsYouTube(L"YOUTUBE.COM/watch?v=x"));  // plain, case-sensitive
}

TEST(DataApi, RequestValuesAreEncoded) {
    // Encoding works on UTF-8 bytes, so the single character U+00E9 becomes the two escapes
    // %C3%A9. A space becomes %20, not a plus sign.
    EXPECT_EQ(UrlEncode(L"Az09-._~ caf\u00e9/&"), L"Az09-._~%20caf%C3%A9%2F%26");
    // An unescaped & in the key would begin a new parameter. An empty page token leaves pageToken
    // out altogether.
    EXPECT_EQ(DataApiSearchPath(L"lo fi", L"k&ey=1", L""),
              L"/youtube/v3/search?part=snippet&type=video&maxResults=25&q=lo%20fi&key=k%26ey%3D1");
    // The token needs encoding too, since a bare + in a query is commonly read as a space.
    EXPECT_EQ(DataApiSearchPath(L"q", L"key", L"CAo+QAA="),
              L"/youtube/v3/search?part=snippet&type=video&maxResults=25&q=q&key=key&pageToken=CAo%2BQAA%3D");
}

// Builds one search item as JSON. Strings go in unescaped, so a caller wanting quotes in a title
// must pass them already escaped for JSON. The padding puts that many spaces between the id object
// and the snippet, which sets the distance the reader has to look across.
std::wstring Item(const std::wstring& id, const std::wstring& title, const std::wstring& channel,
                  size_t padding = 0) {
    return L"{\"kind\": \"youtube#searchResult\", \"id\": {\"kind\": \"youtube#video\", \"videoId\": \"" + id +
           L"\"}," + std::wstring(padding, L' ') + L" \"snippet\": {\"publishedAt\": \"2020\", \"title\": \"" + title +
           L"\", \"description\": \"d\", \"channelTitle\": \"" + channel + L"\"}}";
}

TEST(DataApi, RepliesAreReadItemByItem) {
    std::vector<YouTubeResult> rows;
    std::wstring token = L"before";
    std::wstring body = L"{\"kind\": \"youtube#searchListResponse\", \"nextPageToken\": \"CBkQAA\", \"items\": [" +
                        Item(L"id1", L"One", L"C1") + L"," + Item(L"id2", L"Two \\\"quoted\\\"", L"C2") + L"," +
                        Item(L"id3", L"Three", L"") + L"]}";
    ASSERT_TRUE(ReadDataApiReply(body, rows, token));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(token, L"CBkQAA");
    EXPECT_EQ(rows[1].title, L"Two \"quoted\"");
    EXPECT_EQ(rows[1].channel, L"C2");
    EXPECT_EQ(rows[2].channel, L"");
    // The reply carries no duration, so the field stays empty.
    EXPECT_EQ(rows[0].duration, L"");

    // A snippet too far from its id gives no title; the last page has no token.
    rows.clear();
    body = L"{\"items\": [" + Item(L"far", L"Far", L"C", 1100) + L"," + Item(L"near", L"Near", L"C") + L"]}";
    ASSERT_TRUE(ReadDataApiReply(body, rows, token));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].videoId, L"near");
    // The token still held CBkQAA from the first reply, so this shows that a page without
    // nextPageToken clears it.
    EXPECT_EQ(token, L"");

    // Error documents, truncated bodies, nothing at all.
    const std::wstring failures[] = {
        L"{\"error\": {\"code\": 403, \"message\": \"The request cannot be completed because you have exceeded your "
        L"quota.\"}}",
        L"{\"items\": []}", L"{\"items\": [{\"id\": {\"videoId\": \"x\"", L"{\"items\": [{\"id\": {\"videoId\"",
        L"<html>502 Bad Gateway</html>"};
    for (const std::wstring& failure : failures) {
        rows.clear();
        EXPECT_FALSE(ReadDataApiReply(failure, rows, token)) << failure;
        EXPECT_TRUE(rows.empty());
    }
    // An empty body is different from a last page: it leaves the caller's token as it was.
    token = L"kept";
    EXPECT_FALSE(ReadDataApiReply(L"", rows, token));
    EXPECT_EQ(token, L"kept");
}

// Every item looks for its snippet only near its id: a reply as large as
// the request allows, full of ids without snippets, is read in one pass (it
// used to search the rest of the body once per id, for many minutes). The
// bound is far above one pass even on a loaded machine.
TEST(DataApi, AHugeReplyOfBareIdsIsReadInOnePass) {
    std::wstring body = L"{\"items\": [";
    while (body.size() < kYouTubeHttpMaxBodyBytes) body += L"{\"videoId\": \"x\"},";
    body += L"]}";
    std::vector<YouTubeResult> rows;
    std::wstring token;
    const ULONGLONG start = GetTickCount64();
    // Ids alone make no rows, and a reply that yields no rows counts as a failure.
    EXPECT_FALSE(ReadDataApiReply(body, rows, token));
    EXPECT_LT(GetTickCount64() - start, 10000u);
    EXPECT_TRUE(rows.empty());
}

TEST(DataApi, MutatedRepliesNeverBreakTheReader) {
    const std::wstring seed = L"{\"nextPageToken\": \"T\", \"items\": [" + Item(L"a", L"A", L"B") + L"," +
                              Item(L"c", L"D", L"E") + L"]}";
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::wstring text = seed;
        // Each round makes up to six edits, either erasing 1 to 30 characters or cutting off the
        // tail. It stops once the text is empty, because the modulo below would then divide by
        // zero.
        for (int e = 0; e < 6 && !text.empty(); ++e) {
            size_t at = random() % text.size();
            if (random() % 2) text.erase(at, 1 + random() % 30);
            else text.resize(at);
        }
        std::vector<YouTubeResult> rows;
        std::wstring token;
        ReadDataApiReply(text, rows, token);
        // The return value is ignored because a damaged reply may still hold good items. What must
        // hold is that no row comes out without a title.
        for (const YouTubeResult& row : rows) EXPECT_FALSE(row.title.empty());
    }
}

class YtdlpPaging : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake_.Ready());
        SetYtdlpPath(fake_.Program());
    }
    // The path is set outside the fixture and would outlive it. Clearing it here, before fake_ is
    // destroyed, keeps later tests from using this folder's program.
    void TearDown() override { SetYtdlpPath(L""); }
    FakeYtdlpFolder fake_;
};

TEST_F(YtdlpPaging, PagesGrowByFiftyAndKeepOnlyNewIds) {
    struct Case {
        int rows;
        const wchar_t* token;
    };
    // A full first page of 50 offers another page through the token "ytdlp"; 49 rows mean the
    // results have run out. The count starts at 7 to show that a first page replaces it rather
    // than adding to it.
    for (Case c : {Case{50, L"ytdlp"}, Case{49, L""}}) {
        ASSERT_TRUE(fake_.SetScenario("search-rows=" + std::to_string(c.rows) + "\n"));
        std::vector<YouTubeResult> rows;
        std::wstring token = L"x";
        int count = 7;
        ASSERT_TRUE(YouTubeSearch(L"q", rows, token, L"", {}, count, L""));
        EXPECT_EQ(rows.size(), static_cast<size_t>(c.rows));
        EXPECT_EQ(count, c.rows);
        EXPECT_EQ(token, c.token);
    }

    // The next page asks for 100 and keeps rows neither listed nor repeated.
    ASSERT_TRUE(fake_.SetScenario("search-file=page.txt\n"));
    ASSERT_TRUE(testing_support::WriteFileBytes(
        fake_.File(L"page.txt"),
        "{\"id\": \"v0001\", \"title\": \"listed\"}\n{\"id\": \"n1\", \"title\": \"new\"}\n"
        "{\"id\": \"n1\", \"title\": \"repeated\"}\n{\"id\": \"n2\", \"title\": \"new too\"}\n"));
    // Drops the calls made by the loop above, so that exactly one is expected below.
    fake_.ClearCalls();
    std::vector<YouTubeResult> rows;
    std::wstring token;
    int count = 50;
    ASSERT_TRUE(YouTubeSearch(L"q", rows, token, L"ytdlp", {L"v0001"}, count, L""));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, L"new");
    EXPECT_EQ(rows[1].videoId, L"n2");
    // On a later page the count becomes the number asked for, 50 + 50, even though the fake
    // printed only four lines.
    EXPECT_EQ(count, 100);
    EXPECT_EQ(token, L"ytdlp");
    ASSERT_EQ(fake_.Calls().size(), 1u);
    EXPECT_NE(fake_.Calls()[0].find("\"ytsearch100:q\""), std::string::npos);

    // A page of only listed ids still succeeds, with nothing and no next page.
    ASSERT_TRUE(YouTubeSearch(L"q", rows, token, L"ytdlp", {L"v0001", L"n1", L"n2"}, count, L""));
    // The two rows from the previous call are gone, so each search replaces the list instead of
    // appending.
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(token, L"");
    EXPECT_EQ(count, 150);

    // A failed run leaves the count; a Data API token without a key fails.
    ASSERT_TRUE(fake_.SetScenario("mode=fail\n"));
    EXPECT_FALSE(YouTubeSearch(L"q", rows, token, L"ytdlp", {}, count, L""));
    EXPECT_EQ(count, 150);
    // This token is not "ytdlp", so it belongs to the Data API, and the last argument, the key, is
    // empty.
    EXPECT_FALSE(YouTubeSearch(L"q", rows, token, L"CBkQAA", {}, count, L""));
    // With neither a program path nor a key, even a first page fails.
    SetYtdlpPath(L"");
    EXPECT_FALSE(YouTubeSearch(L"q", rows, token, L"", {}, count, L""));
}

}  // namespace
