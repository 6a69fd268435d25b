// A start whose audio output cannot be opened: the window goes again and
// the destruction that runs must not write the never-loaded playlist, recent
// files and effect values over the saved ones.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "platform/bass/include/bass.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "tests/support/test_paths.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

const char kSavedState[] =
    "[Playback]\r\nRememberState=1\r\n"
    "[State]\r\nTrackCount=2\r\nCurrentTrack=1\r\nLastFile=C:\\music\\b.mp3\r\nLastPosition=95.50\r\n"
    "[Playlist]\r\nTrack0=C:\\music\\a.mp3\r\nTrack1=C:\\music\\b.mp3\r\n"
    "[RecentFiles]\r\nFile0=C:\\music\\b.mp3\r\n"
    "[DSPEffects]\r\nEcho=1\r\n"
    "[DSPParams]\r\nEchoDelay=500.00\r\n";

// Presses OK on every message box of this process and remembers the last text.
class BoxCloser {
public:
    BoxCloser() : thread_([this] { Run(); }) {}
    ~BoxCloser() {
        stop_ = true;
        thread_.join();
    }
    std::wstring LastText() const { return text_; }
    int Count() const { return count_; }

private:
    static BOOL CALLBACK Visit(HWND hwnd, LPARAM param) {
        auto* self = reinterpret_cast<BoxCloser*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        wchar_t cls[16];
        if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 16) &&
            wcscmp(cls, L"#32770") == 0) {
            wchar_t text[512] = L"";
            GetDlgItemTextW(hwnd, 65535, text, 512);
            self->text_ = text;
            ++self->count_;
            PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        return TRUE;
    }
    void Run() {
        while (!stop_) {
            EnumWindows(Visit, reinterpret_cast<LPARAM>(this));
            Sleep(100);
        }
    }
    std::atomic<bool> stop_{false};
    std::wstring text_;
    std::atomic<int> count_{0};
    std::thread thread_;
};

bool QuitPosted() {
    MSG msg;
    return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

void DrainQuit() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {}
}

class FailedStart : public ::testing::Test {
protected:
    void SetUp() override {
        IniPath = dir_.file(L"Quavelle.ini");
        ASSERT_TRUE(WriteFileBytes(IniPath, kSavedState));
        Playback.RememberState = true;
        CurrentPlaylist.clear();
        CurrentIndex = -1;
        StartupCompleted = false;
    }
    TempDir dir_;
};

TEST_F(FailedStart, WindowIsNotCreatedAndSavedStateSurvives) {
    InitTranslations();

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuavelleFailedStartTest";
    ASSERT_NE(RegisterClassExW(&wc), 0);

    // The box speaks the interface language, as the later start-up boxes do.
    struct Case {
        const char* language;
        const wchar_t* box;
    } cases[] = {
        {"en", L"Failed to initialize BASS audio library."},
        {"fr", L"Impossible d'initialiser la biblioth\u00e8que audio BASS."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        SetCurrentLanguage(c.language);
        StartupCompleted = false;
        // The audio library is already in use by this process, so the
        // player's own start of it fails the way a missing output device
        // does. (The failed start's destruction stops the library again.)
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
        HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Quavelle", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                    CW_USEDEFAULT, 500, 150, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(hwnd, nullptr);
        bool started = true;
        std::wstring boxText;
        {
            BoxCloser closer;
            started = StartPlayer(hwnd);
            boxText = closer.LastText();
        }
        EXPECT_FALSE(started);
        EXPECT_FALSE(IsWindow(hwnd));  // the window went again
        EXPECT_TRUE(QuitPosted());     // the destruction sequence ran to its end
        EXPECT_EQ(boxText, c.box);
        EXPECT_FALSE(StartupCompleted);
        EXPECT_EQ(ReadFileBytes(IniPath), kSavedState);
        DrainQuit();
    }
    SetCurrentLanguage("en");
    BASS_Free();
}

// The same destruction after a complete start writes the state: this is what
// the failed start must not do.
TEST_F(FailedStart, CompletedStartWritesStateOnDestruction) {
    HWND dummy = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dummy, nullptr);
    StartupCompleted = true;
    MainWndProc(dummy, WM_DESTROY, 0, 0);
    DrainQuit();
    DestroyWindow(dummy);
    StartupCompleted = false;
    wchar_t value[64];
    GetPrivateProfileStringW(L"Playlist", L"Track0", L"", value, 64, IniPath.c_str());
    EXPECT_STREQ(value, L"");
    EXPECT_EQ(GetPrivateProfileIntW(L"State", L"TrackCount", -1, IniPath.c_str()), 0u);
}

} // namespace
