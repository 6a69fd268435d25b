// HLS: the playlist parser on a table of playlists, and HLS addresses played
// end to end from the web test server: a VOD playlist of three ADTS segments
// (reached through a master playlist and a redirect), the same as MPEG-TS,
// and a live playlist that grows and slides. The segments are the native
// ffmpeg's, cut from one encode; its decode of them joined is the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bass.h"
#include "platform/bass/net/hls_playlist.h"
#include "tests/platform_bass/bass_test_util.h"
#include "tests/support/web/web_server.h"

namespace {

using bassnet::HlsPlaylist;
using bassnet::ParseHlsPlaylist;

std::string ReadAll(const std::wstring& path) {
    std::string out;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        char buf[65536];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        fclose(f);
    }
    return out;
}

std::vector<float> Floats(const std::string& raw) {
    std::vector<float> out(raw.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
}

TEST(HlsPlaylistParser, ReadsMasterMediaLiveAndJunk) {
    const std::string base = "http://host:8000/radio/live/index.m3u8?token=1";
    {   // A master playlist: the highest bandwidth wins, quoted commas do not split attributes.
        const HlsPlaylist p = ParseHlsPlaylist(
            "#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.5,mp4a.40.2\"\r\nlow/index.m3u8\r\n"
            "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=1,BANDWIDTH=128000\r\n/abs/high.m3u8\r\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=128000\r\nhttps://other/equal.m3u8\r\n", base);
        ASSERT_TRUE(p.valid);
        ASSERT_EQ(p.variants.size(), 3u);
        EXPECT_EQ(p.variants[0].uri, "http://host:8000/radio/live/low/index.m3u8");
        EXPECT_EQ(p.variants[0].bandwidth, 64000);
        EXPECT_EQ(p.variants[1].uri, "http://host:8000/abs/high.m3u8");
        EXPECT_EQ(bassnet::PickHlsVariant(p), 1);
        EXPECT_TRUE(p.segments.empty());
    }
    {   // A VOD media playlist: durations, sequence numbers, the end.
        const HlsPlaylist p = ParseHlsPlaylist(
            "\xEF\xBB\xBF#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:41\n#EXTINF:5.5,Title, with comma\n"
            "a.aac\n#EXT-X-DISCONTINUITY\n#EXTINF:6,\n//cdn.example/b.aac\n#EXTINF:2.25\nhttp://x/c.ts\n#EXT-X-ENDLIST\n",
            base);
        ASSERT_TRUE(p.valid);
        EXPECT_FALSE(p.master());
        EXPECT_TRUE(p.ended);
        EXPECT_EQ(p.targetSeconds, 6);
        ASSERT_EQ(p.segments.size(), 3u);
        EXPECT_EQ(p.segments[0].uri, "http://host:8000/radio/live/a.aac");
        EXPECT_EQ(p.segments[0].seconds, 5.5);
        EXPECT_EQ(p.segments[0].sequence, 41);
        EXPECT_EQ(p.segments[1].uri, "http://cdn.example/b.aac");
        EXPECT_EQ(p.segments[2].uri, "http://x/c.ts");
        EXPECT_EQ(p.segments[2].sequence, 43);
        EXPECT_EQ(p.segments[2].seconds, 2.25);
    }
    {   // Live (no end), an encrypted one flagged.
        const HlsPlaylist live = ParseHlsPlaylist("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\ns1.aac\n", base);
        EXPECT_TRUE(live.valid);
        EXPECT_FALSE(live.ended);
        EXPECT_FALSE(live.encrypted);
        EXPECT_TRUE(ParseHlsPlaylist("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXTINF:2,\ns.aac\n", base).encrypted);
        EXPECT_FALSE(ParseHlsPlaylist("#EXTM3U\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:2,\ns.aac\n", base).encrypted);
    }
    struct Junk {
        const char* what;
        std::string text;
    };
    const Junk junk[] = {
        {"empty", ""},
        {"no header", "#EXTINF:2,\na.aac\n"},
        {"a plain list of addresses", "http://radio/stream.mp3\n"},
        {"header only", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n"},
        {"uri lines without their tags", "#EXTM3U\nhttp://radio/a.mp3\nb.mp3\n"},
        {"other schemes and control bytes", "#EXTM3U\n#EXTINF:1,\nfile:///c:/x.aac\n#EXTINF:1,\na\x01.aac\n"},
        {"binary", std::string("#EXTM3U\n\0\xff\xfe#EXTINF:", 17) + std::string(5000, '\xff')},
    };
    for (const Junk& j : junk) EXPECT_FALSE(ParseHlsPlaylist(j.text, base).valid) << j.what;
    // Relative addresses against bases without a path or with a query.
    EXPECT_EQ(bassnet::ResolveHlsUri("https://h", "a.ts"), "https://h/a.ts");
    EXPECT_EQ(bassnet::ResolveHlsUri("https://h/p/q.m3u8?x=/y", "a.ts"), "https://h/p/a.ts");
    EXPECT_EQ(bassnet::ResolveHlsUri("ftp://h/p/q.m3u8", "a.ts"), "");
    // Linear: a playlist of hundreds of thousands of lines parses, keeping a bounded number.
    std::string big = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    for (int i = 0; i < 200000; ++i) big += "#EXTINF:1,\ns.aac\n";
    const HlsPlaylist p = ParseHlsPlaylist(big, base);
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.segments.size(), bassnet::kMaxHlsEntries);
    EXPECT_TRUE(bassnet::LooksLikeHlsPlaylist(big));
    EXPECT_FALSE(bassnet::LooksLikeHlsPlaylist("#EXTM3U\n#EXTINF:-1,Radio\nhttp://radio/stream.mp3\n"));
}

class HlsStreams : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.ok); }
    bass_test::Engine engine;

    static std::vector<float> DecodeAll(HSTREAM s) {
        std::vector<float> out, block(8192);
        for (int i = 0; i < 20000; ++i) {
            const DWORD got = BASS_ChannelGetData(s, block.data(), DWORD(block.size() * 4) | BASS_DATA_FLOAT);
            if (got == DWORD(-1)) break;
            out.insert(out.end(), block.begin(), block.begin() + got / 4);
            if (got == 0) {
                if (BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED) break;
                Sleep(10);
            }
        }
        return out;
    }
    static void ExpectMatches(const std::vector<float>& pcm, const std::vector<float>& ref) {
        ASSERT_GT(ref.size(), size_t(44100 * 2 * 2));
        ASSERT_EQ(pcm.size(), ref.size());
        double worst = 0;
        for (size_t i = 0; i < pcm.size(); ++i) worst = std::max(worst, std::fabs(double(pcm[i]) - ref[i]));
        EXPECT_LE(worst, 1e-4);
    }
};

constexpr char kHlsType[] = "application/vnd.apple.mpegurl";

std::string Segment(int n, const char* ext) {
    return ReadAll(bass_test::Fixture(L"hls" + std::to_wstring(n) + (ext[0] == 'a' ? L".aac" : L".ts")));
}

TEST_F(HlsStreams, VodPlaylistsOfAdtsAndTsSegmentsDecodeInOrderWithTheirLength) {
    // Each ADTS segment begins with an ID3 time stamp, as packed audio does.
    const std::string id3 = bass_test::Id3v2Tag({{"TXXX", "com.apple.streaming.transportStreamTimestamp"}});
    web_test::WebServer server;
    ASSERT_TRUE(server.Ready()) << server.Error();
    for (int n = 0; n < 3; ++n) {
        server.Route("/seg/hls" + std::to_string(n) + ".aac", web_test::Bytes(id3 + Segment(n, "aac"), "audio/aac"));
        server.Route("/seg/hls" + std::to_string(n) + ".ts", web_test::Bytes(Segment(n, "ts"), "video/mp2t"));
        server.Route("/seg/hlsmp3_" + std::to_string(n) + ".ts",
                     web_test::Bytes(ReadAll(bass_test::Fixture(L"hlsmp3_" + std::to_wstring(n) + L".ts")), "video/mp2t"));
    }
    const std::string vod = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
                            "#EXTINF:1.0,\nhls0.aac\n#EXTINF:1.0,\n/seg/hls1.aac\n#EXTINF:1.0,\n" +
                            server.Url("/seg/hls2.aac") + "\n#EXT-X-ENDLIST\n";
    server.Route("/seg/vod.m3u8", web_test::Text(200, vod, kHlsType));
    std::string ts = vod;
    for (size_t at; (at = ts.find(".aac")) != std::string::npos;) ts.replace(at, 4, ".ts");
    server.Route("/seg/ts.m3u8", web_test::Text(200, ts, "audio/mpegurl"));
    std::string mp3 = ts;   // the same playlist of MPEG-TS segments holding MP3
    for (const char* n : {"0", "1", "2"}) {
        const size_t at = mp3.find(std::string("hls") + n + ".ts");
        mp3.replace(at, 3 + 1 + 3, std::string("hlsmp3_") + n + ".ts");
    }
    server.Route("/seg/mp3.m3u8", web_test::Text(200, mp3, kHlsType));
    // A master playlist whose best variant is reached through a redirect; the lower one is missing.
    server.Route("/master.m3u8", web_test::Text(200,
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=32000\nmissing.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=128000\nmoved.m3u8\n",
        kHlsType));
    server.Route("/moved.m3u8", web_test::Redirect(302, server.Url("/seg/vod.m3u8")));

    const std::vector<float> adtsRef = Floats(ReadAll(bass_test::Fixture(L"hls.aac.f32")));
    const std::vector<float> tsRef = Floats(ReadAll(bass_test::Fixture(L"hls.ts.f32")));
    const std::vector<float> mp3Ref = Floats(ReadAll(bass_test::Fixture(L"hls.mp3ts.f32")));
    struct Case {
        const char* path;
        const std::vector<float>* ref;
        std::string segment;   // the segments' names but for their number
    };
    for (const Case& c : {Case{"/seg/vod.m3u8", &adtsRef, "hls%.aac"}, Case{"/master.m3u8", &adtsRef, "hls%.aac"},
                          Case{"/seg/ts.m3u8", &tsRef, "hls%.ts"}, Case{"/seg/mp3.m3u8", &mp3Ref, "hlsmp3_%.ts"}}) {
        SCOPED_TRACE(c.path);
        server.ClearRequests();
        const HSTREAM s = BASS_StreamCreateURL(server.Url(c.path).c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                               nullptr, nullptr);
        ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_EQ(info.chans, 2u);
        // A recording: the length its playlist gives, before a byte is decoded.
        EXPECT_NEAR(BASS_ChannelBytes2Seconds(s, BASS_ChannelGetLength(s, BASS_POS_BYTE)), 3.0, 0.1);
        const std::vector<float> pcm = DecodeAll(s);
        ExpectMatches(pcm, *c.ref);
        EXPECT_NEAR(double(pcm.size() / 2) / 44100.0, 3.0, 0.1);
        // Downloaded whole, it seeks like a downloaded file, and its length is exact.
        const size_t at = 44100 * 3 / 2;
        ASSERT_TRUE(BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, 1.5), BASS_POS_BYTE)) << BASS_ErrorGetCode();
        const std::vector<float> after = DecodeAll(s);
        EXPECT_EQ(after.size(), pcm.size() - at * 2);
        double worst = 0;
        for (size_t i = 0; i < std::min(after.size(), size_t(20000)); ++i)
            worst = std::max(worst, std::fabs(double(after[i]) - pcm[at * 2 + i]));
        EXPECT_LE(worst, 1e-4);
        EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), QWORD(pcm.size()) * sizeof(float));
        BASS_StreamFree(s);
        // The segments were asked for once each, in order.
        std::vector<std::string> segments, expected;
        for (const auto& r : server.Requests())
            if (r.path.rfind("/seg/hls", 0) == 0) segments.push_back(r.path);
        for (char n : {'0', '1', '2'}) {
            std::string name = c.segment;
            name[name.find('%')] = n;
            expected.push_back("/seg/" + name);
        }
        EXPECT_EQ(segments, expected);
    }
    // A playlist that names no segment we can fetch, or is no HLS at all, is refused.
    server.Route("/broken.m3u8", web_test::Text(200, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nnone.aac\n#EXT-X-ENDLIST\n", kHlsType));
    server.Route("/plain.m3u8", web_test::Text(200, "#EXTM3U\nhttp://127.0.0.1:1/stream.mp3\n", "audio/x-mpegurl"));
    for (const char* path : {"/broken.m3u8", "/plain.m3u8"}) {
        EXPECT_EQ(BASS_StreamCreateURL(server.Url(path).c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u) << path;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM) << path;
    }
}

// A live playlist that slides on, and one whose media sequence starts again
// lower (its encoder was restarted), which is joined anew instead of waiting
// for numbers it passed: each segment is fetched once, in order.
TEST_F(HlsStreams, ALivePlaylistIsFollowedAsItSlidesAndWhenItStartsAgain) {
    struct Case {
        const char* what;
        const char* first;   // the first look's window
        const char* later;   // every later look's
    };
    const Case cases[] = {
        {"slides", "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1,\nhls0.aac\n#EXTINF:1,\nhls1.aac\n",
         "#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:1,\nhls1.aac\n#EXTINF:1,\nhls2.aac\n"},
        {"starts again", "#EXT-X-MEDIA-SEQUENCE:500\n#EXTINF:1,\nhls0.aac\n#EXTINF:1,\nhls1.aac\n",
         "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1,\nhls2.aac\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        web_test::WebServer server;
        ASSERT_TRUE(server.Ready()) << server.Error();
        for (int n = 0; n < 3; ++n)
            server.Route("/hls" + std::to_string(n) + ".aac", web_test::Bytes(Segment(n, "aac"), "audio/aac"));
        std::atomic<int> looks{0};
        // The first window, then the later one; from the third look on, the end.
        server.Route("/live.m3u8", [&](const web_test::Request&) {
            const int look = looks++;
            std::string text = std::string("#EXTM3U\n#EXT-X-TARGETDURATION:1\n") + (look == 0 ? c.first : c.later);
            if (look >= 2) text += "#EXT-X-ENDLIST\n";
            return web_test::Text(200, text, kHlsType);
        });
        const HSTREAM s = BASS_StreamCreateURL(server.Url("/live.m3u8").c_str(), 0,
                                               BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
        ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), QWORD(-1));   // live: no length
        const std::vector<float> pcm = DecodeAll(s);
        ExpectMatches(pcm, Floats(ReadAll(bass_test::Fixture(L"hls.aac.f32"))));
        BASS_StreamFree(s);
        EXPECT_GE(looks.load(), 3);
        EXPECT_EQ(server.RequestsTo("/hls1.aac").size(), 1u);
        EXPECT_EQ(server.RequestsTo("/hls2.aac").size(), 1u);
    }
}

// A segment that fails is asked for once more and then skipped: the
// stream goes on with the next one.
TEST_F(HlsStreams, ASegmentAnswering404IsRetriedThenSkipped) {
    web_test::WebServer server;
    ASSERT_TRUE(server.Ready()) << server.Error();
    for (int n : {0, 2}) server.Route("/hls" + std::to_string(n) + ".aac", web_test::Bytes(Segment(n, "aac"), "audio/aac"));
    server.Route("/vod.m3u8", web_test::Text(200,
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhls0.aac\n#EXTINF:1,\nhls1.aac\n#EXTINF:1,\nhls2.aac\n"
        "#EXT-X-ENDLIST\n", kHlsType));
    const HSTREAM s = BASS_StreamCreateURL(server.Url("/vod.m3u8").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                           nullptr, nullptr);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    const std::vector<float> pcm = DecodeAll(s);
    BASS_StreamFree(s);
    EXPECT_NEAR(double(pcm.size() / 2) / 44100.0, 2.0, 0.1);
    EXPECT_EQ(server.RequestsTo("/hls1.aac").size(), 2u);
    EXPECT_EQ(server.RequestsTo("/hls2.aac").size(), 1u);
}

// A playlist of 300 MB, declared or not, is refused within the network
// time-out, without reading it through.
void HugePlaylist(SOCKET client, const web_test::Request& request, web_test::WebServer& server) {
    constexpr long long kBytes = 300ll << 20;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\nConnection: close\r\n";
    if (request.path == "/declared.m3u8") head += "Content-Length: " + std::to_string(kBytes) + "\r\n";
    if (!web_test::WebServer::SendBytes(client, head + "\r\n#EXTM3U\n#EXT-X-TARGETDURATION:1\n")) return;
    std::string lines;
    while (lines.size() < 65536) lines += "#EXTINF:1,\nsegment.aac\n";
    for (long long sent = 0; sent < kBytes && !server.Stopping(); sent += (long long)lines.size())
        if (!web_test::WebServer::SendBytes(client, lines)) return;
}

TEST_F(HlsStreams, AHugePlaylistIsRefusedWithinTheNetworkTimeOut) {
    web_test::WebServer server(HugePlaylist);
    ASSERT_TRUE(server.Ready()) << server.Error();
    constexpr DWORD kTimeout = 3000;
    const DWORD before = BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kTimeout);
    for (const char* path : {"/declared.m3u8", "/endless.m3u8"}) {
        SCOPED_TRACE(path);
        const DWORD start = GetTickCount();
        EXPECT_EQ(BASS_StreamCreateURL(server.Url(path).c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
        EXPECT_LT(GetTickCount() - start, kTimeout + 500);
    }
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, before);
}

} // namespace
