// Commands posted to the running Quavelle.exe: what it says (through the fake
// screen reader), what it saves and how it ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "resources/command_ids.h"
#include "tests/support/player_harness.h"

namespace {

using testing_support::PlayerHarness;

size_t Count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

TEST(PlayerCommands, ShuffleIsSpokenSavedAndExitSavesOnTheWayOut) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni("[Playback]\r\nShuffle=0\r\nCheckForUpdates=0\r\n"));
    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);

    ASSERT_TRUE(player.PostCommand(CMD_SHUFFLE));
    EXPECT_TRUE(WaitForSpeech(player, "Shuffle on")) << player.SpeechLog();
    EXPECT_TRUE(player.Ping());
    EXPECT_EQ(player.IniValue(L"Playback", L"Shuffle"), L"1");

    ASSERT_TRUE(player.PostCommand(CMD_SHUFFLE));
    EXPECT_TRUE(WaitForSpeech(player, "Shuffle off")) << player.SpeechLog();
    EXPECT_TRUE(player.Ping());
    EXPECT_EQ(player.IniValue(L"Playback", L"Shuffle"), L"0");

    // The volume is saved only at the end: the menu's Exit must get it there.
    ASSERT_TRUE(player.PostCommand(CMD_VOLUME_DOWN));
    EXPECT_TRUE(player.Ping());
    ASSERT_TRUE(player.PostCommand(CMD_EXIT));
    EXPECT_EQ(player.WaitForExit(), 0);
    EXPECT_EQ(player.IniValue(L"Playback", L"Volume"), L"98");
}

TEST(PlayerCommands, TrayExitEndsThroughTheFullShutdown) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\nRepeatMode=0\r\n"));
    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);
    ASSERT_TRUE(player.PostCommand(CMD_VOLUME_DOWN));
    ASSERT_TRUE(player.PostCommand(CMD_TRAY_EXIT));
    EXPECT_EQ(player.WaitForExit(), 0);
    EXPECT_EQ(player.IniValue(L"Playback", L"Volume"), L"98");
}

TEST(PlayerCommands, KeysWithNothingToActOnSayTheirPieceOrNothing) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\n"));
    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);

    // An empty clipboard.
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    ASSERT_TRUE(player.PostCommand(CMD_PASTE));
    EXPECT_TRUE(WaitForSpeech(player, "No media in clipboard")) << player.SpeechLog();

    // Nothing current: bookmark, video and range commands stay silent, and
    // unknown identifiers are ignored.
    std::string before = player.SpeechLog();
    for (int id : {CMD_ADD_BOOKMARK, CMD_CYCLE_SUBTITLES, CMD_SCREENSHOT, CMD_FULLSCREEN, CMD_RECENT_FIRST + 3,
                   CMD_PRESET_LOAD_FIRST + 4, CMD_PRESET_DELETE_FIRST, 117, 4999, 65535})
        ASSERT_TRUE(player.PostCommand(id));
    EXPECT_TRUE(player.Ping());
    Sleep(300);
    EXPECT_EQ(player.SpeechLog(), before);

    // The speak-seek-step action and the repeat cycle reach the transport.
    ASSERT_TRUE(player.PostCommand(CMD_SPEAK_SEEK_STEP));
    EXPECT_TRUE(WaitForSpeech(player, "5 seconds")) << player.SpeechLog();
    ASSERT_TRUE(player.PostCommand(CMD_REPEAT));
    EXPECT_TRUE(WaitForSpeech(player, "Repeat track")) << player.SpeechLog();
    EXPECT_EQ(Count(player.SpeechLog(), "Repeat track"), 1u);

    // Help > Readme without a docs folder next to the program.
    ASSERT_TRUE(player.PostCommand(CMD_README));
    HWND box = player.WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(PlayerHarness::MessageBoxText(box),
              L"Could not open readme.txt. Make sure the docs folder is present alongside Quavelle.exe.");
    PlayerHarness::PressOk(box);

    ASSERT_TRUE(player.Close());
    EXPECT_EQ(player.WaitForExit(), 0);
}

}  // namespace
