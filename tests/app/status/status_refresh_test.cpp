// The status bar's refresh runs only while something it shows moves, and the
// bar follows every change all the same: commands, the end of an item, a
// connect that fails. The ticks are called here by hand, as the window's
// timer would call them, so nothing waits on the clock.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "app/effects/effect_commands.h"
#include "app/playing/audio_output.h"
#include "app/playing/transport.h"
#include "app/program/commands.h"
#include "app/program/main_window.h"
#include "app/status/status_bar.h"
#include "app/status/status_timer.h"
#include "audio/tempo_processor.h"
#include "bass.h"
#include "resources/command_ids.h"
#include "settings/settings.h"
#include "tests/app/playing/playback_support.h"
#include "tests/support/test_paths.h"
#include "tests/support/web/web_server.h"

using namespace playback_test;

namespace {

void NeverAnswers(SOCKET, const web_test::Request&, web_test::WebServer& server) {
    while (!server.Stopping()) Sleep(20);
}

class StatusRefresh : public InProcessPlayerTest {
protected:
    static void SetUpTestSuite() {
        InProcessPlayerTest::SetUpTestSuite();
        CreateStatusBar(MainWindow, GetModuleHandleW(nullptr));
    }
    static void TearDownTestSuite() {
        if (StatusBar) DestroyWindow(StatusBar);
        StatusBar = nullptr;
        InProcessPlayerTest::TearDownTestSuite();
    }
    void SetUp() override {
        ASSERT_NE(StatusBar, nullptr);
        InProcessPlayerTest::SetUp();
    }
    void TearDown() override {
        InProcessPlayerTest::TearDown();
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 30000);
    }

    static std::wstring Part(int part) {
        wchar_t text[256] = {};
        SendMessageW(StatusBar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(text));
        return text;
    }
    // The play state, without the details after it (the bit rate).
    static std::wstring StateText() {
        const std::wstring state = Part(2);
        return state.substr(0, state.find(L" | "));
    }
    static std::wstring TimeAt(double seconds) {
        TempoProcessor* stage = GetTempoProcessor();
        return StatusTimeText(seconds, stage ? stage->GetLength() : 0.0);
    }
    static DWORD State() { return OutputStream ? BASS_ChannelIsActive(OutputStream) : BASS_ACTIVE_STOPPED; }

    testing_support::TempDir dir_{L"qvsr"};
};

TEST_F(StatusRefresh, RunsOnlyWhileThePositionMovesAndCommandsShowAtOnce) {
    const std::wstring path = dir_.file(L"tone.wav");
    ASSERT_TRUE(WriteSineWav(path, 4.0));
    UpdateStatusBar();
    EXPECT_FALSE(StatusTimerRunning()) << "nothing is open";
    EXPECT_EQ(Part(2), L"");

    CurrentPlaylist = {path};
    ASSERT_TRUE(PlayItemAndWait(0));
    ASSERT_NE(OutputStream, 0u);
    EXPECT_TRUE(StatusTimerRunning());
    EXPECT_EQ(StateText(), L"Playing");

    // Paused by a command: shown at once, and the refresh stops.
    HandleCommand(CMD_PLAY_PAUSE, 0);
    ASSERT_EQ(State(), static_cast<DWORD>(BASS_ACTIVE_PAUSED));
    EXPECT_EQ(StateText(), L"Paused");
    EXPECT_FALSE(StatusTimerRunning());

    // With no refresh, what the commands change is on the bar all the same.
    SeekTo(2.0);
    EXPECT_EQ(Part(0), TimeAt(2.0));
    // The effect keys step the volume too, and leave the bar to the dispatch.
    const float volume = Playback.Volume;
    SelectedParameterId = 0;
    HandleCommand(CMD_EFFECT_DOWN, 0);
    ASSERT_LT(Playback.Volume, volume);
    EXPECT_EQ(Part(1), L"Vol: " + std::to_wstring(static_cast<int>(Playback.Volume * 100 + 0.5)) + L"%");
    EXPECT_FALSE(StatusTimerRunning());

    // Resumed: the position moves, the refresh runs again.
    HandleCommand(CMD_PLAY_PAUSE, 0);
    EXPECT_EQ(StateText(), L"Playing");
    EXPECT_TRUE(StatusTimerRunning());

    HandleCommand(CMD_STOP, 0);
    EXPECT_EQ(StateText(), L"Stopped");
    EXPECT_EQ(Part(0), TimeAt(0.0));
    EXPECT_FALSE(StatusTimerRunning());
}

TEST_F(StatusRefresh, TheTickThatFindsNothingMovingShowsItAndEndsTheRefresh) {
    const std::wstring path = dir_.file(L"tone.wav");
    ASSERT_TRUE(WriteSineWav(path, 4.0));
    CurrentPlaylist = {path};
    ASSERT_TRUE(PlayItemAndWait(0));
    ASSERT_TRUE(StatusTimerRunning());

    // Paused behind the player's back (as a stream ends by itself): the test
    // window is hidden, and the bar of a hidden window is left alone while
    // the refresh runs, but the tick that ends it sets the bar first.
    ASSERT_FALSE(IsWindowVisible(MainWindow));
    OnStatusTimer();
    EXPECT_EQ(StateText(), L"Playing");
    BASS_ChannelPause(OutputStream);
    OnStatusTimer();
    EXPECT_EQ(StateText(), L"Paused");
    EXPECT_FALSE(StatusTimerRunning());

    // The end of the item (its sync's "next" finds no next entry): the bar
    // says so and the refresh ends.
    BASS_ChannelPlay(OutputStream, FALSE);
    UpdateStatusBar();
    ASSERT_TRUE(StatusTimerRunning());
    SeekTo(3.7);
    EXPECT_TRUE(PumpUntil([] { return !StatusTimerRunning(); }, 5000));
    EXPECT_EQ(State(), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(StateText(), L"Stopped");
}

TEST_F(StatusRefresh, RunsWhileAnAddressConnectsAndTheBarLeavesConnectingWhenItFails) {
    web_test::WebServer silent(NeverAnswers);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 500);
    const std::string address = silent.Url("/radio");
    ASSERT_EQ(OpenUrl(std::wstring(address.begin(), address.end()), true), OpenResult::Connecting);
    EXPECT_EQ(Part(2), L"Connecting");
    EXPECT_TRUE(StatusTimerRunning());
    ASSERT_TRUE(PumpUntil([] { return !UrlOpenPending(); }, 20000));
    EXPECT_EQ(OutputStream, 0u);
    OnStatusTimer();
    EXPECT_EQ(Part(2), L"");
    EXPECT_FALSE(StatusTimerRunning());
}

}  // namespace
