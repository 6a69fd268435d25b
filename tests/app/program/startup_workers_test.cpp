// The start's worker steps: while the UI thread waits for one, a message
// another thread sends to its window is answered at once, and what was
// posted meanwhile stays queued, in its order, until the start's own loop.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "app/program/startup_workers.h"

namespace {

constexpr UINT kPosted = WM_APP + 300;
std::atomic<int> PostedSeen{0};

LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kPosted) {
        ++PostedSeen;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"StartupWorkersTestWindow";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

TEST(StartupSteps, TheWindowAnswersWhileAStepRunsAndPostedMessagesWaitInOrder) {
    HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> stepEnded{false};
    StartupStep step;
    BeginStartupStep(step, [&] {
        WaitForSingleObject(release, 20000);
        stepEnded = true;
    });
    // Another thread: posts two messages, asks the window a question and
    // lets the step end only once it was answered.
    std::atomic<bool> answered{false}, answeredBeforeTheEnd{false};
    std::thread other([&] {
        PostMessageW(window, kPosted, 1, 0);
        DWORD_PTR result = 0;
        answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result) != 0;
        answeredBeforeTheEnd = answered && !stepEnded;
        PostMessageW(window, kPosted, 2, 0);
        SetEvent(release);
    });
    TakeStartupStep(step);
    other.join();
    EXPECT_TRUE(stepEnded);
    EXPECT_TRUE(answered) << "the window did not answer while the step ran";
    EXPECT_TRUE(answeredBeforeTheEnd);
    EXPECT_EQ(PostedSeen.load(), 0) << "a posted message was handled during the start";
    MSG msg;
    for (WPARAM expected : {WPARAM(1), WPARAM(2)}) {
        ASSERT_TRUE(PeekMessageW(&msg, window, kPosted, kPosted, PM_REMOVE));
        EXPECT_EQ(msg.wParam, expected);
    }
    // A step that was never begun is taken at once.
    StartupStep none;
    TakeStartupStep(none);
    CloseHandle(release);
    DestroyWindow(window);
}

// An exception leaving a step's thread would end the whole program.
TEST(StartupSteps, AStepThatThrowsEndsWithoutEndingTheProgram) {
    StartupStep step;
    BeginStartupStep(step, [] { throw 1; });
    TakeStartupStep(step);
    EXPECT_FALSE(step.thread.joinable());
}

} // namespace
