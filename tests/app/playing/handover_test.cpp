// Receipt of files handed over by a second instance: the copy-data record,
// which comes from another process and is not trusted, and the batching of
// the files into one playlist.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/playing/handover.h"
#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "settings/settings.h"
#include "tests/support/test_paths.h"

using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

COPYDATASTRUCT Record(ULONG_PTR code, const void* data, DWORD bytes) {
    COPYDATASTRUCT cds = {};
    cds.dwData = code;
    cds.cbData = bytes;
    cds.lpData = const_cast<void*>(data);
    return cds;
}

TEST(ReadHandedOverPath, UntrustedRecords) {
    // A buffer with no zero anywhere near: the reader must stay inside cbData.
    wchar_t noZero[8];
    for (wchar_t& c : noZero) c = L'x';
    const wchar_t withZero[] = L"C:\\a.mp3";
    const wchar_t embedded[] = L"C:\\a\0C:\\b";
    struct Case {
        const char* what;
        const void* data;
        DWORD bytes;
        bool ok;
        std::wstring path;
    } cases[] = {
        {"terminated path", withZero, sizeof(withZero), true, L"C:\\a.mp3"},
        {"null data", nullptr, 16, false, L""},
        {"no bytes", withZero, 0, false, L""},
        {"one byte", withZero, 1, false, L""},
        {"odd byte count", withZero, 5, false, L""},
        {"only a zero", withZero + 8, 2, false, L""},
        {"unterminated, read only cbData", noZero, 6, true, L"xxx"},
        {"unterminated whole buffer", noZero, sizeof(noZero), true, std::wstring(8, L'x')},
        {"stops at the first zero", embedded, sizeof(embedded), true, L"C:\\a"},
        {"cut inside the path", withZero, 6, true, L"C:\\"},
    };
    for (const Case& c : cases) {
        COPYDATASTRUCT cds = Record(HANDOVER_FIRST_FILE, c.data, c.bytes);
        std::wstring path = L"stale";
        EXPECT_EQ(ReadHandedOverPath(&cds, path), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(path, c.path) << c.what;
        }
    }
    std::wstring path;
    EXPECT_FALSE(ReadHandedOverPath(nullptr, path));
}

// A real window stands in for the main window: the copy-data and the timer
// go through MainWndProc as they do in the player.
class HandOverReceipt : public ::testing::Test {
protected:
    void SetUp() override {
        hwnd_ = CreateWindowExW(0, L"STATIC", L"receiver", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        for (int i = 0; i < 4; ++i) {
            files_.push_back(dir_.file(L"track" + std::to_wstring(i) + L".mp3"));
            ASSERT_TRUE(WriteFileBytes(files_.back(), "not audio"));
        }
        CurrentPlaylist.clear();
        PendingFiles.clear();
        CurrentIndex = -1;
        Advanced.DisableBatchDelay = false;
        Playback.LoadFolder = false;
        Playback.BringToFront = false;
    }
    void TearDown() override {
        if (hwnd_) DestroyWindow(hwnd_);
        CurrentPlaylist.clear();
        PendingFiles.clear();
    }
    LRESULT Send(ULONG_PTR code, const std::wstring& path) {
        COPYDATASTRUCT cds = Record(code, path.c_str(), static_cast<DWORD>((path.size() + 1) * 2));
        return MainWndProc(hwnd_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    }
    // Runs this thread's messages for `ms`, handing the window's timers to
    // MainWndProc; returns how often TIMER_PENDING_FILES fired.
    int Pump(DWORD ms) {
        int fired = 0;
        ULONGLONG end = GetTickCount64() + ms;
        while (GetTickCount64() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_TIMER && msg.hwnd == hwnd_) {
                    if (msg.wParam == TIMER_PENDING_FILES) ++fired;
                    MainWndProc(hwnd_, WM_TIMER, msg.wParam, 0);
                } else {
                    DispatchMessageW(&msg);
                }
            }
            Sleep(10);
        }
        return fired;
    }
    TempDir dir_;
    HWND hwnd_ = nullptr;
    std::vector<std::wstring> files_;
};

TEST_F(HandOverReceipt, FilesDuringStartUpJoinTheFirstInstancesPlaylist) {
    CurrentPlaylist = {files_[0]};
    StartTick = GetTickCount();
    EXPECT_EQ(Send(HANDOVER_FIRST_FILE, files_[1]), TRUE);
    EXPECT_EQ(Send(HANDOVER_MORE_FILE, files_[2]), TRUE);
    EXPECT_EQ(Send(HANDOVER_MORE_FILE, files_[3]), TRUE);
    EXPECT_EQ(CurrentPlaylist, files_);
    EXPECT_TRUE(PendingFiles.empty());
    EXPECT_EQ(CurrentIndex, -1);  // nothing restarts
    EXPECT_EQ(Pump(500), 0);
    EXPECT_EQ(CurrentPlaylist, files_);
}

TEST_F(HandOverReceipt, LaterFilesReplaceThePlaylistOnceAfterTheLast) {
    CurrentPlaylist = {L"C:\\old1.mp3", L"C:\\old2.mp3"};
    CurrentIndex = 1;
    StartTick = GetTickCount() - 60000;
    Send(HANDOVER_FIRST_FILE, files_[0]);
    EXPECT_EQ(Pump(120), 0);
    Send(HANDOVER_MORE_FILE, files_[1]);
    EXPECT_EQ(Pump(120), 0);  // each file restarts the 300 ms
    Send(HANDOVER_MORE_FILE, files_[2]);
    EXPECT_EQ(PendingFiles.size(), 3u);
    EXPECT_EQ(CurrentPlaylist.size(), 2u);  // still the old list
    EXPECT_EQ(Pump(1000), 1);               // one replacement, one-shot timer
    std::vector<std::wstring> expected(files_.begin(), files_.begin() + 3);
    EXPECT_EQ(CurrentPlaylist, expected);
    EXPECT_TRUE(PendingFiles.empty());
    // Played from the first; the files are not audio, so playing moved on
    // over the failures but stayed inside the new list.
    EXPECT_GE(CurrentIndex, 0);
    EXPECT_LT(CurrentIndex, 3);
}

TEST_F(HandOverReceipt, DisableBatchDelayQueuesAndFiresAtOnce) {
    Advanced.DisableBatchDelay = true;
    CurrentPlaylist = {files_[0]};
    StartTick = GetTickCount();
    Send(HANDOVER_FIRST_FILE, files_[1]);
    Send(HANDOVER_MORE_FILE, files_[2]);
    EXPECT_EQ(CurrentPlaylist.size(), 1u);  // queued, not appended
    EXPECT_EQ(PendingFiles.size(), 2u);
    EXPECT_EQ(Pump(200), 1);
    EXPECT_EQ(CurrentPlaylist, (std::vector<std::wstring>{files_[1], files_[2]}));
}

TEST_F(HandOverReceipt, DroppedRecordsChangeNothing) {
    StartTick = GetTickCount() - 60000;
    EXPECT_EQ(Send(HANDOVER_FIRST_FILE, dir_.file(L"missing.mp3")), TRUE);
    EXPECT_EQ(Send(4, files_[0]), TRUE);
    EXPECT_EQ(Send(0, files_[0]), TRUE);
    COPYDATASTRUCT odd = Record(HANDOVER_FIRST_FILE, files_[0].c_str(), 7);
    EXPECT_EQ(MainWndProc(hwnd_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&odd)), TRUE);
    COPYDATASTRUCT nodata = Record(HANDOVER_MORE_FILE, nullptr, 20);
    EXPECT_EQ(MainWndProc(hwnd_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&nodata)), TRUE);
    EXPECT_EQ(MainWndProc(hwnd_, WM_COPYDATA, 0, 0), TRUE);
    EXPECT_TRUE(PendingFiles.empty());
    EXPECT_EQ(Pump(500), 0);
    EXPECT_TRUE(CurrentPlaylist.empty());
}

TEST_F(HandOverReceipt, UnterminatedPathIsReadWithinItsBytes) {
    StartTick = GetTickCount() - 60000;
    // The path without its zero, followed by more characters that are not
    // part of the record.
    std::wstring buffer = files_[0] + L"GARBAGE";
    COPYDATASTRUCT cds = Record(HANDOVER_FIRST_FILE, buffer.c_str(), static_cast<DWORD>(files_[0].size() * 2));
    EXPECT_EQ(MainWndProc(hwnd_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), TRUE);
    EXPECT_EQ(PendingFiles, (std::vector<std::wstring>{files_[0]}));
}

} // namespace
