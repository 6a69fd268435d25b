// The running player with [Advanced] TempoAlgorithm 1 (Speedy) and 2 (our
// stretch engine): the file plays through that stage at the set tempo and
// pitch, a seek moves it, and the position it saves at exit follows the tempo.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "resources/command_ids.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

using testing_support::PlayerHarness;

namespace {

double SavedPosition(const PlayerHarness& player) {
    return std::wcstod(player.IniValue(L"State", L"LastPosition", L"-1").c_str(), nullptr);
}

TEST(TempoAlgorithmsEndToEnd, EachAlgorithmPlaysAtTheSetTempoAndPitchAndSeeks) {
    for (int algorithm : {1, 2}) {
        SCOPED_TRACE(algorithm);
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        // Twice as fast, a fifth up.
        std::string ini = "[Playback]\r\nCheckForUpdates=0\r\nRememberState=1\r\nTempo=100\r\nPitch=7\r\n"
                          "[Speedy]\r\nNonlinearSpeedup=0\r\n[Advanced]\r\nTempoAlgorithm=" +
                          std::to_string(algorithm) + "\r\n";
        ASSERT_TRUE(player.WriteIni(ini));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"tone.wav"),
                                                    testing_support::MonoSineWav(60.0, 22050, 12000, 0.125)));
        ASSERT_TRUE(player.Start({player.File(L"tone.wav")}));
        ASSERT_NE(player.WaitForWindow(), nullptr);
        const DWORD started = GetTickCount();
        Sleep(1500);
        ASSERT_TRUE(player.PostCommand(CMD_SEEK_FORWARD));
        Sleep(1500);
        const double wall = (GetTickCount() - started) / 1000.0;
        EXPECT_TRUE(player.Ping());
        player.Close();
        ASSERT_EQ(player.WaitForExit(), 0);
        EXPECT_EQ(player.WaitForMessageBox(500), nullptr);  // no "Failed to create tempo stream."
        // At tempo 2 the position runs twice as fast as the clock (it is the
        // source's, a little ahead of what is heard); the seek adds at least
        // one step of a second.
        const double position = SavedPosition(player);
        EXPECT_GT(position, 2.0 * wall - 1.0 + 0.9);
        EXPECT_LT(position, 2.0 * wall + 61.0);
    }
}

TEST(TempoAlgorithmsEndToEnd, SpeedyPlaysSilenceFasterThanItsNominalSlowSpeed) {
    // Non-linear Speedy at -75 %: silence is low tension, so it plays near
    // 0.7 x, where SoundTouch (the fallback) keeps to 0.25 x. The two runs
    // start alike, so their saved positions compare whatever the start-up took.
    double position[2] = {0.0, 0.0};
    for (int algorithm : {0, 1}) {
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        ASSERT_TRUE(player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\nRememberState=1\r\nTempo=-75\r\n"
                                    "[Speedy]\r\nNonlinearSpeedup=1\r\n[Advanced]\r\nTempoAlgorithm=" +
                                    std::to_string(algorithm) + "\r\n"));
        ASSERT_TRUE(PlayerHarness::WriteSilentWav(player.File(L"silence.wav"), 30.0));
        ASSERT_TRUE(player.Start({player.File(L"silence.wav")}));
        ASSERT_NE(player.WaitForWindow(), nullptr);
        Sleep(3000);
        player.Close();
        ASSERT_EQ(player.WaitForExit(), 0);
        position[algorithm] = SavedPosition(player);
    }
    EXPECT_GT(position[0], 0.3);
    EXPECT_GT(position[1], 2.0 * position[0]);
}

}  // namespace
