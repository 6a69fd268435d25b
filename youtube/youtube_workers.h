#pragma once
// The background threads of YouTube (cache and refresh downloads, the
// automatic page load, the yt-dlp self-update): started detached, counted,
// and stopped together at shutdown so that none of them is still running
// when the program's globals go away.
#include <windows.h>

#include "common/http/http_request.h"

// Starts entry(argument) on its own thread. False (entry not run) when the
// thread cannot be created or the shutdown has begun; the caller then still
// owns `argument`.
bool StartYouTubeWorker(void (*entry)(void* argument), void* argument);

// True once StopYouTubeWorkers has begun. Workers check it before acting on
// a result. Any thread.
bool YouTubeShuttingDown();
// Waits `ms`, or less when the shutdown begins; true when it has begun.
bool WaitForYouTubeShutdown(DWORD ms);

// Network calls of the workers register a cancel step here for the time
// they may block; StopYouTubeWorkers runs every registered step. A step
// runs at most once, on the stopping thread, under the registry's lock.
using CancelStep = void (*)(void* context);
int RegisterCancelStep(CancelStep step, void* context);  // 0 when already shutting down
// False when the step has already run (the context must be treated as cancelled).
bool UnregisterCancelStep(int ticket);
// HttpFetch with a cancel step registered for the time it runs, so the
// shutdown ends it at once; Stopped, with nothing sent, once the shutdown
// has begun.
HttpResult FetchUntilShutdown(HttpRequest request);

// Main window destruction, UI thread: refuses new workers, kills the yt-dlp
// runs under way, cancels registered network calls and waits at most
// `waitMs` for the workers to end.
void StopYouTubeWorkers(DWORD waitMs = 3000);
