// Network streams against a real HTTP server on 127.0.0.1: a finite WAV and
// MP3 body (length, level, headers, download-complete sync), an endless
// stream with ICY metadata every N bytes (titles, META sync, no length), and
// the failures: nothing listening, a server that never answers, 404, a page
// that is no audio, TLS to a plain server. The ICY de-interleaver is also
// tested on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bass.h"
#include "bass_fx.h"
#include "platform/bass/mixer.h"
#include "platform/bass/net/icy_metadata.h"
#include "platform/bass/net/net_threads.h"
#include "tests/support/test_paths.h"
#include "tests/support/web/web_server.h"

namespace {

using Server = web_test::WebServer;
using web_test::Request;

constexpr int kRate = 44100;

std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

std::string WavHeader(uint32_t dataBytes) {
    return "RIFF" + Le32(dataBytes == 0xFFFFFFFFu ? dataBytes : dataBytes + 36) + "WAVE" + "fmt " + Le32(16) + Le16(1) +
           Le16(2) + Le32(kRate) + Le32(kRate * 4) + Le16(4) + Le16(16) + "data" + Le32(dataBytes);
}

// Stereo 16-bit sine samples from frame `start`, as bytes.
std::string SineBytes(int64_t start, int frames, double amplitude = 0.5) {
    std::string out;
    out.reserve(size_t(frames) * 4);
    for (int64_t f = start; f < start + frames; ++f) {
        const int16_t v = int16_t(std::lround(amplitude * 32767 * std::sin(2 * 3.14159265358979 * 440.0 * f / kRate)));
        out += Le16(uint16_t(v));
        out += Le16(uint16_t(v));
    }
    return out;
}

std::string FixtureBytes(const wchar_t* name) {
    return testing_support::ReadFileBytes(testing_support::BuildDir() + L"\\tests\\platform_bass\\fixtures\\" + name);
}

// One ICY metadata block: length byte and the text padded to 16 bytes.
std::string IcyBlock(const std::string& text) {
    std::string t = text;
    t.resize((t.size() + 15) / 16 * 16, '\0');
    return std::string(1, char(t.size() / 16)) + t;
}

std::atomic<int> MetaSyncs{0}, DownloadSyncs{0};
void CALLBACK CountMeta(HSYNC, DWORD, DWORD, void*) { ++MetaSyncs; }
void CALLBACK CountDownload(HSYNC, DWORD, DWORD, void*) { ++DownloadSyncs; }

class NetStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 3000);
        BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 10000);
        BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 50);
        BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
        MetaSyncs = 0;
        DownloadSyncs = 0;
    }
    void TearDown() override { BASS_Free(); }

    // Reads up to maxFrames; a stall (nothing yet) is waited out for at most 5 s.
    static std::vector<float> ReadFrames(HSTREAM s, size_t maxFrames) {
        std::vector<float> all, buf(8192);
        int stalls = 0;
        while (all.size() / 2 < maxFrames) {
            const DWORD got = BASS_ChannelGetData(s, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT);
            if (got == DWORD(-1)) break;
            if (got == 0) {
                if (++stalls > 500) break;
                Sleep(10);
                continue;
            }
            all.insert(all.end(), buf.begin(), buf.begin() + got / 4);
        }
        return all;
    }
    static double RmsDb(const std::vector<float>& v, size_t from, size_t to) {
        to = std::min(to, v.size());
        if (from >= to) return -1000.0;
        double s = 0;
        for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
        return 10.0 * std::log10(s / double(to - from) + 1e-30);
    }
    static bool WaitUntil(const std::function<bool()>& done, int ms = 3000) {
        for (int i = 0; i < ms / 10; ++i) {
            if (done()) return true;
            Sleep(10);
        }
        return done();
    }
};

std::string g_agent;  // user agent of the last request

void Finite(SOCKET c, const Request& request, Server&) {
    g_agent = request.Header("user-agent");
    std::string body, type;
    if (request.path == "/tone.wav") {
        body = WavHeader(kRate * 2 * 4) + SineBytes(0, kRate * 2);
        type = "audio/wav";
    } else if (request.path == "/tone.mp3") {
        body = FixtureBytes(L"tone.mp3");
        type = "audio/mpeg";
    } else if (request.path == "/tone.ogg") {
        body = FixtureBytes(L"tone.ogg");
        type = "audio/ogg";
    } else if (request.path == "/chained.ogg") {
        // As a station sends it: no length, a link per song.
        Server::SendBytes(c, "HTTP/1.1 200 OK\r\nContent-Type: audio/ogg\r\nConnection: close\r\n\r\n" +
                                 FixtureBytes(L"chained.ogg"));
        return;
    } else if (request.path == "/page") {
        body = "<html><body>Not audio</body></html>";
        type = "text/html";
    } else {
        Server::SendBytes(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    Server::SendBytes(c, "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body);
}

struct FiniteCase {
    const char* path;
    double seconds;
    double lengthTolerance;  // seconds
};

TEST_F(NetStreamTest, FiniteBodiesHaveALengthTheirHeadersAndTheDownloadSync) {
    Server server(Finite);
    const FiniteCase cases[] = {{"/tone.wav", 2.0, 0.0}, {"/tone.mp3", 3.0, 0.15}, {"/tone.ogg", 3.0, 0.15}};
    for (const auto& c : cases) {
        DownloadSyncs = 0;
        const std::string url = server.Url(c.path);
        HSTREAM s = BASS_StreamCreateURL(url.c_str(), 0, BASS_STREAM_DECODE | BASS_STREAM_STATUS | BASS_SAMPLE_FLOAT,
                                         nullptr, nullptr);
        ASSERT_NE(s, 0u) << c.path << " error " << BASS_ErrorGetCode();
        EXPECT_EQ(g_agent, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
        ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_DOWNLOAD | BASS_SYNC_ONETIME, 0, CountDownload, nullptr), 0u);
        const QWORD bytes = BASS_ChannelGetLength(s, BASS_POS_BYTE);
        ASSERT_NE(bytes, QWORD(-1)) << c.path;
        EXPECT_NEAR(BASS_ChannelBytes2Seconds(s, bytes), c.seconds, c.lengthTolerance + 1e-6) << c.path;
        const char* http = BASS_ChannelGetTags(s, BASS_TAG_HTTP);
        ASSERT_NE(http, nullptr);
        EXPECT_EQ(std::string(http).rfind("HTTP/1.1 200", 0), 0u) << http;
        bool sawLength = false;
        for (const char* p = http; *p; p += strlen(p) + 1) sawLength |= strncmp(p, "Content-Length:", 15) == 0;
        EXPECT_TRUE(sawLength);
        const auto pcm = ReadFrames(s, size_t(kRate) * 10);
        EXPECT_NEAR(double(pcm.size() / 2) / kRate, c.seconds, c.lengthTolerance + 1e-6) << c.path;
        EXPECT_NEAR(RmsDb(pcm, size_t(kRate / 2) * 2, size_t(kRate * 3 / 2) * 2), 20 * std::log10(0.5 / std::sqrt(2.0)),
                    0.5)
            << c.path;
        EXPECT_TRUE(WaitUntil([] { return DownloadSyncs.load() == 1; })) << c.path;
        BASS_StreamFree(s);
    }
}

// A station's Ogg Vorbis read front to back: a chain's links (the stereo
// tone, then a mono link of 1.5 s at 660 Hz) play one after the other,
// each whole, the mono one on the left.
TEST_F(NetStreamTest, ChainedOggStationPlaysEveryLinkWhole) {
    Server server(Finite);
    HSTREAM s = BASS_StreamCreateURL(server.Url("/chained.ogg").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                     nullptr, nullptr);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    const auto pcm = ReadFrames(s, size_t(kRate) * 10);
    ASSERT_EQ(pcm.size() / 2, size_t(kRate) * 3 + size_t(kRate) * 3 / 2);
    std::vector<float> left, right;
    for (size_t i = size_t(kRate) * 3 * 2; i < pcm.size(); i += 2) {
        left.push_back(pcm[i]);
        right.push_back(pcm[i + 1]);
    }
    EXPECT_NEAR(RmsDb(left, 0, left.size()), 20 * std::log10(0.125 / std::sqrt(2.0)), 0.5);   // ffmpeg's sine
    EXPECT_LT(RmsDb(right, 0, right.size()), -200.0);
    BASS_StreamFree(s);
}

TEST_F(NetStreamTest, WavBodyDecodesSampleExact) {
    Server server(Finite);
    HSTREAM s = BASS_StreamCreateURL(server.Url("/tone.wav").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                     nullptr, nullptr);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    const auto pcm = ReadFrames(s, size_t(kRate) * 10);
    const std::string expected = SineBytes(0, kRate * 2);
    ASSERT_EQ(pcm.size(), expected.size() / 2);
    for (size_t i = 0; i < pcm.size(); i += 997) {
        const int16_t v = int16_t(uint8_t(expected[2 * i]) | uint8_t(expected[2 * i + 1]) << 8);
        ASSERT_FLOAT_EQ(pcm[i], v / 32768.0f) << i;
    }
    // The whole body is here: a seek lands on the exact frame.
    ASSERT_TRUE(BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, 1.0), BASS_POS_BYTE)) << BASS_ErrorGetCode();
    std::vector<float> after(2000);
    ASSERT_EQ(BASS_ChannelGetData(s, after.data(), DWORD(after.size() * 4) | BASS_DATA_FLOAT), after.size() * 4);
    for (size_t i = 0; i < after.size(); ++i) {
        const size_t at = size_t(kRate) * 2 + i;
        const int16_t v = int16_t(uint8_t(expected[2 * at]) | uint8_t(expected[2 * at + 1]) << 8);
        ASSERT_FLOAT_EQ(after[i], v / 32768.0f) << i;
    }
    BASS_StreamFree(s);
}

// An endless WAV stream with ICY metadata every kInterval bytes; the title
// changes every kTitleEvery blocks.
constexpr size_t kInterval = 8000;
constexpr int kTitleEvery = 20;

// "/icy" answers with a SHOUTcast 1 server's status line.
void Live(SOCKET c, const Request& request, Server& server) {
    if (request.Header("icy-metadata") != "1") {
        Server::SendBytes(c, "HTTP/1.0 400 Bad Request\r\n\r\n");
        return;
    }
    const std::string status = request.path == "/icy" ? "ICY 200 OK" : "HTTP/1.0 200 OK";
    if (!Server::SendBytes(c, status + "\r\nContent-Type: audio/wav\r\nicy-name:  Test Radio\r\nicy-br: 1411\r\n"
                         "icy-metaint: " + std::to_string(kInterval) + "\r\n\r\n"))
        return;
    std::string audio = WavHeader(0xFFFFFFFFu);
    int64_t frame = 0;
    for (int block = 0; !server.Stopping(); ++block) {
        while (audio.size() < kInterval) {
            audio += SineBytes(frame, 2000);
            frame += 2000;
        }
        std::string out = audio.substr(0, kInterval);
        audio.erase(0, kInterval);
        if (block % kTitleEvery == 0)
            out += IcyBlock("StreamTitle='Artist - Song " + std::to_string(block / kTitleEvery + 1) + "';");
        else
            out += IcyBlock("");
        if (!Server::SendBytes(c, out)) return;
    }
}

TEST_F(NetStreamTest, EndlessStreamGivesNoLengthAndItsMetadata) {
    Server server(Live);
    HSTREAM s = BASS_StreamCreateURL(server.Url("/live").c_str(), 0,
                                     BASS_STREAM_DECODE | BASS_STREAM_STATUS | BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_META, 0, CountMeta, nullptr), 0u);
    EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), QWORD(-1));
    EXPECT_FALSE(BASS_ChannelSetPosition(s, 0, BASS_POS_BYTE));  // nothing to seek in
    const char* http = BASS_ChannelGetTags(s, BASS_TAG_HTTP);
    ASSERT_NE(http, nullptr);
    bool sawName = false;
    for (const char* p = http; *p; p += strlen(p) + 1) sawName |= strncmp(p, "icy-name:", 9) == 0 && strstr(p, "Test Radio");
    EXPECT_TRUE(sawName) << testing::PrintToString(std::string(http, 200));
    // The metadata is that of the download position, ahead of what is heard.
    const char* meta = BASS_ChannelGetTags(s, BASS_TAG_META);
    ASSERT_NE(meta, nullptr);
    const std::string firstTitle = meta;
    EXPECT_EQ(firstTitle.rfind("StreamTitle='Artist - Song ", 0), 0u) << firstTitle;

    // Read past two title changes: the audio stays a clean sine (the
    // metadata bytes are out of it) and the later titles arrive.
    const size_t frames = kInterval / 4 * kTitleEvery * 3;
    const auto pcm = ReadFrames(s, frames);
    ASSERT_GE(pcm.size() / 2, frames);
    for (size_t f = 0; f < frames; f += 1001) {
        const float want = float(std::lround(0.5 * 32767 * std::sin(2 * 3.14159265358979 * 440.0 * double(f) / kRate))) / 32768.0f;
        ASSERT_NEAR(pcm[2 * f], want, 1e-6) << "frame " << f;
    }
    // The download goes on as the buffer empties: a new title arrives.
    EXPECT_TRUE(WaitUntil([&] { return std::string(BASS_ChannelGetTags(s, BASS_TAG_META)) != firstTitle; }));
    meta = BASS_ChannelGetTags(s, BASS_TAG_META);
    EXPECT_EQ(std::string(meta).rfind("StreamTitle='Artist - Song ", 0), 0u);
    ReadFrames(s, 1000);  // syncs are delivered as the stream is read
    EXPECT_TRUE(WaitUntil([] { return MetaSyncs.load() >= 2; }));
    ASSERT_TRUE(BASS_StreamFree(s));
}

// A SHOUTcast 1 server's "ICY 200 OK" is read as the HTTP/1.0 answer it
// stands for: its headers are the ICY tags, its metadata leaves the audio.
TEST_F(NetStreamTest, AStationAnsweringIcy200OkKeepsItsHeadersAndTitles) {
    Server server(Live);
    HSTREAM s = BASS_StreamCreateURL(server.Url("/icy").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr,
                                     nullptr);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), QWORD(-1));
    const char* icy = BASS_ChannelGetTags(s, BASS_TAG_ICY);
    ASSERT_NE(icy, nullptr);
    EXPECT_EQ(std::string(icy).rfind("ICY 200", 0), 0u) << icy;
    bool sawName = false, sawInterval = false;
    for (const char* p = icy; *p; p += strlen(p) + 1) {
        sawName |= strncmp(p, "icy-name:", 9) == 0 && strstr(p, "Test Radio");
        sawInterval |= strncmp(p, "icy-metaint:", 12) == 0;
    }
    EXPECT_TRUE(sawName);
    EXPECT_TRUE(sawInterval);
    const char* meta = BASS_ChannelGetTags(s, BASS_TAG_META);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(std::string(meta).rfind("StreamTitle='Artist - Song ", 0), 0u) << meta;
    const size_t frames = kInterval / 4 * 4;
    const auto pcm = ReadFrames(s, frames);
    ASSERT_GE(pcm.size() / 2, frames);
    for (size_t f = 0; f < frames; f += 1001) {
        const float want = float(std::lround(0.5 * 32767 * std::sin(2 * 3.14159265358979 * 440.0 * double(f) / kRate))) / 32768.0f;
        ASSERT_NEAR(pcm[2 * f], want, 1e-6) << "frame " << f;
    }
    BASS_StreamFree(s);
}

std::mutex StallLock;
std::vector<DWORD> StallEvents;   // the data of each STALL sync: 0 stalled, 1 resumed
void CALLBACK NoteStall(HSYNC, DWORD, DWORD data, void*) {
    std::lock_guard<std::mutex> l(StallLock);
    StallEvents.push_back(data);
}

// A stream that stops before its end tells how, as the vendor's library
// does: the download sync at its end, the file positions (whether it is
// still connected, what came of the declared size) and, for one that
// stalled, a stall that the end closes without a resumption.
TEST_F(NetStreamTest, AStreamThatStopsSaysHowItsDownloadEnded) {
    constexpr DWORD kTimeout = 1500;
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kTimeout);
    const std::string second = SineBytes(0, kRate);                 // 1 s of audio
    const std::string file = WavHeader(kRate * 4 * 3) + SineBytes(0, kRate * 3);   // 3 s
    Server server;
    ASSERT_TRUE(server.Ready()) << server.Error();
    web_test::Response whole = web_test::Bytes(file, "audio/wav");
    web_test::Response closes = web_test::Bytes(WavHeader(0xFFFFFFFFu) + second, "audio/wav");
    closes.contentLength = false;   // a station: no length, then the server closes
    web_test::Response shortBody = web_test::Bytes(file.substr(0, 44 + second.size()), "audio/wav");
    shortBody.headers = {{"Content-Length", std::to_string(file.size())}};
    web_test::Response reset = web_test::Bytes(file, "audio/wav");
    reset.behaviour = web_test::Behaviour::ResetMidBody;
    reset.resetAfterBytes = 44 + second.size();
    web_test::Response stalls = web_test::Bytes(WavHeader(0xFFFFFFFFu) + second + std::string(kRate * 40, '\0'), "audio/wav");
    stalls.contentLength = false;
    stalls.behaviour = web_test::Behaviour::StallMidBody;
    stalls.resetAfterBytes = 44 + second.size();
    server.Route("/whole.wav", whole);
    server.Route("/closes", closes);
    server.Route("/short.wav", shortBody);
    server.Route("/reset.wav", reset);
    server.Route("/stalls", stalls);
    struct Case {
        const char* path;
        double seconds;   // audio that came
        bool sized;       // a declared length
        bool whole;       // the download ended as the server meant it to
        bool stalled;     // stalled until its end
        bool allCame;     // every byte sent arrives (a reset may drop what was not read yet)
    };
    const Case cases[] = {
        {"/whole.wav", 3.0, true, true, false, true},
        {"/closes", 1.0, false, true, false, true},
        {"/short.wav", 1.0, true, false, false, true},
        {"/reset.wav", 1.0, true, false, false, false},
        {"/stalls", 1.0, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DownloadSyncs = 0;
        {
            std::lock_guard<std::mutex> l(StallLock);
            StallEvents.clear();
        }
        const DWORD opened = GetTickCount();
        HSTREAM s = BASS_StreamCreateURL(server.Url(c.path).c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                         nullptr, nullptr);
        ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
        ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_DOWNLOAD, 0, CountDownload, nullptr), 0u);
        ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_STALL, 0, NoteStall, nullptr), 0u);
        std::vector<float> pcm, block(4096);
        for (;;) {
            const DWORD got = BASS_ChannelGetData(s, block.data(), DWORD(block.size() * 4) | BASS_DATA_FLOAT);
            if (got == DWORD(-1)) break;
            pcm.insert(pcm.end(), block.begin(), block.begin() + got / 4);
            if (got == 0) Sleep(10);
            ASSERT_LT(GetTickCount() - opened, 4 * kTimeout + 3000) << "never ended";
        }
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
        const double seconds = double(pcm.size() / 2) / kRate;
        if (c.allCame) EXPECT_NEAR(seconds, c.seconds, 0.01);
        else EXPECT_LE(seconds, c.seconds + 0.01);
        EXPECT_TRUE(WaitUntil([] { return DownloadSyncs.load() == 1; }));
        EXPECT_EQ(BASS_StreamGetFilePosition(s, BASS_FILEPOS_CONNECTED), 0u);
        const QWORD size = BASS_StreamGetFilePosition(s, BASS_FILEPOS_END);
        const QWORD came = BASS_StreamGetFilePosition(s, BASS_FILEPOS_DOWNLOAD);
        const QWORD sent = c.path == std::string("/whole.wav") ? file.size() : 44 + second.size();
        if (c.allCame) EXPECT_EQ(came, sent);
        else EXPECT_LE(came, sent);
        if (c.sized) {
            EXPECT_EQ(size, file.size());
            EXPECT_EQ(came == size, c.whole);
        } else {
            // Without a declared length, the size is what came once it all came.
            EXPECT_EQ(size, c.whole ? came : QWORD(-1));
        }
        if (c.stalled) {
            Sleep(100);   // the syncs of the last reads are delivered
            std::lock_guard<std::mutex> l(StallLock);
            EXPECT_TRUE(!StallEvents.empty() && StallEvents.back() == 0) << StallEvents.size();
        }
        BASS_StreamFree(s);
    }
    // A stream still downloading is connected.
    HSTREAM s = BASS_StreamCreateURL(server.Url("/stalls").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(BASS_StreamGetFilePosition(s, BASS_FILEPOS_CONNECTED), 1u);
    BASS_StreamFree(s);
}

void Slow(SOCKET, const Request&, Server& server) {
    while (!server.Stopping()) Sleep(20);  // never answers
}

TEST_F(NetStreamTest, FailuresGiveTheirErrorCodes) {
    Server finite(Finite);
    Server slow(Slow);
    finite.RefuseTlsGreetings();
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 1000);
    struct Case {
        const char* what;
        std::string url;
        int error;
    };
    const Case cases[] = {
        {"nothing listening", "http://127.0.0.1:" + std::to_string(web_test::UnusedPort()) + "/x", BASS_ERROR_FILEOPEN},
        {"never answers", slow.Url("/x"), BASS_ERROR_TIMEOUT},
        {"404", finite.Url("/missing"), BASS_ERROR_FILEOPEN},
        {"html page", finite.Url("/page"), BASS_ERROR_FILEFORM},
        {"tls to a plain server", "https://127.0.0.1:" + std::to_string(finite.Port()) + "/tone.wav", BASS_ERROR_SSL},
        {"not http", "ftp://127.0.0.1/x", BASS_ERROR_FILEOPEN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BASS_StreamCreateURL(c.url.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u) << c.what;
        EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.what;
    }
    // bass_aac's opener refuses what is no AAC with the format error.
    EXPECT_EQ(BASS_AAC_StreamCreateURL(finite.Url("/tone.wav").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

// Redirects, pages and hostile bodies, each a path of one server.
void Hostile(SOCKET c, const Request& request, Server& server) {
    auto is = [&](const char* path) { return request.target == path; };
    const std::string wav = WavHeader(kRate * 4) + SineBytes(0, kRate);
    if (is("/loop")) {
        Server::SendBytes(c, "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (is("/hop1")) {
        Server::SendBytes(c, "HTTP/1.1 301 Moved\r\nLocation: /hop2\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (is("/hop2")) {
        Server::SendBytes(c, "HTTP/1.1 307 Moved\r\nLocation: " + server.Url("/tone.wav") +
                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (request.target.rfind("/chain", 0) == 0) {
        // "/chainN": N redirects in a row before the stream.
        const int left = std::atoi(request.target.c_str() + 6);
        Server::SendBytes(c, "HTTP/1.1 302 Found\r\nLocation: " +
                                 (left > 1 ? "/chain" + std::to_string(left - 1) : std::string("/tone.wav")) +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (is("/tone.wav")) {
        Server::SendBytes(c, "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " + std::to_string(wav.size()) +
                            "\r\nConnection: close\r\n\r\n" + wav);
    } else if (is("/page-chunked")) {
        Server::SendBytes(c, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nTransfer-Encoding: chunked\r\n"
                        "Connection: close\r\n\r\n1a\r\n<html><body>Hi</body></html\r\n0\r\n\r\n");
    } else if (is("/page-untyped")) {
        Server::SendBytes(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n\r\n  <!DOCTYPE html><html><body>" +
                            std::string(4000, 'x') + "</body></html>");
    } else if (is("/json")) {
        Server::SendBytes(c, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 9\r\n"
                        "Connection: close\r\n\r\n{\"a\": 1}\n");
    } else if (is("/huge-id3")) {
        // An ID3v2 header declaring 256 MiB, then zeros without end.
        std::string head = "ID3\x03\x00\x00\x7f\x7f\x7f\x7f";
        if (!Server::SendBytes(c, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + head)) return;
        const std::string zeros(65536, '\0');
        while (!server.Stopping() && Server::SendBytes(c, zeros)) {
        }
    } else if (is("/headers-only")) {
        // Answers at once, then never sends a byte of the body.
        if (!Server::SendBytes(c, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")) return;
        while (!server.Stopping()) Sleep(20);
    } else if (is("/late-headers")) {
        // The first bytes come late, the body never: both share one time-out.
        for (int i = 0; i < 40 && !server.Stopping(); ++i) Sleep(20);
        if (!Server::SendBytes(c, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")) return;
        while (!server.Stopping()) Sleep(20);
    } else {
        Server::SendBytes(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
}

TEST_F(NetStreamTest, RedirectsAreFollowedAndLoopsPagesAndHostileBodiesFailQuicklyWithTheirCause) {
    Server server(Hostile);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 3000);
    // Two hops, one of them absolute, lead to the stream.
    HSTREAM s = BASS_StreamCreateURL(server.Url("/hop1").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr,
                                     nullptr);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), QWORD(kRate) * 8);
    BASS_StreamFree(s);
    // Five hops at most, as every HTTP client of the player allows.
    s = BASS_StreamCreateURL(server.Url("/chain5").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    EXPECT_NE(s, 0u) << BASS_ErrorGetCode();
    BASS_StreamFree(s);
    EXPECT_EQ(BASS_StreamCreateURL(server.Url("/chain6").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);

    struct Case {
        const char* path;
        int error;
        DWORD withinMs;
    };
    const Case cases[] = {
        {"/loop", BASS_ERROR_FILEOPEN, 1500},          // a connection that leads nowhere
        {"/page-chunked", BASS_ERROR_FILEFORM, 1500},  // a web page, not a stream
        {"/page-untyped", BASS_ERROR_FILEFORM, 1500},
        {"/json", BASS_ERROR_FILEFORM, 1500},
        {"/huge-id3", BASS_ERROR_FILEFORM, 3400},      // bounded by the open's own waits
    };
    for (const auto& c : cases) {
        for (bool aac : {false, true}) {
            const DWORD start = GetTickCount();
            const std::string url = server.Url(c.path);
            const HSTREAM h = aac ? BASS_AAC_StreamCreateURL(url.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr)
                                  : BASS_StreamCreateURL(url.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
            const DWORD took = GetTickCount() - start;
            EXPECT_EQ(h, 0u) << c.path;
            EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.path << (aac ? " (aac)" : "");
            EXPECT_LT(took, c.withinMs) << c.path << (aac ? " (aac)" : "");
        }
    }
}

TEST_F(NetStreamTest, DeadAddressesTakeOneTimeOutInAllAndLeaveNoThreadBehind) {
    Server slow(Slow);
    Server hostile(Hostile);
    constexpr DWORD kTimeout = 800;
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kTimeout);
    struct Case {
        std::string url;
        DWORD flags;
    };
    const Case cases[] = {{slow.Url("/x"), 0}, {slow.Url("/x"), BASS_STREAM_BLOCK}, {hostile.Url("/headers-only"), 0},
                          {hostile.Url("/late-headers"), 0}};
    for (const auto& c : cases) {
        for (bool aac : {false, true}) {
            const DWORD flags = BASS_STREAM_DECODE | BASS_STREAM_STATUS | BASS_SAMPLE_FLOAT | c.flags;
            const DWORD start = GetTickCount();
            const HSTREAM h = aac ? BASS_AAC_StreamCreateURL(c.url.c_str(), 0, flags, nullptr, nullptr)
                                  : BASS_StreamCreateURL(c.url.c_str(), 0, flags, nullptr, nullptr);
            const DWORD took = GetTickCount() - start;
            EXPECT_EQ(h, 0u) << c.url;
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT) << c.url;
            EXPECT_LT(took, kTimeout + 500) << c.url << (aac ? " aac" : "");   // scheduling slack under load
        }
    }
    // What a failed open started has ended, or ends with the engine.
    EXPECT_TRUE(WaitUntil([] { return bassnet::RunningNetThreads() == 0; }, 3000)) << bassnet::RunningNetThreads();
    BASS_Free();
    EXPECT_EQ(bassnet::RunningNetThreads(), 0);
    ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
}

// An open's own time-out (BASS_CONFIG_THREAD) is its thread's alone, and
// BASS_Free, on a window's thread during a device switch, does not wait for
// a connection still running on another.
TEST_F(NetStreamTest, AThreadsOwnTimeOutStaysItsOwnAndBassFreeDoesNotWaitForAConnection) {
    Server slow(Slow);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 4000);
    std::atomic<DWORD> openTook{0};
    std::thread shortOne([&] {
        BASS_SetConfig(BASS_CONFIG_THREAD | BASS_CONFIG_NET_TIMEOUT, 300);
        EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_THREAD | BASS_CONFIG_NET_TIMEOUT), 300u);
        const DWORD start = GetTickCount();
        EXPECT_EQ(BASS_StreamCreateURL(slow.Url("/x").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
        openTook = GetTickCount() - start;
        BASS_SetConfig(BASS_CONFIG_THREAD | BASS_CONFIG_NET_TIMEOUT, DWORD(-1));
        EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_THREAD | BASS_CONFIG_NET_TIMEOUT), 4000u);
    });
    shortOne.join();
    EXPECT_LT(openTook.load(), 300u + 500u);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT), 4000u) << "another thread's open would take 300 ms";

    std::atomic<bool> longDone{false};
    std::thread longOne([&] {
        BASS_StreamCreateURL(slow.Url("/x").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
        longDone = true;
    });
    Sleep(300);
    const DWORD start = GetTickCount();
    BASS_Free();
    EXPECT_LT(GetTickCount() - start, 500u) << "BASS_Free waited for the connection";
    longOne.join();
    EXPECT_TRUE(longDone.load());
    ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
}

std::atomic<int> ProcCalls{0};
void CALLBACK CountDownloadProc(const void*, DWORD, void*) { ++ProcCalls; }

TEST_F(NetStreamTest, FreeingAStreamIsQuickAndEndsTheCallsToItsDownloadProcedure) {
    Server server(Live);
    HSTREAM s = BASS_StreamCreateURL(server.Url("/live").c_str(), 0, BASS_SAMPLE_FLOAT, CountDownloadProc, nullptr);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    ASSERT_TRUE(WaitUntil([] { return ProcCalls.load() > 3; }));
    Sleep(200);
    const DWORD start = GetTickCount();
    ASSERT_TRUE(BASS_StreamFree(s));
    EXPECT_LT(GetTickCount() - start, 300u);
    const int calls = ProcCalls.load();
    Sleep(300);
    EXPECT_EQ(ProcCalls.load(), calls);
}

// Serves a body in two parts with a pause between them.
std::string g_pausedBody;
std::atomic<bool> g_resume{false};
void Paused(SOCKET c, const Request&, Server& server) {
    const size_t first = g_pausedBody.size() / 20;   // the headers and about a second of audio
    if (!Server::SendBytes(c, "HTTP/1.1 200 OK\r\nContent-Type: audio/ogg\r\nContent-Length: " +
                             std::to_string(g_pausedBody.size()) + "\r\nConnection: close\r\n\r\n" +
                             g_pausedBody.substr(0, first)))
        return;
    while (!g_resume && !server.Stopping()) Sleep(10);
    Server::SendBytes(c, g_pausedBody.substr(first));
}

struct StallLog {
    std::atomic<int> stalled{0}, resumed{0};
};
void CALLBACK LogStall(HSYNC, DWORD, DWORD data, void* user) {
    auto* log = static_cast<StallLog*>(user);
    ++(data == 0 ? log->stalled : log->resumed);
}

// The mixing thread's cycles go on while a playing network stream waits for
// data (a stall, told by its sync) and while its first seek reopens it.
TEST_F(NetStreamTest, TheMixerNeverWaitsForANetworkStreamNorForItsSeek) {
    // A 20 s Ogg body, of which about a second comes before a pause.
    const std::wstring ogg = testing_support::BuildDir() + L"\\tests\\platform_bass\\fixtures\\long.ogg";
    g_pausedBody = testing_support::ReadFileBytes(ogg);
    ASSERT_GT(g_pausedBody.size(), 100000u);
    g_resume = false;
    Server server(Paused);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 5);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 15000);   // the pause is no broken connection
    HSTREAM src = BASS_StreamCreateURL(server.Url("/long.ogg").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                       nullptr, nullptr);
    ASSERT_NE(src, 0u) << BASS_ErrorGetCode();
    HSTREAM out = BASS_FX_TempoCreate(src, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
    ASSERT_NE(out, 0u);
    StallLog log;
    ASSERT_NE(BASS_ChannelSetSync(out, BASS_SYNC_STALL, 0, LogStall, &log), 0u);
    EXPECT_EQ(BASS_ChannelSetSync(out, BASS_SYNC_OGG_CHANGE, 0, LogStall, &log), 0u);   // never fires: refused
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    BASS_ChannelSetAttribute(out, BASS_ATTRIB_BUFFER, 0.2f);
    ASSERT_TRUE(BASS_ChannelPlay(out, FALSE));

    // Longest time without a finished mixing cycle while `during` runs.
    auto longestGap = [](const std::function<bool()>& during) {
        uint64_t last = bass_standin::MixerCyclesFinished();
        DWORD lastChange = GetTickCount(), longest = 0;
        while (during()) {
            const uint64_t now = bass_standin::MixerCyclesFinished();
            if (now != last) {
                longest = std::max(longest, GetTickCount() - lastChange);
                last = now;
                lastChange = GetTickCount();
            }
            Sleep(2);
        }
        return std::max(longest, GetTickCount() - lastChange);
    };
    // Played past what arrived: stalled, and the mixer cycles on meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return log.stalled.load() > 0; }, 6000));
    const DWORD stallStart = GetTickCount();
    const DWORD gap = longestGap([&] { return GetTickCount() - stallStart < 500; });
    EXPECT_EQ(log.stalled.load(), 1);
    EXPECT_EQ(BASS_ChannelIsActive(out), DWORD(BASS_ACTIVE_STALLED));
    EXPECT_LT(gap, 150u);
    g_resume = true;
    EXPECT_TRUE(WaitUntil([&] { return log.resumed.load() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return BASS_ChannelIsActive(out) == BASS_ACTIVE_PLAYING; }));

    // The first seek reopens the decoder on the whole body, off the mixing
    // thread: the mixer cycles on while it runs.
    std::atomic<bool> seeking{true};
    std::atomic<int> seekOk{-1};
    std::thread seeker([&] {
        bool ok = false;
        for (int i = 0; i < 500 && !ok; ++i) {
            ok = BASS_ChannelSetPosition(out, BASS_ChannelSeconds2Bytes(out, 15.0), BASS_POS_BYTE) != FALSE;
            if (!ok) Sleep(10);
        }
        seekOk = ok ? 1 : 0;
        seeking = false;
    });
    EXPECT_LT(longestGap([&] { return seeking.load(); }), 150u);
    seeker.join();
    ASSERT_EQ(seekOk.load(), 1);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(out, BASS_ChannelGetPosition(out, BASS_POS_BYTE)), 15.0, 0.3);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(out, BASS_ChannelGetLength(out, BASS_POS_BYTE)), 20.0, 0.05);
    BASS_StreamFree(out);
}

struct IcyCase {
    const char* name;
    size_t chunk;  // bytes per feed call, 0 = all at once
};

TEST(IcyDeinterleaver, SplitsAudioAndMetadataWhateverTheChunking) {
    // Three intervals of 10 bytes: a title, an empty block, another title.
    std::string body, audio;
    for (int i = 0; i < 3; ++i) {
        std::string a(10, char('a' + i));
        audio += a;
        body += a + IcyBlock(i == 0 ? "StreamTitle='One';" : (i == 1 ? "" : "StreamTitle='Two';"));
    }
    body += "tail";
    audio += "tail";
    for (size_t chunk : {size_t(0), size_t(1), size_t(3), size_t(11), size_t(16), size_t(17)}) {
        bassnet::IcyDeinterleaver d(10);
        std::string gotAudio;
        std::vector<std::string> gotMeta;
        const size_t step = chunk ? chunk : body.size();
        for (size_t i = 0; i < body.size(); i += step)
            d.feed(reinterpret_cast<const uint8_t*>(body.data()) + i, std::min(step, body.size() - i), gotAudio, gotMeta);
        EXPECT_EQ(gotAudio, audio) << "chunk " << chunk;
        ASSERT_EQ(gotMeta.size(), 2u) << "chunk " << chunk;
        EXPECT_EQ(gotMeta[0], "StreamTitle='One';");
        EXPECT_EQ(gotMeta[1], "StreamTitle='Two';");
    }
    bassnet::IcyDeinterleaver none(0);
    std::string a;
    std::vector<std::string> m;
    none.feed(reinterpret_cast<const uint8_t*>(body.data()), body.size(), a, m);
    EXPECT_EQ(a, body);
    EXPECT_TRUE(m.empty());
}

// The head of an "ICY 200 OK" answer found at the start of a body, with its
// status line or without it (Wine's WinINet keeps that one), and bodies that
// hold none.
TEST(IcyHead, FoundAtTheStartOfABodyOrNot) {
    struct Case {
        const char* what;
        std::string body;
        bassnet::IcyHead result;
        std::string list;   // Found: the header list
        size_t headBytes;
    };
    const std::string big(bassnet::kMaxIcyHeadBytes, 'x');
    const Case cases[] = {
        {"whole", "ICY 200 OK\r\nicy-name: X\r\nicy-metaint: 8\r\n\r\n\xFF\xFB", bassnet::IcyHead::Found,
         std::string("ICY 200 OK\0icy-name: X\0icy-metaint: 8\0\0", 39), 43},
        {"status line taken", "icy-name: X\n\nDATA", bassnet::IcyHead::Found, std::string("icy-name: X\0\0", 13), 13},
        {"cut in the head", "ICY 200 OK\r\nicy-na", bassnet::IcyHead::NeedMore, "", 0},
        {"cut in the status line", "IC", bassnet::IcyHead::NeedMore, "", 0},
        {"MPEG audio", "\xFF\xFB\x90\x64", bassnet::IcyHead::None, "", 0},
        {"an ID3 tag", "ID3\x03\x00\x00\x00\x00\x00\x00", bassnet::IcyHead::None, "", 0},
        {"a WAV body", "RIFF\x24\x00\x00\x00WAVE", bassnet::IcyHead::None, "", 0},
        {"text that is no header", "hello world\r\n\r\n", bassnet::IcyHead::None, "", 0},
        {"a head without end", "ICY 200 OK\r\nicy-name: " + big, bassnet::IcyHead::None, "", 0},
    };
    for (const Case& c : cases) {
        std::string list;
        size_t headBytes = 0;
        EXPECT_EQ(bassnet::FindIcyHead(c.body, &list, &headBytes), c.result) << c.what;
        if (c.result != bassnet::IcyHead::Found) continue;
        EXPECT_EQ(list, c.list) << c.what;
        EXPECT_EQ(headBytes, c.headBytes) << c.what;
    }
}

TEST(IcyDeinterleaver, IntervalFromTheHeaders) {
    using bassnet::IcyMetaInterval;
    const std::string with("HTTP/1.0 200 OK\0icy-name: X\0ICY-METAINT: 16000\0\0", 46);
    EXPECT_EQ(IcyMetaInterval(with), 16000u);
    EXPECT_EQ(IcyMetaInterval(std::string("HTTP/1.0 200 OK\0icy-metaint: -5\0\0", 34)), 0u);
    EXPECT_EQ(IcyMetaInterval(std::string("HTTP/1.0 200 OK\0\0", 17)), 0u);
}

} // namespace
