// The podcast GET, feeds, chapters and the directory search against real
// servers on 127.0.0.1 (plain and HTTPS through the test authority): any
// port, the user agent, credentials only over https and only to their own
// host, redirects, slow, silent and endless answers within their bounds,
// error pages with their report.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "online/podcast_fetch.h"
#include "online/podcast_http.h"
#include "settings/services.h"
#include "settings/settings.h"
#include "tests/support/test_paths.h"
#include "tests/support/web/web_server.h"

using web_test::Scheme;
using web_test::WebServer;

namespace {

// Kept as an array and not a pointer, so that sizeof kFeed - 1 is the length of the body without
// its terminating zero. Its two items are what Fetch counts.
const char kFeed[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>Local Show</title>"
    "<item><title>Ep 1</title><enclosure url=\"http://127.0.0.1:1/ep1.mp3\" type=\"audio/mpeg\"/></item>"
    "<item><title>Ep 2</title><enclosure url=\"http://127.0.0.1:1/ep2.mp3\" type=\"audio/mpeg\"/></item>"
    "</channel></rss>";

web_test::Response Feed() { return web_test::Text(200, kFeed, "application/rss+xml"); }

// "Basic " and base64 of "user:pass".
std::string BasicAuthorization(const std::string& credentials) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size, since size() - 2 would wrap around for credentials shorter than two
    // bytes.
    for (; i + 2 < credentials.size(); i += 3) {
        // Three bytes are packed into 24 bits. The casts matter because char may be signed: the
        // UTF-8 bytes of an accented letter would otherwise be negative and spoil the higher bits.
        const unsigned n = (static_cast<unsigned char>(credentials[i]) << 16) |
                           (static_cast<unsigned char>(credentials[i + 1]) << 8) |
                           static_cast<unsigned char>(credentials[i + 2]);
        // The 24 bits are read as four groups of 6, highest first. "Man" is 0x4D616E, which gives
        // 19, 22, 5, 46 and so "TWFu".
        for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(n >> k) & 63];
    }
    // One or two bytes can be left over, and the output is padded to four characters. A single "M"
    // gives 19 and 16, so "TQ=="; two bytes give three characters and one "=". With nothing left
    // over no padding is added.
    if (i < credentials.size()) {
        unsigned n = static_cast<unsigned char>(credentials[i]) << 16;
        if (i + 1 < credentials.size()) n |= static_cast<unsigned char>(credentials[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < credentials.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return "Basic " + out;
}

// A feed that asks for the given credentials.
WebServer::Handler Protected(const std::string& credentials) {
    // The credentials are captured by value, because the handler runs after this function has
    // returned. A missing header and a wrong one get the same 401 with a Basic challenge.
    return [credentials](const web_test::Request& r) {
        if (r.Header("authorization") == BasicAuthorization(credentials)) return Feed();
        web_test::Response denied = web_test::Text(401, "denied");
        denied.headers.push_back({"WWW-Authenticate", "Basic realm=\"podcast\""});
        return denied;
    };
}

// True only when the fetch succeeds and exactly two episodes are read, so it suits answers made
// from kFeed. Tests with other feeds call FetchFeed or PodcastHttpGet themselves. The report is
// filled for failures too, and the channel title goes to a local when the caller passes no title.
bool Fetch(const std::string& url, FetchReport* report, const std::wstring& user = L"",
           const std::wstring& password = L"", std::wstring* title = nullptr) {
    std::wstring channel;
    std::vector<PodcastEpisode> episodes;
    const bool ok = FetchFeed(Utf8ToWide(url), title ? title : &channel, &episodes, user, password, report);
    return ok && episodes.size() == 2;
}

TEST(PodcastHttp, FeedsOnAnyPortWithTheUserAgent) {
    // Both schemes run against the same expectations, each with a server of its own, so the
    // request counts start from zero.
    for (Scheme scheme : {Scheme::Http, Scheme::Https}) {
        WebServer server(scheme);
        ASSERT_TRUE(server.Ready()) << server.Error();
        server.Route("/feeds/show.xml", Feed());
        server.Route("/", Feed());
        FetchReport report;
        std::wstring title;
        ASSERT_TRUE(Fetch(server.Url("/feeds/show.xml?x=1&y=%20"), &report, L"", L"", &title));
        EXPECT_EQ(title, L"Local Show");
        EXPECT_EQ(report.httpStatus, 200u);
        // The count is of body bytes only, without headers.
        EXPECT_EQ(report.bytesReceived, sizeof kFeed - 1);
        EXPECT_EQ(report.itemTagCount, 2);
        ASSERT_TRUE(Fetch(server.BaseUrl(), &report)) << "no path asks for /";
        const auto requests = server.Requests();
        // Two fetches make exactly two requests, so nothing is probed or repeated along the way.
        ASSERT_EQ(requests.size(), 2u);
        // The query and its %20 reach the server as written, neither decoded nor escaped a second
        // time.
        EXPECT_EQ(requests[0].target, "/feeds/show.xml?x=1&y=%20");
        EXPECT_EQ(requests[0].Header("user-agent"), "Quavelle/1.0");
        // Without a user and password no authorization header is sent.
        EXPECT_EQ(requests[0].Header("authorization"), "");
        EXPECT_EQ(requests[1].target, "/");
    }
}

TEST(PodcastHttp, AddressesThatAreNotRequested) {
    WebServer server(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    server.Route("/f.xml", Feed());
    const std::string port = std::to_string(server.Port());
    // The scheme is compared as written, so "HTTPS" in capitals is refused just like ftp, file and
    // an address with no scheme at all.
    const std::vector<std::string> urls = {"HTTPS://127.0.0.1:" + port + "/f.xml", "ftp://127.0.0.1:" + port + "/f.xml",
                                           "file:///C:/f.xml", "127.0.0.1/f.xml"};
    for (const std::string& url : urls) {
        FetchReport report;
        EXPECT_FALSE(Fetch(url, &report)) << url;
        EXPECT_EQ(report.errorText, kUnsupportedSchemeText) << url;
        EXPECT_EQ(report.httpStatus, 0u);
        // A status of 0 stands for no answer, and the report shows it in words instead of as a
        // number.
        EXPECT_NE(FormatFetchReport(Utf8ToWide(url), report).find(L"HTTP status: (not reached)"), std::wstring::npos);
    }
    // The first two addresses carry the port of a live server, so a request sent in spite of the
    // refusal would show up here.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(PodcastHttp, CredentialsOnlyOverHttpsAndOnlyToTheirHost) {
    WebServer secure(Scheme::Https), plain(Scheme::Http), other(Scheme::Https);
    ASSERT_TRUE(secure.Ready()) << secure.Error();
    ASSERT_TRUE(plain.Ready()) << plain.Error();
    ASSERT_TRUE(other.Ready()) << other.Error();
    // The server expects the accented letter as its UTF-8 bytes C3 A9, while the fetches pass it
    // as a wide character. A password converted to any other encoding would be answered with 401.
    for (WebServer* s : {&secure, &plain, &other}) s->Route("/private.xml", Protected("listener:s3cr\xC3\xA9t"));

    FetchReport report;
    ASSERT_TRUE(Fetch(secure.Url("/private.xml"), &report, L"listener", L"s3cr\u00e9t")) << report.httpStatus;
    EXPECT_EQ(report.httpStatus, 200u);

    // The same address without credentials gives 401, which shows that the success above depended
    // on them.
    FetchReport without;
    EXPECT_FALSE(Fetch(secure.Url("/private.xml"), &without));
    EXPECT_EQ(without.httpStatus, 401u);

    // Plain http: refused before anything is sent.
    FetchReport refused;
    EXPECT_FALSE(Fetch(plain.Url("/private.xml"), &refused, L"listener", L"s3cr\u00e9t"));
    EXPECT_EQ(refused.errorText, kCredentialsNeedHttpsText);
    // This has to come before the redirects below, which do send requests to the same plain
    // server.
    EXPECT_TRUE(plain.Requests().empty());

    // Redirected to http, or to another host: followed without them.
    secure.Route("/to-plain", web_test::Redirect(302, plain.Url("/private.xml")));
    secure.Route("/to-other", web_test::Redirect(307, other.Url("/private.xml")));
    for (auto [path, target] : {std::pair{"/to-plain", &plain}, std::pair{"/to-other", &other}}) {
        FetchReport moved;
        EXPECT_FALSE(Fetch(secure.Url(path), &moved, L"listener", L"s3cr\u00e9t")) << path;
        // The 401 comes from the target of the redirect: it was followed, but nothing was sent to
        // unlock the feed.
        EXPECT_EQ(moved.httpStatus, 401u) << path;
        const auto requests = target->RequestsTo("/private.xml");
        // Without any request the loop below would check nothing and still pass.
        ASSERT_FALSE(requests.empty()) << path;
        for (const auto& r : requests) EXPECT_EQ(r.Header("authorization"), "") << path;
    }
}

TEST(PodcastHttp, Redirects) {
    WebServer server(Scheme::Http), secure(Scheme::Https);
    ASSERT_TRUE(server.Ready()) << server.Error();
    ASSERT_TRUE(secure.Ready()) << secure.Error();
    secure.Route("/final.xml", Feed());
    // One chain covers an absolute redirect, a relative one, and a step from http to https on
    // another server.
    server.Route("/a", web_test::Redirect(301, server.Url("/b")));
    server.Route("/b", web_test::Redirect(302, "/c"));  // relative
    server.Route("/c", web_test::Redirect(308, secure.Url("/final.xml")));
    server.Route("/loop", web_test::Redirect(302, server.Url("/loop")));
    // The scheme check must hold for the target of a redirect as well, or a server could point the
    // program at a local file.
    server.Route("/elsewhere", web_test::Redirect(302, "file:///C:/windows/win.ini"));

    FetchReport report;
    EXPECT_TRUE(Fetch(server.Url("/a"), &report));
    EXPECT_EQ(secure.RequestsTo("/final.xml").size(), 1u);

    FetchReport loop;
    EXPECT_FALSE(Fetch(server.Url("/loop"), &loop));
    EXPECT_EQ(loop.errorText, L"Too many redirects");
    // The first request and five followed redirects make six; the redirect in the sixth answer is
    // not followed.
    EXPECT_EQ(server.RequestsTo("/loop").size(), 6u);

    FetchReport elsewhere;
    EXPECT_FALSE(Fetch(server.Url("/elsewhere"), &elsewhere));
    EXPECT_EQ(elsewhere.errorText, kUnsupportedSchemeText);
}

TEST(PodcastHttp, ErrorPagesAreReported) {
    WebServer server(Scheme::Https);
    ASSERT_TRUE(server.Ready()) << server.Error();
    // The 600 x's make the page longer than the 400 characters the preview keeps. It is plain
    // ASCII, so cutting 400 bytes gives 400 characters.
    const std::string page = "<html><body><h1>Not Found</h1>" + std::string(600, 'x') + "</body></html>";
    server.Route("/gone.xml", web_test::Text(404, page, "text/html"));
    // The status decides, not the content: the body begins like a feed but arrives with a 500.
    server.Route("/broken.xml", web_test::Text(500, "<rss><channel><item>oops", "text/html"));
    FetchReport missing;
    EXPECT_FALSE(Fetch(server.Url("/gone.xml"), &missing));
    EXPECT_EQ(missing.httpStatus, 404u);
    EXPECT_EQ(missing.bytesReceived, page.size());
    EXPECT_EQ(missing.itemTagCount, 0);
    EXPECT_EQ(missing.preview, Utf8ToWide(page.substr(0, 400)));
    const std::wstring text = FormatFetchReport(L"u", missing);
    EXPECT_NE(text.find(L"HTTP status: 404\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"Response preview (first 400 chars):\r\n<html>"), std::wstring::npos);

    FetchReport failing;
    EXPECT_FALSE(Fetch(server.Url("/broken.xml"), &failing));
    EXPECT_EQ(failing.httpStatus, 500u);
    // Item tags are counted in the raw text of an error page, although no episode is extracted
    // from it. The report can thus show that something like a feed did arrive.
    EXPECT_EQ(failing.itemTagCount, 1);
    EXPECT_EQ(failing.episodesExtracted, 0);

    WebServer closed(Scheme::Http);
    ASSERT_TRUE(closed.Ready());
    web_test::Response hangUp;
    // The connection is accepted and then closed without a word. There is no status to report, so
    // the network error and its text have to explain the failure.
    hangUp.behaviour = web_test::Behaviour::CloseWithoutAnswer;
    closed.Route("/x", hangUp);
    FetchReport none;
    EXPECT_FALSE(Fetch(closed.Url("/x"), &none));
    EXPECT_EQ(none.httpStatus, 0u);
    EXPECT_NE(none.networkError, 0u);
    EXPECT_FALSE(none.errorText.empty());

    // A certificate that nothing vouches for is named, not left a number.
    WebServer untrusted(Scheme::HttpsUntrusted);
    ASSERT_TRUE(untrusted.Ready()) << untrusted.Error();
    untrusted.Route("/feed.xml", web_test::Text(200, "<rss/>", "text/xml"));
    FetchReport refused;
    EXPECT_FALSE(Fetch(untrusted.Url("/feed.xml"), &refused));
    EXPECT_EQ(refused.errorText, L"The server's certificate is not trusted.") << refused.networkError;
    // The certificate is refused during the TLS handshake, before any HTTP request goes out.
    EXPECT_TRUE(untrusted.Requests().empty());
}

// A feed cut off on its way is no feed: not a channel without its title
// ("</channel>" never came) with half its episodes. A reset, a body short of
// its length and chunks that stop before the last one each fail the fetch,
// and the report says so; the same feed whole, sent in chunks, is read. The
// server has byte ranges and names no version of its feed: Wine's WinINet
// ends chunks cut by a close as at the last chunk, and there the question
// for the byte after them finds more, which nothing says belongs to the
// bytes held (Windows reports the cut itself). From a server with neither
// ranges nor lengths, nothing under Wine tells such a cut from the end.
TEST(PodcastHttp, ACutFeedIsRefused) {
    // 200 items make the feed long enough that cutting it in half leaves many complete episodes,
    // which a careless reader would accept.
    std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>Long Show</title>";
    for (int i = 0; i < 200; ++i)
        feed += "<item><title>Episode " + std::to_string(i) + "</title><enclosure url=\"http://127.0.0.1:1/" +
                std::to_string(i) + ".mp3\" type=\"audio/mpeg\"/></item>";
    feed += "</channel></rss>";
    WebServer server(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    // Builds the handler of one route. The inner lambda holds its own copy of the response, so it
    // stays valid after this one returns, and Ranged lets the server answer requests for part of
    // the feed.
    const auto cut = [&](web_test::Behaviour behaviour, bool chunked) {
        web_test::Response r = web_test::Text(200, feed, "application/rss+xml");
        r.behaviour = behaviour;
        r.chunked = chunked;
        r.resetAfterBytes = feed.size() / 2;
        return [r](const web_test::Request& request) { return web_test::Ranged(request, r); };
    };
    server.Route("/reset.xml", cut(web_test::Behaviour::ResetMidBody, false));
    server.Route("/short.xml", cut(web_test::Behaviour::CloseMidBody, false));
    server.Route("/reset-chunked.xml", cut(web_test::Behaviour::ResetMidBody, true));
    server.Route("/cut-chunked.xml", cut(web_test::Behaviour::CloseMidBody, true));
    server.Route("/chunked.xml", cut(web_test::Behaviour::Normal, true));
    for (const char* path : {"/reset.xml", "/short.xml", "/reset-chunked.xml", "/cut-chunked.xml"}) {
        FetchReport report;
        std::wstring title;
        std::vector<PodcastEpisode> episodes;
        EXPECT_FALSE(FetchFeed(Utf8ToWide(server.Url(path)), &title, &episodes, L"", L"", &report)) << path;
        // No partial list is handed out, even though whole items had arrived.
        EXPECT_TRUE(episodes.empty()) << path;
        // The status line came through before the cut, so 200 alone does not mean that a fetch
        // succeeded.
        EXPECT_EQ(report.httpStatus, 200u) << path;
        EXPECT_EQ(report.errorText, kNotWholeText) << path << " " << WideToUtf8(report.errorText);
        EXPECT_GT(report.bytesReceived, 0u) << path;
        // Together with the check above, this shows that the cut happened inside the body and not
        // before it.
        EXPECT_LT(report.bytesReceived, feed.size()) << path;
        // Unlike an error page, a cut feed does not even have its item tags counted.
        EXPECT_EQ(report.itemTagCount, 0) << path << ": nothing of it was read";
    }
    std::wstring title;
    std::vector<PodcastEpisode> episodes;
    FetchReport whole;
    // The control case: the chunked feed that is not cut must pass, so the failures above come
    // from the cut and not from the chunks.
    EXPECT_TRUE(FetchFeed(Utf8ToWide(server.Url("/chunked.xml")), &title, &episodes, L"", L"", &whole));
    EXPECT_EQ(episodes.size(), 200u);
    EXPECT_EQ(whole.bytesReceived, feed.size());
}

TEST(PodcastHttp, SlowSilentAndEndlessAnswersEndInTime) {
    WebServer server(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    // The feed is just under 300 bytes, so it takes five chunks of 64 bytes with 40 ms between
    // them, roughly 0.2 seconds in all and well inside both timeouts.
    web_test::Response slow = web_test::Text(200, kFeed);
    slow.behaviour = web_test::Behaviour::SlowBody;
    slow.chunkBytes = 64;
    slow.chunkDelayMs = 40;
    server.Route("/slow.xml", slow);
    web_test::Response silent;
    silent.behaviour = web_test::Behaviour::NoAnswer;
    server.Route("/silent.xml", silent);
    // 64 KiB nearly every millisecond reaches the limit of 1 MiB after 16 chunks, so the size ends
    // this one long before the time does.
    web_test::Response endless = web_test::Text(200, "<rss>");
    endless.behaviour = web_test::Behaviour::EndlessBody;
    endless.chunkBytes = 65536;
    endless.chunkDelayMs = 1;
    server.Route("/endless.xml", endless);
    // 16 bytes every 100 ms never leave a gap of 1500 ms, and in 4 seconds they add up to only
    // about 640 bytes. Neither the receive timeout nor the size limit can stop this, only the
    // total timeout.
    web_test::Response trickle = web_test::Text(200, "<rss>");
    trickle.behaviour = web_test::Behaviour::EndlessBody;
    trickle.chunkBytes = 16;
    trickle.chunkDelayMs = 100;
    server.Route("/trickle.xml", trickle);

    // Small limits keep the test short, and each of the three endings below is brought about by a
    // different one of them.
    PodcastHttpLimits limits;
    limits.receiveTimeoutMs = 1500;
    limits.totalTimeoutMs = 4000;
    limits.maxBodyBytes = 1u << 20;

    // A slow but steady feed arrives whole.
    FetchReport report;
    std::wstring body = PodcastHttpGet(Utf8ToWide(server.Url("/slow.xml")), &report, limits);
    EXPECT_EQ(WideToUtf8(body), kFeed);

    struct Case {
        const char* path;
        // An upper bound with some slack over the limit expected to act. For the silent server
        // 3500 is below the total timeout of 4000, so only the receive timeout of 1500 can meet
        // it.
        DWORD atMostMs;
    } cases[] = {{"/silent.xml", 3500}, {"/endless.xml", 4500}, {"/trickle.xml", 5500}};
    for (const Case& c : cases) {
        FetchReport r;
        const ULONGLONG start = GetTickCount64();
        // What had arrived before the limit struck is not returned; the caller gets an empty text
        // and the reason in the report.
        EXPECT_TRUE(PodcastHttpGet(Utf8ToWide(server.Url(c.path)), &r, limits).empty()) << c.path;
        EXPECT_LT(GetTickCount64() - start, c.atMostMs) << c.path;
        EXPECT_FALSE(r.errorText.empty()) << c.path;
        EXPECT_LE(r.bytesReceived, limits.maxBodyBytes) << c.path;
    }
}

TEST(PodcastHttp, ChaptersAndTheDirectorySearch) {
    WebServer server(Scheme::Http);  // the search over HTTPS is in the end-to-end test
    ASSERT_TRUE(server.Ready()) << server.Error();
    // The chapters are sent out of order, 90 before 0, and are expected back sorted by start time.
    server.Route("/ch.json", web_test::Json("{\"chapters\":[{\"startTime\":90,\"title\":\"Two\"},"
                                            "{\"startTime\":0,\"title\":\"One\"}]}"));
    std::vector<Chapter> chapters;
    ASSERT_TRUE(LoadPodcastChapters(Utf8ToWide(server.Url("/ch.json")), &chapters));
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(chapters[0].title, L"One");
    EXPECT_EQ(chapters[1].start, 90.0);
    // The list still holds the two chapters from the call above, so this also shows that a failed
    // load empties it.
    EXPECT_FALSE(LoadPodcastChapters(Utf8ToWide(server.Url("/none.json")), &chapters));
    EXPECT_TRUE(chapters.empty());

    // Atomic because the server has to answer while the test's own thread is waiting inside the
    // search.
    std::atomic<int> searches{0};
    server.Route("/search", [&](const web_test::Request& r) {
        ++searches;
        // The query is compared in its encoded form, with the accented letter as %C3%A9 and the
        // space as +. Any other term gets a reply without results.
        if (r.query != "term=caf%C3%A9+news&media=podcast&limit=25") return web_test::Json("{\"resultCount\":0}");
        return web_test::Json("{\"resultCount\":1,\"results\":[{\"collectionName\":\"Caf\xC3\xA9 News\","
                              "\"artistName\":\"Bea\",\"feedUrl\":\"https://127.0.0.1/f.xml\"}]}");
    });
    testing_support::TempDir dir(L"qv-itunes");
    // The search address comes from the ini file, so the path must be set and the file written
    // before LoadServiceSettings reads it. Only then does ItunesBaseAddress lead to the local
    // server and not to the public directory.
    IniPath = dir.file(L"Quavelle.ini");
    ASSERT_TRUE(testing_support::WriteFileBytes(IniPath, "[Services]\r\nItunes=" + server.BaseUrl() + "\r\n"));
    LoadServiceSettings();
    std::vector<PodcastSearchResult> results;
    ASSERT_TRUE(SearchItunes(ItunesBaseAddress(), L"caf\u00e9 news", &results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].name, L"Caf\u00e9 News");
    EXPECT_EQ(results[0].artist, L"Bea");
    EXPECT_EQ(results[0].feedUrl, L"https://127.0.0.1/f.xml");
    // A reply without results counts as a failed search, and it clears the entry left by the
    // search before it.
    EXPECT_FALSE(SearchItunes(ItunesBaseAddress(), L"nothing", &results));
    EXPECT_TRUE(results.empty());
    // One request for each search, the one without results included, so an empty reply is not
    // asked for again.
    EXPECT_EQ(searches.load(), 2);
}

} // namespace
