// Counted background threads of YouTube.
#include "youtube/youtube_workers.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "youtube/ytdlp_runner.h"

namespace {

// Runs detached worker threads under a shared count and stops them together. A start raises the
// count under the registry's lock, and the thread lowers it as its last act. One event tells
// waiters that no worker is left, the other that the stop has begun. The shutdown flag is set
// under that same lock, so a start or a cancel step comes either before the stop, which then
// covers it, or after it and is refused.
struct WorkerStart {
    void (*entry)(void*);
    void* argument;
};

// Never destroyed: the workers may outlive the static destructors' start.
struct Registry {
    std::mutex lock;
    std::map<int, std::pair<CancelStep, void*>> steps;
    int nextTicket = 1;
    HANDLE allDone = CreateEventW(nullptr, TRUE, TRUE, nullptr);   // set while no worker runs
    HANDLE stopping = CreateEventW(nullptr, TRUE, FALSE, nullptr); // set by StopYouTubeWorkers
    int running = 0;
};
Registry& Workers() {
    static Registry* registry = new Registry;
    return *registry;
}

std::atomic<bool> ShuttingDown{false};

void WorkerEnded() {
    Registry& r = Workers();
    std::lock_guard<std::mutex> guard(r.lock);
    if (--r.running == 0) SetEvent(r.allDone);
}

DWORD WINAPI WorkerProc(void* parameter) {
    WorkerStart start = *static_cast<WorkerStart*>(parameter);
    delete static_cast<WorkerStart*>(parameter);
    try {
        start.entry(start.argument);
    } catch (...) {
        // A worker that ran out of memory ends quietly; the dialog and the
        // cache stay as they were.
    }
    WorkerEnded();
    return 0;
}

}  // namespace

bool StartYouTubeWorker(void (*entry)(void*), void* argument) {
    Registry& r = Workers();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        if (ShuttingDown.load()) return false;
        // Counted before the thread exists, so that a stop arriving before CreateThread still
        // waits for it. Only the step from 0 to 1 resets the event.
        if (r.running++ == 0) ResetEvent(r.allDone);
    }
    auto* start = new WorkerStart{entry, argument};
    HANDLE thread = CreateThread(nullptr, 0, WorkerProc, start, 0, nullptr);
    if (!thread) {
        delete start;
        // Takes back the count made above; otherwise allDone would stay unset and a stop would
        // wait out its whole time.
        WorkerEnded();
        return false;
    }
    CloseHandle(thread);
    return true;
}

bool YouTubeShuttingDown() { return ShuttingDown.load(); }

bool WaitForYouTubeShutdown(DWORD ms) {
    return WaitForSingleObject(Workers().stopping, ms) == WAIT_OBJECT_0 || ShuttingDown.load();
}

int RegisterCancelStep(CancelStep step, void* context) {
    Registry& r = Workers();
    std::lock_guard<std::mutex> guard(r.lock);
    if (ShuttingDown.load()) return 0;
    // Tickets count up from 1, which leaves 0 free to mean "refused".
    int ticket = r.nextTicket++;
    r.steps[ticket] = {step, context};
    return ticket;
}

bool UnregisterCancelStep(int ticket) {
    Registry& r = Workers();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.steps.erase(ticket) > 0;
}

HttpResult FetchUntilShutdown(HttpRequest request) {
    HttpCancel cancel;
    const int ticket = RegisterCancelStep([](void* c) { static_cast<HttpCancel*>(c)->Cancel(); }, &cancel);
    if (!ticket) {
        HttpResult stopped;
        stopped.outcome = HttpOutcome::Stopped;
        stopped.failure = "cancelled";
        return stopped;
    }
    request.cancel = &cancel;
    HttpResult result = HttpFetch(request);
    // Takes the lock that the steps run under, so this function cannot return while Cancel is
    // still working on the local `cancel`.
    UnregisterCancelStep(ticket);
    return result;
}

void StopYouTubeWorkers(DWORD waitMs) {
    Registry& r = Workers();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        ShuttingDown.store(true);
        SetEvent(r.stopping);
        // The lock is held during each step and is not recursive: a step must not register,
        // unregister or start a worker, or it would deadlock.
        for (auto& entry : r.steps) entry.second.first(entry.second.second);
        r.steps.clear();
    }
    CancelYtdlpRuns();
    // Outside the lock, because WorkerEnded needs it to bring the count to 0.
    WaitForSingleObject(r.allDone, waitMs);
}
