// The minute's save of the playlist state: a minute in which nothing changed
// is left out, and every change still reaches the file, an entry edited in
// place (same length of list) and a position moved while paused among them.
// The saves are asked for by hand, as the minute timer would.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "app/playing/audio_output.h"
#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "app/program/periodic_save.h"
#include "bass.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "tests/app/playing/playback_support.h"
#include "tests/support/test_paths.h"

using namespace playback_test;

namespace {

class PeriodicSave : public InProcessPlayerTest {
protected:
    void SetUp() override {
        InProcessPlayerTest::SetUp();
        Playback.RememberState = true;
        DeleteFileW(IniPath.c_str());
        StartPeriodicSave(MainWindow);
    }
    void TearDown() override {
        StopPeriodicSave(MainWindow);
        Playback.RememberState = false;
        InProcessPlayerTest::TearDown();
    }

    // The settings file as text (the player writes it in UTF-16).
    static std::wstring FileText() {
        const std::string bytes = testing_support::ReadFileBytes(IniPath);
        if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF) return std::wstring(bytes.begin(), bytes.end());
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        std::memcpy(text.data(), bytes.data() + 2, text.size() * sizeof(wchar_t));
        return text;
    }
    // Asks for the minute's save and waits until the file holds `line`.
    static bool SavedWith(const std::wstring& line) {
        OnPeriodicSaveTimer();
        return PumpUntil([&] { return FileText().find(line + L"\r\n") != std::wstring::npos; }, 10000);
    }

    testing_support::TempDir dir_{L"qvps"};
};

TEST_F(PeriodicSave, EveryChangeReachesTheFileAfterMinutesWithNone) {
    const std::wstring first = dir_.file(L"first.wav"), second = dir_.file(L"second.wav");
    const std::wstring edited = dir_.file(L"edited.wav");
    ASSERT_TRUE(WriteSineWav(first, 3.0));
    ASSERT_TRUE(WriteSineWav(second, 3.0));
    CurrentPlaylist = {first, second};
    ASSERT_TRUE(PlayItemAndWait(1));
    Pause();
    ASSERT_EQ(BASS_ChannelIsActive(OutputStream), static_cast<DWORD>(BASS_ACTIVE_PAUSED));
    EXPECT_TRUE(SavedWith(L"Track1=" + second));
    EXPECT_TRUE(SavedWith(L"CurrentTrack=1"));

    // Minutes that change nothing, then a move of the paused position.
    OnPeriodicSaveTimer();
    OnPeriodicSaveTimer();
    SeekTo(1.5);
    EXPECT_TRUE(SavedWith(L"LastPosition=1.50"));

    // An entry replaced in place: the list keeps its length.
    CurrentPlaylist[0] = edited;
    EXPECT_TRUE(SavedWith(L"Track0=" + edited));
    EXPECT_NE(FileText().find(L"Track1=" + second + L"\r\n"), std::wstring::npos);

    // Another entry current, the position the same.
    CurrentIndex = 0;
    EXPECT_TRUE(SavedWith(L"CurrentTrack=0"));
}

}  // namespace
