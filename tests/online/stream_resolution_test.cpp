// From a found station to its stream through real servers on 127.0.0.1:
// playlists that lead to playlists, the iHeart stream list, the bounds on the
// number of requests, and entries that must not reach the player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online/stream_resolution.h"
#include "tests/support/web/web_server.h"

using web_test::Scheme;
using web_test::WebServer;

namespace {

// Widening unit by unit gives the right text only for ASCII, such as the test servers' addresses.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

using Options = std::vector<std::pair<std::wstring, std::wstring>>;
// Plain pairs let EXPECT_EQ compare whole lists, so a wrong order, address or label each fails a
// test.
Options Flatten(const std::vector<StreamOption>& options) {
    Options out;
    for (const StreamOption& o : options) out.emplace_back(o.url, o.label);
    return out;
}

// The iHeart cases pass an empty url and a stationId, the others a url and no id.
StationSearchResult Result(int kind, const std::wstring& url, const std::wstring& id = L"") {
    StationSearchResult r;
    r.name = L"Station";
    r.kind = kind;
    r.url = url;
    r.stationId = id;
    return r;
}

TEST(PlaylistResolution, ChainsAreFollowedAtMostThreeRequestsAtATime) {
    WebServer server(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    // /p1.pls -> /p2.m3u -> /p3.pls -> /p4.m3u -> /p5.pls -> /p6.m3u -> /p7.pls -> the stream
    const char* chain[] = {"/p1.pls", "/p2.m3u", "/p3.pls", "/p4.m3u", "/p5.pls", "/p6.m3u", "/p7.pls"};
    // Even steps get a PLS body and odd ones an M3U body, matching the extension in the path. The
    // last step, i = 6, has no successor and names /stream.mp3.
    for (size_t i = 0; i < std::size(chain); ++i) {
        const std::string next = i + 1 < std::size(chain) ? server.Url(chain[i + 1]) : server.Url("/stream.mp3");
        const std::string body = i % 2 == 0 ? "[playlist]\nFile1=" + next + "\n" : "#EXTM3U\n" + next + "\n";
        // The M3U bodies also go out as audio/x-scpls, so the chain resolves only if that type
        // does not keep them from being read as M3U.
        server.Route(chain[i], web_test::Text(200, body, "audio/x-scpls"));
    }
    // /p1.pls, /p2.m3u and /p3.pls are fetched; the third reply names /p4.m3u, which comes back
    // unfetched although it is still a playlist.
    EXPECT_EQ(ResolvePlaylistUrl(Wide(server.Url("/p1.pls"))), Wide(server.Url("/p4.m3u")));
    EXPECT_EQ(server.Requests().size(), 3u);
    server.ClearRequests();
    // A TuneIn result: three requests, then three more from where they ended.
    EXPECT_EQ(ResolveResultStreamUrl(Result(PlaylistUrl, Wide(server.Url("/p1.pls"))), L""),
              Wide(server.Url("/p7.pls")));
    EXPECT_EQ(server.Requests().size(), 6u);
    server.ClearRequests();
    // /p5.pls, /p6.m3u and /p7.pls use up the three requests and the last reply names the stream.
    // The count also shows that the stream address itself is not requested.
    EXPECT_EQ(ResolveResultStreamUrl(Result(Direct, Wide(server.Url("/p5.pls"))), L""), Wide(server.Url("/stream.mp3")));
    EXPECT_EQ(server.Requests().size(), 3u);
    // A direct address that is no playlist costs no request.
    server.ClearRequests();
    EXPECT_EQ(ResolveResultStreamUrl(Result(Direct, L"http://127.0.0.1:9/live"), L""), L"http://127.0.0.1:9/live");
    EXPECT_TRUE(server.Requests().empty());
    // No route serves this path; the result is an empty string, not the address passed in.
    EXPECT_EQ(ResolvePlaylistUrl(Wide(server.Url("/missing.pls"))), L"");
}

TEST(PlaylistResolution, EntriesWithoutPlaylistsRepeatsOrForeignSchemes) {
    WebServer server(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    const std::string a = server.Url("/a.mp3"), b = server.Url("/b.aac");
    // Two of five entries survive. File2 repeats File1's address, so the first title, High,
    // stands; File3 is a network share path; File4 is a playlist beside playable entries. File5
    // has no title and is labelled by its place in the playlist, Stream 5, not by its place in the
    // result.
    server.Route("/mixed.pls", web_test::Text(200,
        "[playlist]\nFile1=" + a + "\nTitle1=High\nFile2=" + a + "\nTitle2=Again\nFile3=\\\\evil\\share\\x.mp3\n"
        "File4=" + server.Url("/inner.m3u") + "\nFile5=" + b + "\n"));
    server.Route("/wrapper.m3u", web_test::Text(200, "#EXTM3U\n" + server.Url("/inner.m3u") + "\n"));
    server.Route("/inner.m3u", web_test::Text(200, "#EXTINF:-1,Inner\n" + b + "\nfile:///C:/x.mp3\n"));
    // The single entry is followed like the one in /wrapper.m3u, but /gone.pls has no route, so no
    // option is left.
    server.Route("/dead-end.m3u", web_test::Text(200, server.Url("/gone.pls") + "\n"));
    // A body in a single-byte encoding: replacement characters in its titles.
    server.Route("/latin1.pls", web_test::Bytes("[playlist]\nFile1=" + a + "\nTitle1=Caf\xE9\n"));
    struct Case {
        const char* path;
        Options expected;
    } cases[] = {
        {"/mixed.pls", {{Wide(a), L"High"}, {Wide(b), L"Stream 5"}}},
        {"/wrapper.m3u", {{Wide(b), L"Inner"}}},  // the one entry was a playlist: followed once
        {"/dead-end.m3u", {}},
        {"/latin1.pls", {{Wide(a), L"Caf\uFFFD"}}},
        {"/missing.m3u", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Flatten(ResolvePlaylistEntries(Wide(server.Url(c.path)))), c.expected) << c.path;

    // Options that are still playlists are resolved, their labels kept.
    server.Route("/choices.m3u", web_test::Text(200, "#EXTINF:-1,Direct\n" + a + "\n#EXTINF:-1,Nested\n" +
                                                         server.Url("/wrapper.m3u") + "\n"));
    const std::vector<StreamOption> options =
        GetResultStreamOptions(Result(PlaylistUrl, Wide(server.Url("/choices.m3u"))), L"");
    EXPECT_EQ(Flatten(options), (Options{{Wide(a), L"Direct"}}));  // the nested playlist is left out
    // A direct address becomes one option with the unnumbered label Stream, while an untitled
    // playlist entry gets a number. An empty address gives no option at all.
    EXPECT_EQ(Flatten(GetResultStreamOptions(Result(Direct, Wide(a)), L"")), (Options{{Wide(a), L"Stream"}}));
    EXPECT_TRUE(GetResultStreamOptions(Result(Direct, L""), L"").empty());
}

TEST(PlaylistResolution, HlsPlaylistsAreStreamsAndPlainM3u8ListsStillResolve) {
    WebServer server(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    // The target duration tag marks this as HLS. Read as a plain list, it would resolve to
    // /seg1.aac, a six-second piece instead of the station.
    const std::string media = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\n" + server.Url("/seg1.aac") + "\n";
    server.Route("/media.m3u8", web_test::Text(200, media, "application/vnd.apple.mpegurl"));
    server.Route("/master.m3u8", web_test::Text(200, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n" +
                                                         server.Url("/media.m3u8") + "\n", "audio/mpegurl"));
    // Same extension as the two above but no EXT-X tag, so the content, not the name, has to
    // decide that this list is followed.
    server.Route("/plain.m3u8", web_test::Text(200, "#EXTM3U\n#EXTINF:-1,Radio\n" + server.Url("/a.mp3") + "\n"));
    server.Route("/wrapper.pls", web_test::Text(200, "[playlist]\nFile1=" + server.Url("/media.m3u8") + "\n"));
    EXPECT_EQ(ResolvePlaylistUrl(Wide(server.Url("/media.m3u8"))), Wide(server.Url("/media.m3u8")));
    EXPECT_EQ(ResolvePlaylistUrl(Wide(server.Url("/master.m3u8"))), Wide(server.Url("/master.m3u8")));
    EXPECT_EQ(ResolvePlaylistUrl(Wide(server.Url("/plain.m3u8"))), Wide(server.Url("/a.mp3")));
    // Following stops at the HLS playlist inside the wrapper: the player gets its address, not
    // that of a segment.
    EXPECT_EQ(ResolvePlaylistUrl(Wide(server.Url("/wrapper.pls"))), Wide(server.Url("/media.m3u8")));
    EXPECT_EQ(ResolveResultStreamUrl(Result(Direct, Wide(server.Url("/media.m3u8"))), L""), Wide(server.Url("/media.m3u8")));
    EXPECT_EQ(Flatten(ResolvePlaylistEntries(Wide(server.Url("/media.m3u8")))),
              (Options{{Wide(server.Url("/media.m3u8")), L"Stream 1"}}));
    EXPECT_EQ(Flatten(ResolvePlaylistEntries(Wide(server.Url("/wrapper.pls")))),
              (Options{{Wide(server.Url("/media.m3u8")), L"Stream 1"}}));
    EXPECT_EQ(Flatten(ResolvePlaylistEntries(Wide(server.Url("/plain.m3u8")))), (Options{{Wide(server.Url("/a.mp3")), L"Radio"}}));
}

TEST(IheartStreamLookup, StreamListOfAStationAndIdentifiersNeverSentUnchecked) {
    // With two servers, the iHeart log holds station lookups only, and the requests for playlists
    // land in the other one.
    WebServer iheart(Scheme::Https), streams(Scheme::Http);
    ASSERT_TRUE(iheart.Ready()) << iheart.Error();
    ASSERT_TRUE(streams.Ready()) << streams.Error();
    const std::string s = streams.Url("/shout"), pls = streams.Url("/hls.pls");
    streams.Route("/hls.pls", web_test::Text(200, "[playlist]\nFile1=" + streams.Url("/from-pls") + "\n"));
    // Both shoutcast keys carry the same address, so three keys must give two options, the repeat
    // being dropped under the label Shoutcast.
    iheart.Route("/api/v2/content/liveStations/101", web_test::Json(
        R"({"id":101,"streams":{"shoutcast_stream":")" + s + R"(","secure_shoutcast_stream":")" + s +
        R"(","pls_stream":")" + pls + R"("}})"));
    // The only stream here is a PLS address, so the best stream still needs following: /hls.pls
    // leads to /from-pls.
    iheart.Route("/api/v2/content/liveStations/202", web_test::Json(R"({"streams":{"hls_stream":")" + pls + R"("}})"));
    iheart.Route("/api/v2/content/liveStations/303", web_test::Json(R"({"id":303,"name":"No streams"})"));
    const std::wstring base = Wide(iheart.BaseUrl());

    // These two calls return the addresses as iHeart lists them, the PLS one unresolved; the calls
    // further down go through the playlist and keep the label PLS.
    EXPECT_EQ(Flatten(IheartStreamOptions(base, L"101")), (Options{{Wide(s), L"Shoutcast"}, {Wide(pls), L"PLS"}}));
    EXPECT_EQ(IheartBestStream(base, L"202"), Wide(pls));
    // The dialog's two roads: the options with playlists resolved, or one address.
    EXPECT_EQ(Flatten(GetResultStreamOptions(Result(IheartId, L"", L"101"), base)),
              (Options{{Wide(s), L"Shoutcast"}, {Wide(streams.Url("/from-pls")), L"PLS"}}));
    EXPECT_EQ(ResolveResultStreamUrl(Result(IheartId, L"", L"202"), base), Wide(streams.Url("/from-pls")));
    EXPECT_EQ(ResolveResultStreamUrl(Result(IheartId, L"", L"303"), base), L"");
    const auto request = iheart.RequestsTo("/api/v2/content/liveStations/101");
    // Must stop the test when the log is empty, since request[0] is read next.
    ASSERT_FALSE(request.empty());
    EXPECT_EQ(request[0].Header("user-agent"), "Quavelle/1.0");
    EXPECT_EQ(request[0].headers[0].first == "accept" || request[0].Header("accept") == "*/*", true);

    iheart.ClearRequests();
    // Each id holds something other than digits, or nothing, and would change the path or query it
    // is put into. An empty list alone would prove little, as a failed lookup gives one too; the
    // empty request log shows that the ids were refused before sending.
    for (const wchar_t* id : {L"../../admin", L"101?x=1", L"10 1", L"", L"%31"})
        EXPECT_TRUE(IheartStreamOptions(base, id).empty()) << id;
    EXPECT_TRUE(iheart.Requests().empty());
}

}  // namespace
