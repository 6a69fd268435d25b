// Opens that must fail, and how: an address whose connection fails is not
// tried again in the other stream forms and gives up within about one
// network time-out; content that one reader cannot read is tried in every
// form; a file whose sample rate no tempo stage takes is refused with its
// own reason instead of taking the player down.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "app/audio_output.h"
#include "app/main_window.h"
#include "app/transport.h"
#include "audio/tempo_processor.h"
#include "bass.h"
#include "settings/settings.h"
#include "tests/platform_bass_extra/test_http_server.h"
#include "tests/support/test_paths.h"
#include "tests/transport/playback_support.h"

using namespace playback_test;
using test_http::Server;

namespace {

constexpr DWORD kNetTimeoutMs = 1000;

std::atomic<int> Connections{0};

void NeverAnswers(SOCKET, const std::string&, Server& server) {
    ++Connections;
    while (!server.stopping()) Sleep(20);
}

void Pages(SOCKET c, const std::string& request, Server&) {
    ++Connections;
    if (request.find("GET /page") == 0) {
        const std::string body = "<html><body>Not audio</body></html>";
        Server::Send(c, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        return;
    }
    Server::Send(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class OpenFailures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartPlayer()); }
    static void TearDownTestSuite() { StopPlayer(); }
    void SetUp() override {
        ReleaseAudioStreams();
        ResetPlaybackState();
    }
    void TearDown() override {
        ReleaseAudioStreams();
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 30000);
    }
    testing_support::TempDir dir_{L"qvof"};
};

TEST_F(OpenFailures, AnAddressTakesOneTimeOutAndOnlyUnreadableContentIsTriedAgain) {
    Server silent(NeverAnswers);
    Server pages(Pages);
    struct Case {
        const char* what;
        std::string url;
        int connections;   // attempts that reached the server
        const wchar_t* reason;
        int code;
    } cases[] = {
        {"accepts and never answers", silent.url("/radio"), 1, L"Connection timed out.", BASS_ERROR_TIMEOUT},
        {"answers 404", pages.url("/missing"), 1, L"Could not connect to URL.", BASS_ERROR_FILEOPEN},
        {"nothing listens", "http://127.0.0.1:" + std::to_string(test_http::UnusedPort()) + "/x", 0,
         L"Could not connect to URL.", BASS_ERROR_FILEOPEN},
        // Connected, but neither reader knows the content: all four forms.
        {"serves a web page", pages.url("/page"), 4, L"Unsupported stream format.", BASS_ERROR_FILEFORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kNetTimeoutMs);
        CurrentPlaylist = {Wide(c.url)};
        CurrentIndex = -1;
        // Timed silently: a message box under Wine takes its own while to show.
        Connections = 0;
        DWORD started = GetTickCount();
        EXPECT_FALSE(OpenUrlAndWait(Wide(c.url), true));
        DWORD took = GetTickCount() - started;
        // Four forms each waiting their own time-out took four and more.
        EXPECT_LT(took, 2 * kNetTimeoutMs) << took << " ms";
        EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT), kNetTimeoutMs);  // left as it was
        PumpFor(100);
        EXPECT_EQ(Connections.load(), c.connections);
        // Not silent: the box says what went wrong.
        BoxWatcher boxes;
        EXPECT_FALSE(OpenUrlAndWait(Wide(c.url), false));
        PumpUntil([&] { return !boxes.Texts().empty(); }, 3000);
        std::vector<std::wstring> texts = boxes.Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(L"Cannot play URL:"), std::wstring::npos) << texts[0];
        EXPECT_NE(texts[0].find(c.reason), std::wstring::npos) << texts[0];
        EXPECT_NE(texts[0].find(L"(code " + std::to_wstring(c.code) + L")"), std::wstring::npos) << texts[0];
        EXPECT_EQ(OutputStream, 0u);
        EXPECT_FALSE(IsOpening);
    }
}

// Above 192 kHz the SoundTouch stage (the one every other stage falls back
// to) cannot work: through it such a file is refused and says why, and the
// player goes on; the other stages play it.
TEST_F(OpenFailures, ASampleRateAboveWhatTheTempoStageTakesIsRefusedWithItsReason) {
    struct Case {
        int rate;
        int algorithm;  // [Advanced] TempoAlgorithm
        bool plays;
    } cases[] = {
        // The other stages take any rate; only SoundTouch, their fallback, refuses.
        {192000, 0, true}, {384000, 1, true}, {384000, 2, true},
        {192001, 0, false}, {384000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, algorithm " << c.algorithm);
        Advanced.TempoAlgorithm = c.algorithm;
        std::wstring file = dir_.file(L"rate" + std::to_wstring(c.rate) + L".wav");
        ASSERT_TRUE(WriteSineWav(file, 0.3, c.rate));
        BoxWatcher boxes;
        CurrentPlaylist = {file};
        CurrentIndex = -1;
        PlayPlaylistItem(0, true);
        EXPECT_EQ(OutputStream != 0, c.plays);
        EXPECT_FALSE(IsOpening);
        if (c.plays) {
            ASSERT_NE(CurrentTempoProcessor, nullptr);
            EXPECT_EQ(CurrentTempoProcessor->GetAlgorithm(), c.algorithm);
            continue;
        }
        PumpUntil([&] { return !boxes.Texts().empty(); }, 3000);
        std::vector<std::wstring> texts = boxes.Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(L"Cannot play file:"), std::wstring::npos) << texts[0];
        EXPECT_NE(texts[0].find(L"rate" + std::to_wstring(c.rate) + L".wav"), std::wstring::npos) << texts[0];
        EXPECT_NE(texts[0].find(L"Sample rate " + std::to_wstring(c.rate) + L" Hz is not supported"),
                  std::wstring::npos)
            << texts[0];
    }
    // Inside a longer list it is skipped quietly, like any file that fails.
    Advanced.TempoAlgorithm = 0;
    std::wstring high = dir_.file(L"rate384000.wav");
    std::wstring good = dir_.file(L"good.wav");
    ASSERT_TRUE(WriteSineWav(good, 1.0));
    BoxWatcher boxes;
    CurrentPlaylist = {high, good};
    CurrentIndex = -1;
    PlayPlaylistItem(0, true);
    EXPECT_EQ(CurrentIndex, 1);
    EXPECT_NE(OutputStream, 0u);
    PumpFor(300);
    EXPECT_TRUE(boxes.Texts().empty());
}

}  // namespace
