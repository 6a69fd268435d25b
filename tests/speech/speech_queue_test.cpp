// The speech queue with a real window receiving MSG_SPEECH_PENDING and a
// table of fake engines standing in for the screen reader.
#include "speech/speech_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/speech/fake_engine_table.h"

namespace {

// The flush runs inside the message handler, so queued requests reach the fake engine on the
// thread that pumps, while PumpPending dispatches.
LRESULT CALLBACK QueueWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == MSG_SPEECH_PENDING) {
        FlushSpeechQueue();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Each test calls this. From the second call in one process the class name is already taken and
// RegisterClassW fails; its result is ignored because CreateWindowW then uses the earlier
// registration.
HWND MakeWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = QueueWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuavelleSpeechQueueTest";
    RegisterClassW(&wc);
    return CreateWindowW(wc.lpszClassName, L"queue", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                         nullptr);
}

// Leaves other kinds of window message in the queue and returns how many pending-speech messages
// it dispatched. The limit lets a caller stop while other threads are still posting, when the
// queue might not run empty.
int PumpPending(HWND window, int limit = 1 << 30) {
    int handled = 0;
    MSG msg;
    while (handled < limit && PeekMessageW(&msg, window, MSG_SPEECH_PENDING, MSG_SPEECH_PENDING, PM_REMOVE)) {
        DispatchMessageW(&msg);
        ++handled;
    }
    return handled;
}

class SpeechQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFakeEngines();
        // Row 2 is the engine set running, so the tests look for their results in that row.
        FakeRows[2].running = true;
        window_ = MakeWindow();
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(InitSpeechQueue(window_));
    }
    // The queue shuts down while the window it was started with still exists, and messages already
    // posted are taken out before the window goes.
    void TearDown() override {
        ShutdownSpeechQueue();
        PumpPending(window_);
        DestroyWindow(window_);
        SetScreenReaderEnginesForTesting(nullptr);
        SetSpeechTickSourceForTesting(nullptr);
    }
    HWND window_ = nullptr;
};

struct Request {
    const wchar_t* text;
    bool interrupt;
};

TEST_F(SpeechQueue, BurstIsJoinedAndOnlyTheOldestInterruptFlagCounts) {
    struct Case {
        std::vector<Request> requests;
        const wchar_t* spoken;  // null: nothing spoken
        int interrupt;
        int stops;
    };
    // A flag on a later request is ignored: A without it and B with it give interrupt 0 and no
    // stop, while the reverse order gives 1 and one stop. An empty text at the front adds no
    // separator, one in the middle leaves an empty item, and a burst of empty texts neither speaks
    // nor stops, even with the flag set.
    const Case cases[] = {
        {{{L"Volume 50", false}, {L"Muted", false}, {L"Paused", false}}, L"Volume 50, Muted, Paused", 0, 0},
        {{{L"A", false}, {L"B", true}}, L"A, B", 0, 0},
        {{{L"A", true}, {L"B", false}}, L"A, B", 1, 1},
        {{{L"", false}, {L"T", false}}, L"T", 0, 0},
        {{{L"T1", false}, {L"", false}, {L"T2", false}}, L"T1, , T2", 0, 0},
        {{{L"", true}, {L"", false}}, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh row drops the counts and texts of the previous case, and the running mark with
        // them, so that is set again.
        FakeRows[2] = FakeEngineRow{};
        FakeRows[2].running = true;
        FakeCallOrder.clear();
        for (const Request& r : c.requests) SpeakWideChars(r.text, r.interrupt);
        EXPECT_EQ(PumpPending(window_), static_cast<int>(c.requests.size()));  // one post per request
        if (!c.spoken) {
            EXPECT_EQ(FakeRows[2].says, 0);
            EXPECT_EQ(FakeRows[2].stops, 0);
            continue;
        }
        // The first message speaks the whole burst and the others must find nothing left. This is
        // an ASSERT because the lines below index the first recorded call.
        ASSERT_EQ(FakeRows[2].says, 1) << c.spoken;
        EXPECT_EQ(FakeRows[2].texts[0], c.spoken);
        EXPECT_EQ(FakeRows[2].interrupts[0], c.interrupt) << c.spoken;
        EXPECT_EQ(FakeRows[2].stops, c.stops) << c.spoken;
        if (c.stops) {
            EXPECT_EQ(FakeCallOrder.front(), "stop:2");  // silenced before speaking
        }
    }
}

// The explicit lengths carry the text past the NUL into the strings: 12 is six letters, the NUL
// and five more. Without them the constructors would stop at the NUL and the test would prove
// nothing.
TEST_F(SpeechQueue, EntryPointsTakeTextUpToTheFirstNul) {
    SpeakWide(std::wstring(L"before\0after", 12), false);
    SpeakText(std::string("caf\xC3\xA9\0tail", 9), false);
    SpeakUtf8("\xE2\x82\xAC 5", false);
    PumpPending(window_);
    ASSERT_EQ(FakeRows[2].says, 1);
    EXPECT_EQ(FakeRows[2].texts[0], L"before, caf\u00e9, \u20ac 5");
}

TEST_F(SpeechQueue, WorkerThreadBurstBecomesOneUtteranceInQueueOrder) {
    // The oldest request, queued first by a worker, asks for the interrupt.
    std::thread([] { SpeakText("first", true); }).join();
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < 25; ++i) SpeakText("w" + std::to_string(t) + "-" + std::to_string(i), false);
        });
    for (auto& w : workers) w.join();
    // One request from the first thread and 4 x 25 from the workers make 101 messages. None is
    // dispatched earlier, because this thread pumps only after every worker has been joined.
    EXPECT_EQ(PumpPending(window_), 101);
    ASSERT_EQ(FakeRows[2].says, 1);
    EXPECT_EQ(FakeRows[2].stops, 1);
    EXPECT_EQ(FakeRows[2].interrupts[0], 1);
    std::wstring spoken = FakeRows[2].texts[0];
    ASSERT_EQ(spoken.rfind(L"first, ", 0), 0u);
    // Every text once, and each worker's texts in the order it queued them.
    for (int t = 0; t < 4; ++t) {
        size_t last = 0;
        for (int i = 0; i < 25; ++i) {
            // The separator in front and the comma behind keep one item from matching inside
            // another: \", w1-2,\" is not found in \", w1-20,\". The last item of the utterance
            // has no comma behind it, hence the separate check at the end.
            std::wstring item = L", w" + std::to_wstring(t) + L"-" + std::to_wstring(i);
            size_t at = spoken.find(item + L",");
            bool atEnd = spoken.size() >= item.size() &&
                         spoken.compare(spoken.size() - item.size(), item.size(), item) == 0;
            if (at == std::wstring::npos && atEnd) at = spoken.size() - item.size();
            ASSERT_NE(at, std::wstring::npos) << t << "-" << i;
            // Starting from 0 works for the first item too, since \"first\" stands in front of all
            // of them.
            EXPECT_GT(at, last);
            last = at;
        }
    }
}

TEST_F(SpeechQueue, NothingIsKeptWhenNoScreenReaderRuns) {
    FakeRows[2].running = false;
    SpeakText("lost", false);
    // The message is handled while no engine runs, so \"lost\" must be dropped here and not turn
    // up joined to \"heard\" later.
    PumpPending(window_);
    FakeRows[2].running = true;
    SpeakText("heard", false);
    PumpPending(window_);
    ASSERT_EQ(FakeRows[2].says, 1);
    EXPECT_EQ(FakeRows[2].texts[0], L"heard");
}

TEST_F(SpeechQueue, CallsOutsideTheEnabledPeriodAreDroppedAndPostNothing) {
    ShutdownSpeechQueue();
    EXPECT_EQ(FakeRows[2].stops, 1);  // shutdown cuts off current speech
    std::thread([] { SpeakText("after shutdown", true); }).join();
    SpeakWideChars(L"also dropped", false);
    MSG msg;
    // Looks without removing: a dropped request must not even post. The direct flush that follows
    // would bring out a text that had been stored without a message.
    EXPECT_FALSE(PeekMessageW(&msg, window_, MSG_SPEECH_PENDING, MSG_SPEECH_PENDING, PM_NOREMOVE));
    FlushSpeechQueue();
    EXPECT_EQ(FakeRows[2].says, 0);

    // Requests still queued at shutdown are discarded, and their late
    // messages find nothing when the queue starts again.
    ASSERT_TRUE(InitSpeechQueue(window_));
    SpeakText("pending", false);
    ShutdownSpeechQueue();
    ASSERT_TRUE(InitSpeechQueue(window_));
    PumpPending(window_);
    EXPECT_EQ(FakeRows[2].says, 0);
}

// Four workers keep queuing while this thread turns the queue off and on 50 times, so requests
// meet it in both states and in between.
TEST_F(SpeechQueue, ShutdownWhileWorkersSpeakIsSafe) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 2000 && !stop.load(); ++i) SpeakText("noise", false);
        });
    for (int round = 0; round < 50; ++round) {
        ShutdownSpeechQueue();
        InitSpeechQueue(window_);
        // The cap ends each round even if the workers post as fast as this loop dispatches.
        PumpPending(window_, 200);
    }
    ShutdownSpeechQueue();
    stop = true;
    for (auto& w : workers) w.join();
    PumpPending(window_);
    // Taken after the workers are joined and their messages drained, so nothing but the flush
    // below could change the count.
    int says = FakeRows[2].says;
    FlushSpeechQueue();
    EXPECT_EQ(FakeRows[2].says, says);
}

}  // namespace
