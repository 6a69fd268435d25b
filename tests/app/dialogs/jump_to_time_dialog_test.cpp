// The Jump to Time dialog as a real window over a playing file.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/dialogs/jump_to_time_dialog.h"
#include "app/playing/audio_output.h"
#include "app/playing/transport.h"
#include "resources/jump_to_time_ids.h"
#include "tests/app/playing/playback_support.h"
#include "tests/support/test_paths.h"

using namespace playback_test;

namespace {

// Waits for the dialog on another thread, records what it shows, types
// `input` and presses `button`.
struct DialogDriver {
    // Written by the driver thread and read by the test only after joining it; both stay empty if
    // the dialog never shows.
    std::wstring caption, initialText;
    std::thread thread;

    // The thread captures `this`, so the driver must stay at one address while it runs; `input` is
    // copied.
    DialogDriver(const std::wstring& input, int button) {
        thread = std::thread([this, input, button] {
            // 300 tries 20 ms apart give the dialog about 6 seconds to appear.
            for (int i = 0; i < 300; ++i) {
                HWND dialog = FindWindowW(L"#32770", L"Jump to Time");
                HWND edit = dialog ? GetDlgItem(dialog, IDC_JUMP_TIME_EDIT) : nullptr;
                if (edit && IsWindowVisible(dialog)) {
                    wchar_t text[128] = {};
                    GetWindowTextW(dialog, text, 128);
                    caption = text;
                    GetWindowTextW(edit, text, 128);
                    initialText = text;
                    SetWindowTextW(edit, input.c_str());
                    // SetWindowTextW returns after the edit has taken the text, so the posted
                    // button press finds it there. The high word of wParam is 0, which is
                    // BN_CLICKED.
                    PostMessageW(dialog, WM_COMMAND, button, 0);
                    return;
                }
                Sleep(20);
            }
        });
    }
    // join() throws on a thread already joined, so a caller that joins early must put a joinable
    // thread back.
    ~DialogDriver() { thread.join(); }
};

class JumpToTimeDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartPlayer()); }
    static void TearDownTestSuite() { StopPlayer(); }
    testing_support::TempDir dir_{L"qvjt"};
};

TEST_F(JumpToTimeDialog, SeeksToTheTimeEnteredAndIgnoresTheRest) {
    std::wstring file = dir_.file(L"ten.wav");
    ASSERT_TRUE(WriteSineWav(file, 10.0));
    CurrentPlaylist = {file};
    PlayPlaylistItem(0, true);
    ASSERT_NE(OutputStream, 0u);
    struct Case {
        const wchar_t* input;
        int button;
        double expected;
    } cases[] = {
        {L"0:08", IDOK, 8.0}, {L"abc", IDOK, 5.5}, {L"-5", IDOK, 5.5}, {L"0:02", IDCANCEL, 5.5},
        {L"3.25", IDOK, 3.25}, {L"99:00:00", IDOK, 10.0},
    };
    // Each case starts paused at 5.5, so an expected 5.5 means that no seek took place, while
    // 99:00:00 (356400 s) ends at the file's 10 s length.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        SeekTo(5.5);
        Pause();
        std::wstring caption, initial;
        {
            DialogDriver driver(c.input, c.button);
            JumpToTime();
            // Joining here makes the two recorded texts complete before they are copied.
            driver.thread.join();
            caption = driver.caption;
            initial = driver.initialText;
            // An empty thread gives the destructor something to join.
            driver.thread = std::thread([] {});
        }
        EXPECT_EQ(caption, L"Jump to Time");
        // 5.5 s is shown as 0:05, without the fraction.
        EXPECT_EQ(initial, L"0:05");
        EXPECT_NEAR(GetPlaybackPosition(), c.expected, 0.02);
    }
    ReleaseAudioStreams();
}

}  // namespace
