#pragma once
// The slow steps of the start that touch no window run on workers, begun
// as soon as the main window is shown: the loading of the common controls,
// the audio output set-up followed by the database, and the reading of the
// saved playlist. The start takes their results at their own places in its
// order; while it waits it answers the messages sent to its windows (a
// screen reader's questions), and posted messages and input stay queued
// until the start is done, as before. UI thread only (the first worker
// begins the others).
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

// Begins the workers. The window, just shown, makes one thread only, which
// begins the others (the audio output set-up followed by the database, unless
// BeginAudioBeforeWindow began them, and, when readSavedPlaylist, the reading
// of the saved playlist) and then loads the common controls (the status bar's
// and the dialogs' library).
void BeginStartupWorkers(bool readSavedPlaylist);
// The audio output and the database begin now, before the window exists.
void BeginAudioBeforeWindow();
// Waits for the common controls; their classes are registered afterwards.
void TakeCommonControls();

// Waits for the audio output and the database (or does that work here when
// no worker was begun); true when the audio output started.
bool TakeAudioAndDatabase();

// Waits for the saved playlist and gives what was read (read here when no
// worker was begun).
SavedPlaybackState TakeSavedPlaylist();

// Waits for any worker still running (the window is being destroyed).
void JoinStartupWorkers();
// The same when the start fails before its window exists: also closes what
// the workers opened.
void AbandonStartupWorkers();

// Answers the messages other threads and programs have sent to this
// thread's windows, leaving posted messages and input queued.
void AnswerSentMessages();
