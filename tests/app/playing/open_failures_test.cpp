// Opens that must fail, and how: an address whose connection fails is not
// tried again in the other stream forms and gives up within about one
// network time-out; content that one reader cannot read is tried in every
// form; a file whose sample rate no tempo stage takes is refused with its
// own reason instead of taking the player down. And while an address
// connects: the open has returned, a stop or a file opened meanwhile wins,
// and the forward retry goes on through the addresses that fail.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/playing/audio_output.h"
#include "app/playing/output_devices.h"
#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "audio/tempo_processor.h"
#include "bass.h"
#include "settings/settings.h"
#include "tests/app/playing/playback_support.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"
#include "tests/support/web/web_server.h"

using namespace playback_test;
using Server = web_test::WebServer;

namespace {

constexpr DWORD kNetTimeoutMs = 1000;

std::atomic<int> Connections{0};

void NeverAnswers(SOCKET, const web_test::Request&, Server& server) {
    ++Connections;
    while (!server.Stopping()) Sleep(20);
}

// The body of "/audio.wav" on the Pages server and of the Late server.
std::string Audio;

void Pages(SOCKET c, const web_test::Request& request, Server&) {
    ++Connections;
    if (request.path == "/audio.wav") {
        Server::SendBytes(c, "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " +
                            std::to_string(Audio.size()) + "\r\nConnection: close\r\n\r\n" + Audio);
        return;
    }
    if (request.path == "/page") {
        const std::string body = "<html><body>Not audio</body></html>";
        Server::SendBytes(c, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        return;
    }
    Server::SendBytes(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// A station that answers after half a second, then plays on until its
// listener goes away; counts the listeners that went away.
constexpr DWORD kLateAnswerMs = 500;
std::atomic<int> ListenersGone{0};

void LateStation(SOCKET c, const web_test::Request&, Server& server) {
    ++Connections;
    Sleep(kLateAnswerMs);
    std::string head = Audio.substr(0, 44);
    head.replace(40, 4, "\xFF\xFF\xFF\xFF");  // a data size that states no length
    bool ok = Server::SendBytes(c, "HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\n\r\n" + head);
    while (ok && !server.Stopping()) {
        ok = Server::SendBytes(c, Audio.substr(44));
        Sleep(100);
    }
    if (!ok) ++ListenersGone;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class OpenFailures : public InProcessPlayerTest {
protected:
    void TearDown() override {
        InProcessPlayerTest::TearDown();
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
        {"accepts and never answers", silent.Url("/radio"), 1, L"Connection timed out.", BASS_ERROR_TIMEOUT},
        {"answers 404", pages.Url("/missing"), 1, L"Could not connect to URL.", BASS_ERROR_FILEOPEN},
        {"nothing listens", "http://127.0.0.1:" + std::to_string(web_test::UnusedPort()) + "/x", 0,
         L"Could not connect to URL.", BASS_ERROR_FILEOPEN},
        // Connected, but neither reader knows the content: all four forms.
        {"serves a web page", pages.Url("/page"), 4, L"Unsupported stream format.", BASS_ERROR_FILEFORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kNetTimeoutMs);
        CurrentPlaylist = {Wide(c.url)};
        CurrentIndex = -1;
        // Timed silently: a message box under Wine takes its own while to show.
        Connections = 0;
        // What any other open reads meanwhile: the configured time-out,
        // whatever is left of it for this open's later forms.
        std::atomic<bool> opened{false};
        std::atomic<DWORD> lowestSeen{kNetTimeoutMs};
        std::thread watcher([&] {
            while (!opened.load()) {
                const DWORD seen = BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT);
                if (seen < lowestSeen.load()) lowestSeen.store(seen);
                Sleep(1);
            }
        });
        DWORD started = GetTickCount();
        EXPECT_FALSE(OpenUrlAndWait(Wide(c.url), true));
        DWORD took = GetTickCount() - started;
        opened.store(true);
        watcher.join();
        EXPECT_EQ(lowestSeen.load(), kNetTimeoutMs) << "an open's own time-out reached the others";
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

// While an address connects, the window's thread is free: the request has
// returned, and a stop or a file opened meanwhile wins. The stream that
// comes after all is freed unheard (its listener goes away), without a box.
TEST_F(OpenFailures, WhileAnAddressConnectsAStopOrAFileOpenedMeanwhileWins) {
    Audio = testing_support::MonoSineWav(1.0, 22050, 8000, 0.125);
    Server silent(NeverAnswers);
    Server late(LateStation);
    std::wstring file = dir_.file(L"song.wav");
    ASSERT_TRUE(WriteSineWav(file, 5.0));
    struct Case {
        const char* what;
        std::string url;
        bool fileWins;  // else a stop
        bool streamComes;
    } cases[] = {
        {"never answers, then a stop", silent.Url("/radio"), false, false},
        {"answers late, after a stop", late.Url("/radio"), false, true},
        {"never answers, then a file", silent.Url("/radio"), true, false},
        {"answers late, after a file", late.Url("/radio"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseAudioStreams();
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 3000);
        ListenersGone = 0;
        BoxWatcher boxes;
        CurrentPlaylist = {Wide(c.url)};
        CurrentIndex = -1;
        DWORD started = GetTickCount();
        PlayPlaylistItem(0, true);
        EXPECT_LT(GetTickCount() - started, 500u);  // the connection runs on a worker
        EXPECT_TRUE(PlayItemBusy);
        EXPECT_TRUE(IsOpening);
        EXPECT_TRUE(UrlOpenPending());
        PlayNext(true);  // a second request while one starts is ignored
        EXPECT_EQ(CurrentIndex, 0);
        EXPECT_TRUE(UrlOpenPending());

        DWORD fileOutput = 0;
        if (c.fileWins) {
            CurrentPlaylist = {file};
            CurrentIndex = -1;
            PlayPlaylistItem(0, true);
            fileOutput = OutputStream;
            EXPECT_NE(fileOutput, 0u);
        } else {
            Stop();
            EXPECT_EQ(OutputStream, 0u);
        }
        EXPECT_FALSE(PlayItemBusy);
        EXPECT_FALSE(IsOpening);
        EXPECT_FALSE(UrlOpenPending());

        // Past the time the address could take: its stream (when one came)
        // has been freed, and what the user chose still holds.
        if (c.streamComes) EXPECT_TRUE(PumpUntil([] { return ListenersGone.load() == 1; }, 8000));
        else PumpFor(3500);
        EXPECT_EQ(OutputStream, fileOutput);
        if (c.fileWins) {
            EXPECT_EQ(BASS_ChannelIsActive(OutputStream), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
            EXPECT_EQ(CurrentPlaylist, Playlist{file});
        }
        EXPECT_EQ(CurrentIndex, 0);
        EXPECT_FALSE(IsOpening);
        EXPECT_TRUE(boxes.Texts().empty());
    }
}

// The forward retry over addresses: each that fails (after its time-out or
// at once) reports its box and the next is tried, up to ten attempts.
// A device switch while an address connects keeps the request: the address
// connects again on the new device and, once it plays, what was to follow
// the request runs.
TEST_F(OpenFailures, ADeviceSwitchWhileAnAddressConnectsKeepsTheRequest) {
    Audio = testing_support::MonoSineWav(1.0, 22050, 8000, 0.125);
    Server late(LateStation);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
    BoxWatcher boxes;
    CurrentPlaylist = {Wide(late.Url("/radio"))};
    CurrentIndex = -1;
    bool followed = false;
    PlayPlaylistItem(0, true, [&] { followed = true; });
    ASSERT_TRUE(UrlOpenPending());
    ASSERT_TRUE(ReinitOutputDevice(1));
    EXPECT_TRUE(UrlOpenPending()) << "the address no longer connects";
    EXPECT_TRUE(PlayItemBusy) << "the request was given up";
    EXPECT_TRUE(PumpUntil([] { return !PlayItemBusy; }, 10000));
    EXPECT_TRUE(followed) << "what follows the request did not run";
    EXPECT_NE(OutputStream, 0u);
    EXPECT_EQ(CurrentIndex, 0);
    EXPECT_TRUE(boxes.Texts().empty());
}

// An entry put before the one that connects (the Playlist Manager moves
// CurrentIndex with it) does not send the forward retry back to the same
// address: it goes on with the entry after it.
TEST_F(OpenFailures, TheForwardRetryFollowsTheEntryThatConnectedWhenTheListIsEdited) {
    Server silent(NeverAnswers);
    std::wstring first = dir_.file(L"first.wav"), after = dir_.file(L"after.wav");
    ASSERT_TRUE(WriteSineWav(first, 2.0));
    ASSERT_TRUE(WriteSineWav(after, 2.0));
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kNetTimeoutMs);
    BoxWatcher boxes;  // the address's failure is boxed
    CurrentPlaylist = {Wide(silent.Url("/radio")), after};
    CurrentIndex = -1;
    Connections = 0;
    PlayPlaylistItem(0, true);
    ASSERT_TRUE(UrlOpenPending());
    CurrentPlaylist.insert(CurrentPlaylist.begin(), first);
    ++CurrentIndex;
    EXPECT_TRUE(PumpUntil([] { return !PlayItemBusy; }, 4 * kNetTimeoutMs));
    EXPECT_EQ(CurrentIndex, 2);
    EXPECT_NE(OutputStream, 0u);
    EXPECT_EQ(Connections.load(), 1) << "the address was tried again";
    PumpUntil([&] { return !boxes.Texts().empty(); }, 3000);
}

TEST_F(OpenFailures, TheForwardRetryGoesOnThroughAddressesThatFail) {
    Audio = testing_support::MonoSineWav(3.0, 22050, 8000, 0.125);
    Server silent(NeverAnswers);
    Server pages(Pages);
    const std::wstring timesOut = Wide(silent.Url("/radio"));
    const std::wstring missing = Wide(pages.Url("/missing"));
    const std::wstring audio = Wide(pages.Url("/audio.wav"));
    struct Case {
        const char* what;
        Playlist list;
        int playsIndex;  // -1: nothing plays
        int endIndex;
        std::vector<const wchar_t*> reasons;
    } cases[] = {
        {"a silent host and a missing page before a stream", {timesOut, missing, audio}, 2, 2,
         {L"Connection timed out.", L"Could not connect to URL."}},
        {"ten failures before a stream: it is never tried",
         {missing, missing, missing, missing, missing, missing, missing, missing, missing, timesOut, audio}, -1, 9,
         {L"Could not connect to URL.", L"Could not connect to URL.", L"Could not connect to URL.",
          L"Could not connect to URL.", L"Could not connect to URL.", L"Could not connect to URL.",
          L"Could not connect to URL.", L"Could not connect to URL.", L"Could not connect to URL.",
          L"Connection timed out."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseAudioStreams();
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kNetTimeoutMs);
        BoxWatcher boxes;
        CurrentPlaylist = c.list;
        CurrentIndex = -1;
        DWORD started = GetTickCount();
        PlayPlaylistItem(0, true);
        EXPECT_LT(GetTickCount() - started, 500u);
        EXPECT_TRUE(PumpUntil([] { return !PlayItemBusy; }, 30000));
        EXPECT_EQ(CurrentIndex, c.endIndex);
        EXPECT_EQ(OutputStream != 0, c.playsIndex >= 0);
        EXPECT_FALSE(IsOpening);
        PumpUntil([&] { return boxes.Texts().size() >= c.reasons.size(); }, 3000);
        std::vector<std::wstring> texts = boxes.Texts();
        ASSERT_EQ(texts.size(), c.reasons.size());
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_NE(texts[i].find(c.reasons[i]), std::wstring::npos) << i << ": " << texts[i];
    }
}

}  // namespace
