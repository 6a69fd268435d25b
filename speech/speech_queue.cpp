// Speech queue: producers on any thread append under a lock and post a
// message; the user-interface thread joins and speaks.
#include "speech/speech_queue.h"

#include "common/shown_text.h"
#include "common/text_conversion.h"
#include "speech/speech_output.h"

#include <atomic>
#include <cwchar>
#include <deque>

namespace {

// Requests not yet spoken, oldest at the front. Guarded by QueueLock.
std::deque<SpeechRequest> SpeechQueue;
// Guards SpeechQueue. Initialised by the first InitSpeechQueue (UI thread)
// and never deleted: a producer on another thread may still be about to
// enter it while the window shuts down.
CRITICAL_SECTION QueueLock;
// QueueLock has been initialised. Written once by the UI thread.
std::atomic<bool> QueueLockReady{false};
// Requests are accepted and flushed. Written by the UI thread (init,
// shutdown), read by every producer before and again under QueueLock.
std::atomic<bool> SpeechEnabled{false};
// Receiver of MSG_SPEECH_PENDING. Written by the UI thread at init and
// shutdown, read by producers.
std::atomic<HWND> SpeechWindow{nullptr};

std::wstring WideFromUtf8(const char* text) { return text ? Utf8ToWide(text) : std::wstring(); }

template <typename MakeText>
void Enqueue(bool interrupt, MakeText makeText) {
    HWND window = SpeechWindow.load();
    if (!SpeechEnabled.load() || !window) return;
    if (!QueueLockReady.load()) return;
    EnterCriticalSection(&QueueLock);
    // Shutdown may have run since the first test; it empties the queue under
    // this lock, so nothing appended after it may stay.
    bool accepted = SpeechEnabled.load();
    if (accepted) SpeechQueue.push_back(SpeechRequest{ShownText(makeText()), interrupt});
    LeaveCriticalSection(&QueueLock);
    if (accepted) PostMessageW(window, MSG_SPEECH_PENDING, 0, 0);
}

}  // namespace

void SpeakUtf8(const char* utf8Text, bool interrupt) {
    Enqueue(interrupt, [&] { return WideFromUtf8(utf8Text); });
}

void SpeakText(const std::string& utf8Text, bool interrupt) {
    SpeakUtf8(utf8Text.c_str(), interrupt);
}

void SpeakWideChars(const wchar_t* text, bool interrupt) {
    Enqueue(interrupt, [&] { return text ? std::wstring(text) : std::wstring(); });
}

void SpeakWide(const std::wstring& text, bool interrupt) {
    SpeakWideChars(text.c_str(), interrupt);
}

bool InitSpeechQueue(HWND mainWindow) {
    if (!QueueLockReady.load()) {
        InitializeCriticalSection(&QueueLock);
        QueueLockReady.store(true);
    }
    SpeechWindow.store(mainWindow);
    SpeechEnabled.store(true);
    return true;
}

void ShutdownSpeechQueue() {
    if (SpeechEnabled.load()) {
        SpeechStop();
        SpeechEnabled.store(false);
    }
    if (QueueLockReady.load()) {
        EnterCriticalSection(&QueueLock);
        SpeechQueue.clear();
        LeaveCriticalSection(&QueueLock);
    }
}

void FlushSpeechQueue() {
    if (!SpeechEnabled.load() || !QueueLockReady.load()) return;
    std::wstring joined;
    bool interrupt = false;
    EnterCriticalSection(&QueueLock);
    if (SpeechQueue.empty()) {
        LeaveCriticalSection(&QueueLock);
        return;
    }
    interrupt = SpeechQueue.front().interrupt;
    while (!SpeechQueue.empty()) {
        if (!joined.empty()) joined += L", ";
        joined += SpeechQueue.front().text;
        SpeechQueue.pop_front();
    }
    LeaveCriticalSection(&QueueLock);

    if (joined.empty()) return;
    joined = ShownText(joined);
    if (interrupt) SpeechStop();
    SpeechSay(joined.c_str(), interrupt ? 1 : 0);
}
