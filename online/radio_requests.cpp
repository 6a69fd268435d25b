/*
 * Carries one radio request to a worker thread and back. StartRadioRequest hands the receiver and
 * the request to the thread in a small heap record, RunRadioRequest writes the answer into the
 * request itself, and the posted message brings its pointer back. The request has one owner at a
 * time: the starter until the thread exists, then the worker, then whoever takes the message.
 */
#include "online/radio_requests.h"

#include <new>

#include "online/station_search.h"
#include "online/stream_resolution.h"

namespace {

struct WorkerStart {
    HWND receiver;
    RadioRequest* request;
};

DWORD WINAPI RadioRequestThread(LPVOID parameter) {
    WorkerStart start = *static_cast<WorkerStart*>(parameter);
    delete static_cast<WorkerStart*>(parameter);
    RunRadioRequest(*start.request);
    // Once the post succeeds the receiver may already have deleted the request, so it must not be
    // touched after this.
    if (!PostMessageW(start.receiver, MSG_RADIO_REQUEST_DONE, 0, reinterpret_cast<LPARAM>(start.request)))
        delete start.request;
    return 0;
}

}  // namespace

void RunRadioRequest(RadioRequest& request) {
    try {
        if (request.task == RadioTask::Search) {
            if (request.source == SourceTuneIn)
                request.found = SearchTuneIn(request.tuneInBase, request.query, request.results);
            else if (request.source == SourceIheart)
                request.found = SearchIheart(request.iheartBase, request.query, request.results);
            else
                request.found = SearchRadioBrowser(request.radioBrowserBase, request.query, request.country,
                                                   request.results);
            return;
        }
        const int kind = request.station.kind;
        request.offersChoice = kind == PlaylistUrl || kind == IheartId;
        if (request.offersChoice) request.options = GetResultStreamOptions(request.station, request.iheartBase);
        else request.address = ResolveResultStreamUrl(request.station, request.iheartBase);
    } catch (...) {
        // Out of memory on the way: the request answers as found nothing.
        request.found = false;
        request.results.clear();
        request.options.clear();
        request.address.clear();
    }
}

bool StartRadioRequest(HWND receiver, std::unique_ptr<RadioRequest> request) {
    auto* start = new (std::nothrow) WorkerStart{receiver, request.get()};
    if (!start) return false;
    HANDLE thread = CreateThread(nullptr, 0, RadioRequestThread, start, 0, nullptr);
    if (!thread) {
        delete start;
        return false;
    }
    // The worker may have finished by now. release() only gives up the pointer without looking at
    // the request; on the failures above the unique_ptr still deletes it.
    request.release();
    CloseHandle(thread);
    return true;
}
