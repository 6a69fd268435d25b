#pragma once
// The slow steps of the start that touch no window run on workers, begun
// as soon as the main window is shown: the loading of the common controls,
// the audio output set-up followed by the database, and the reading of the
// saved playlist. The start takes their
// results at their own places in its order; while it waits it answers the
// messages sent to its windows (a screen reader's questions), and posted
// messages and input stay queued until the start is done, as before.
// UI thread only.
#include <windows.h>

#include <functional>
#include <thread>

#include "settings/playback_state.h"

// One step on a worker thread, and the event that says it is done.
struct StartupStep {
    std::thread thread;
    HANDLE done = nullptr;
};
// Runs `work` on a new thread (here, when no thread can be made); no
// exception leaves it.
void BeginStartupStep(StartupStep& step, std::function<void()> work);
// Waits for the step's end, answering sent messages meanwhile (posted
// messages and input stay queued); returns at once for a step never begun.
void TakeStartupStep(StartupStep& step);

// Loads the common controls (the status bar's and the dialogs' library).
void BeginCommonControlsLoad();
// Waits for that worker; the controls' classes are registered afterwards.
void TakeCommonControls();

// Starts the audio output and then, when it started, opens the database.
void BeginAudioAndDatabase();
// Waits for that worker (or does its work here when none was begun); true
// when the audio output started.
bool TakeAudioAndDatabase();

// Reads the saved playlist (when the command line named nothing).
void BeginSavedPlaylistRead();
// Waits for that worker and gives what it read (read here when no worker
// was begun).
SavedPlaybackState TakeSavedPlaylist();

// Waits for any worker still running (the window is being destroyed).
void JoinStartupWorkers();
// The same when the start fails before its window exists: also closes what
// the workers opened.
void AbandonStartupWorkers();

// Answers the messages other threads and programs have sent to this
// thread's windows, leaving posted messages and input queued.
void AnswerSentMessages();
