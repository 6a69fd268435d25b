// The player started with files: failing files and their boxes, and the end
// of a track advancing as the settings say (seen in the state the player
// saves when it ends).
#include <gtest/gtest.h>

#include <cwchar>

#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

using testing_support::PlayerHarness;

namespace {

// A mono 16-bit 22050 Hz sine.
std::string SineWav(double seconds) { return testing_support::MonoSineWav(seconds, 22050, 12000, 0.125); }

const char kQuietStart[] = "[Playback]\r\nCheckForUpdates=0\r\n";

TEST(PlaybackEndToEnd, AFailingSoleFileIsBoxedWhileFailingEntriesOfAListAreSkippedQuietly) {
    {
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        ASSERT_TRUE(player.WriteIni(kQuietStart));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"bad.wav"), "this is not audio at all"));
        ASSERT_TRUE(player.Start({player.File(L"bad.wav")}));
        // The first item opens while the window is being created: the box
        // comes before the window is shown.
        HWND box = player.WaitForMessageBox(20000);
        ASSERT_NE(box, nullptr);
        std::wstring text = PlayerHarness::MessageBoxText(box);
        EXPECT_NE(text.find(L"Cannot play file:"), std::wstring::npos) << text;
        EXPECT_NE(text.find(L"bad.wav"), std::wstring::npos) << text;
        PlayerHarness::PressOk(box);
        ASSERT_NE(player.WaitForWindow(), nullptr);
        player.Close();
        EXPECT_EQ(player.WaitForExit(), 0);
    }
    {
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        ASSERT_TRUE(player.WriteIni(kQuietStart));
        std::vector<std::wstring> files;
        for (const wchar_t* name : {L"bad1.wav", L"bad2.wav", L"bad3.wav"}) {
            ASSERT_TRUE(testing_support::WriteFileBytes(player.File(name), "not audio"));
            files.push_back(player.File(name));
        }
        ASSERT_TRUE(player.Start(files));
        ASSERT_NE(player.WaitForWindow(), nullptr);
        EXPECT_EQ(player.WaitForMessageBox(4000), nullptr);
        EXPECT_TRUE(player.Ping());
        player.Close();
        EXPECT_EQ(player.WaitForExit(), 0);
    }
}

TEST(PlaybackEndToEnd, TheEndOfATrackOpensTheNextPlayingOrPausedAsAutoAdvanceSays) {
    struct Case {
        const char* autoAdvance;
        bool nextPlays;
    } cases[] = {{"1", true}, {"0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoAdvance);
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        std::string ini = std::string("[Playback]\r\nCheckForUpdates=0\r\nRememberState=1\r\nAutoAdvance=") +
                          c.autoAdvance + "\r\n[Speech]\r\nTrackChange=1\r\n";
        ASSERT_TRUE(player.WriteIni(ini));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"short.wav"), SineWav(0.3)));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"long.wav"), SineWav(10.0)));
        ASSERT_TRUE(player.Start({player.File(L"short.wav"), player.File(L"long.wav")}));
        ASSERT_NE(player.WaitForWindow(), nullptr);
        Sleep(3000);  // the short file ends after 0.3 s; the long one then plays (or waits)
        EXPECT_TRUE(player.Ping());
        player.Close();
        ASSERT_EQ(player.WaitForExit(), 0);
        EXPECT_EQ(player.IniValue(L"State", L"CurrentTrack"), L"1");
        double position = std::wcstod(player.IniValue(L"State", L"LastPosition", L"-1").c_str(), nullptr);
        if (c.nextPlays) {
            EXPECT_GT(position, 1.0);
        } else {
            EXPECT_GE(position, 0.0);
            EXPECT_LT(position, 0.5);
        }
        // With the screen-reader fake in place, both tracks were announced.
        std::string spoken = player.SpeechLog();
        if (!spoken.empty()) {
            EXPECT_NE(spoken.find("short.wav"), std::string::npos) << spoken;
            EXPECT_NE(spoken.find("long.wav"), std::string::npos) << spoken;
        }
    }
}

}  // namespace
