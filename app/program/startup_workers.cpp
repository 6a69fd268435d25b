// Start-up workers: a thread per slow step, an event for its end, a wait
// that keeps answering sent messages.
#include "app/program/startup_workers.h"

#include <commctrl.h>

#include <utility>

#include "app/playing/audio_output.h"
#include "platform/bass/include/bass.h"
#include "settings/database.h"

namespace {

StartupStep CommonControlsWorker;
bool CommonControlsBegun = false;
StartupStep AudioWorker;
bool AudioBegun = false;
bool AudioStarted = false;        // written by the worker before its event
StartupStep PlaylistWorker;
bool PlaylistReadBegun = false;
SavedPlaybackState SavedPlaylist;  // likewise

void StartAudioAndDatabase() {
    // The engine knows no window of ours: it only posts to the main
    // window, which exists before anything plays.
    AudioStarted = StartAudioEngine(nullptr);
    if (AudioStarted) OpenDatabase();
}

} // namespace

void BeginStartupStep(StartupStep& worker, std::function<void()> work) {
    worker.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto run = [](const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            // Nothing of it is used: the step reads as failed or empty.
        }
    };
    try {
        worker.thread = std::thread([work, run, done = worker.done] {
            run(work);
            if (done) SetEvent(done);
        });
    } catch (...) {
        // No thread: the step runs here instead.
        run(work);
        if (worker.done) SetEvent(worker.done);
    }
}

void TakeStartupStep(StartupStep& worker) {
    if (worker.done) {
        AnswerSentMessages();   // the wait wakes only for messages sent after it began
        for (;;) {
            const DWORD r = MsgWaitForMultipleObjects(1, &worker.done, FALSE, INFINITE, QS_SENDMESSAGE);
            if (r == WAIT_OBJECT_0) break;
            if (r != WAIT_OBJECT_0 + 1) {
                WaitForSingleObject(worker.done, INFINITE);
                break;
            }
            AnswerSentMessages();
        }
    }
    if (worker.thread.joinable()) worker.thread.join();
    if (worker.done) CloseHandle(worker.done);
    worker.done = nullptr;
}

void AnswerSentMessages() {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

namespace {

// Wine takes tens of milliseconds to load the common controls, all of it in
// the library's own start; the window goes on answering meanwhile. Their
// classes are the process's, whichever thread registers them.
void LoadCommonControls() {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
}

void BeginAudioAndDatabase() {
    AudioStarted = false;
    AudioBegun = true;
    BeginStartupStep(AudioWorker, StartAudioAndDatabase);
}

void BeginSavedPlaylistRead() {
    SavedPlaylist = SavedPlaybackState{};
    PlaylistReadBegun = true;
    BeginStartupStep(PlaylistWorker, [] { SavedPlaylist = ReadSavedPlaybackState(); });
}

// What the first worker began is known here once it has ended: every taker
// waits for it first.
void TakeFirstWorker() { TakeStartupStep(CommonControlsWorker); }

} // namespace

void BeginStartupWorkers(bool readSavedPlaylist) {
    CommonControlsBegun = true;
    const bool audioBegun = AudioBegun;
    BeginStartupStep(CommonControlsWorker, [readSavedPlaylist, audioBegun] {
        if (!audioBegun) BeginAudioAndDatabase();
        if (readSavedPlaylist) BeginSavedPlaylistRead();
        LoadCommonControls();
    });
}

void BeginAudioBeforeWindow() { BeginAudioAndDatabase(); }

void TakeCommonControls() {
    if (!CommonControlsBegun) LoadCommonControls();
    TakeStartupStep(CommonControlsWorker);
    CommonControlsBegun = false;
}

bool TakeAudioAndDatabase() {
    TakeFirstWorker();
    if (!AudioBegun) StartAudioAndDatabase();
    TakeStartupStep(AudioWorker);
    AudioBegun = false;
    return AudioStarted;
}

SavedPlaybackState TakeSavedPlaylist() {
    TakeFirstWorker();
    if (!PlaylistReadBegun) return ReadSavedPlaybackState();
    TakeStartupStep(PlaylistWorker);
    PlaylistReadBegun = false;
    return std::move(SavedPlaylist);
}

void JoinStartupWorkers() {
    if (CommonControlsWorker.thread.joinable()) CommonControlsWorker.thread.join();
    if (AudioWorker.thread.joinable()) AudioWorker.thread.join();
    if (PlaylistWorker.thread.joinable()) PlaylistWorker.thread.join();
}

void AbandonStartupWorkers() {
    JoinStartupWorkers();
    if (!AudioStarted) return;
    AudioStarted = false;
    CloseDatabase();
    BASS_Free();
}
