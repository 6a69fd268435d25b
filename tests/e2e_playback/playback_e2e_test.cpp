// The player started with files: failing files and their boxes, and the end
// of a track advancing as the settings say (seen in the state the player
// saves when it ends).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cwchar>

#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"

using testing_support::PlayerHarness;

namespace {

void Put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A mono 16-bit 22050 Hz sine.
std::string SineWav(double seconds) {
    const int rate = 22050;
    auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::string out = "RIFF";
    Put32(out, 36 + frames * 2);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, rate);
    Put32(out, rate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out += "data";
    Put32(out, frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        Put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(i * 0.125))));
    return out;
}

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
