// The main window procedure's own rules: layout of the video area, video
// keys and clicks, and global hotkeys mapped to commands.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "app/playing/audio_output.h"
#include "app/playing/chapters.h"
#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "app/status/status_bar.h"
#include "resources/command_ids.h"
#include "settings/hotkeys.h"
#include "video/video_engine.h"

namespace {

// Calls MainWndProc directly with hand-made messages and checks the outcome in window rectangles,
// in globals such as Chapters, or in the messages left in the queue. The host window's own class
// procedure is DefWindowProcW, so messages dispatched to it do not reach the procedure under test
// by themselves. No message loop runs, so a posted command waits in the queue until PostedCommand
// takes it out. The window is new for each test, while the video flags, child window handles and
// hotkey list are process-wide and are put back in TearDown.
class MainWindowRules : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"MainWindowRulesHost";
        RegisterClassW(&wc);  // fails harmlessly after the first test
        // 500 x 300 is the outer size; caption and borders make the client area smaller, so the
        // layout test asks for the real client rectangle.
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 300, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        VideoActive = false;
        VideoFullscreen = false;
        Drain();
    }
    void TearDown() override {
        // Destroying the host also destroys its child windows, so these go first, while their
        // handles are still valid. Clearing the globals keeps a dead handle from the next test.
        if (StatusBar) DestroyWindow(StatusBar);
        if (VideoHostWindow) DestroyWindow(VideoHostWindow);
        StatusBar = nullptr;
        VideoHostWindow = nullptr;
        DestroyWindow(hwnd_);
        VideoActive = false;
        VideoFullscreen = false;
        Hotkeys.clear();
    }
    void Drain() {
        MSG msg;
        while (PeekMessageW(&msg, hwnd_, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {}
    }
    // The command posted to the window, 0 when none.
    int PostedCommand() {
        MSG msg;
        int command = 0;
        // Empties the queue but keeps the first command: with 7 and then 9 posted it returns 7,
        // and nothing is left over for the next case.
        while (PeekMessageW(&msg, hwnd_, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            if (command == 0) command = LOWORD(msg.wParam);
        return command;
    }
    HWND hwnd_ = nullptr;
};

TEST_F(MainWindowRules, VideoAreaFillsTheClientAreaAboveTheStatusBar) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    CreateStatusBar(hwnd_, instance);
    ASSERT_NE(StatusBar, nullptr);
    VideoHostWindow = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD, 0, 0, 100, 100, hwnd_, nullptr, instance,
                                      nullptr);
    ASSERT_NE(VideoHostWindow, nullptr);
    // The size passed in lParam is 0 x 0, yet the expected values come from the real client
    // rectangle, so the layout has to measure the window itself.
    EXPECT_EQ(MainWndProc(hwnd_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(0, 0)), 0);

    RECT client, bar, video;
    GetClientRect(hwnd_, &client);
    GetWindowRect(StatusBar, &bar);
    GetWindowRect(VideoHostWindow, &video);
    EXPECT_EQ(video.right - video.left, client.right);
    EXPECT_EQ(video.bottom - video.top, client.bottom - (bar.bottom - bar.top));
    // GetWindowRect answers in screen coordinates, so the client origin is converted before the
    // two positions are compared.
    POINT origin = {0, 0};
    ClientToScreen(hwnd_, &origin);
    EXPECT_EQ(video.left, origin.x);
    EXPECT_EQ(video.top, origin.y);

    // Status bar hidden (fullscreen video): the whole client area.
    ShowWindow(StatusBar, SW_HIDE);
    MainWndProc(hwnd_, WM_SIZE, SIZE_RESTORED, 0);
    GetWindowRect(VideoHostWindow, &video);
    EXPECT_EQ(video.bottom - video.top, client.bottom);
}

TEST_F(MainWindowRules, VideoKeysAndClicks) {
    struct Case {
        const char* what;
        UINT msg;
        WPARAM wParam;
        bool shown, fullscreen;
        int command;  // posted command, 0 = none (default processing)
    } cases[] = {
        {"F11 while shown", WM_KEYDOWN, VK_F11, true, false, CMD_FULLSCREEN},
        {"F11 without video", WM_KEYDOWN, VK_F11, false, false, 0},
        {"Esc while fullscreen", WM_KEYDOWN, VK_ESCAPE, true, true, CMD_FULLSCREEN},
        {"Esc while windowed", WM_KEYDOWN, VK_ESCAPE, true, false, 0},
        {"other key", WM_KEYDOWN, 'A', true, true, 0},
        {"double click while shown", WM_LBUTTONDBLCLK, 0, true, false, CMD_FULLSCREEN},
        {"double click without video", WM_LBUTTONDBLCLK, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        // Both flags are set for each row, so no case inherits the state of the one before.
        VideoActive = c.shown;
        VideoFullscreen = c.fullscreen;
        LRESULT result = MainWndProc(hwnd_, c.msg, c.wParam, 0);
        EXPECT_EQ(PostedCommand(), c.command) << c.what;
        if (c.command) {
            EXPECT_EQ(result, 0) << c.what;
        }
    }
}

TEST_F(MainWindowRules, GlobalHotkeysPostTheirCommands) {
    // The last number picks the action, not the place in the list: id 9 is the second entry but
    // stands for HotkeyActions[3].
    Hotkeys = {Hotkey{5, MOD_CONTROL, 'P', 0}, Hotkey{9, MOD_ALT, 'N', 3}};
    struct Case {
        int id;
        int command;
    } cases[] = {
        {HOTKEY_MEDIA_PLAY_PAUSE, CMD_PLAY_PAUSE},
        {HOTKEY_MEDIA_STOP, CMD_STOP},
        {HOTKEY_MEDIA_PREV, CMD_PREVIOUS},
        {HOTKEY_MEDIA_NEXT, CMD_NEXT},
        {5, HotkeyActions[0].commandId},
        {9, HotkeyActions[3].commandId},
        {7, 0},  // no longer in the list
    };
    for (const Case& c : cases) {
        // The result is 0 for the unknown id 7 too; only the posted command differs.
        EXPECT_EQ(MainWndProc(hwnd_, WM_HOTKEY, static_cast<WPARAM>(c.id), 0), 0);
        EXPECT_EQ(PostedCommand(), c.command) << c.id;
    }
}

// The end of a stream's download is told on an engine thread: it only posts
// to the window, and the chapter list is reloaded there, on the UI thread.
TEST_F(MainWindowRules, TheDownloadSyncLeavesTheChaptersToTheWindowThread) {
    HWND saved = MainWindow;
    MainWindow = hwnd_;
    Chapters = {{5.0, L"Kept"}};
    std::thread engine([] { DownloadSyncProc(0, 0, 0, nullptr); });
    // Joining first means the chapters can be read without a race and the posted message is
    // already queued, so one peek without waiting is enough.
    engine.join();
    ASSERT_EQ(Chapters.size(), 1u);
    EXPECT_EQ(Chapters[0].title, L"Kept");
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, hwnd_, MSG_STREAM_DOWNLOADED, MSG_STREAM_DOWNLOADED, PM_REMOVE));
    // A list already read is not read again.
    MainWndProc(hwnd_, MSG_STREAM_DOWNLOADED, 0, 0);
    EXPECT_EQ(Chapters.size(), 1u);
    Chapters.clear();
    MainWindow = saved;
}

} // namespace
