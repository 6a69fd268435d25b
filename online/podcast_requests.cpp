/*
 * Runs one podcast request on its own thread and hands it back by window message. Ownership moves
 * from the caller to the thread in StartPodcastRequest, then to the receiver with the posted
 * message. In between, RunPodcastRequest does the work for the request's task and turns an
 * exception into a failed answer. Title imports also post each title while they run and read a
 * stop flag shared with the outside.
 */
#include "online/podcast_requests.h"

#include <new>

#include "online/podcast_fetch.h"

namespace {

// CreateThread passes a single pointer, so the thread's three values travel in this heap block,
// which the thread frees.
struct WorkerStart {
    HWND receiver;
    UINT done;
    PodcastRequest* request;
};

// Zeroes before clearing, because clear() alone resets the length and may leave the characters in
// memory.
void Wipe(std::wstring& text) {
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

// Each title goes to the main window as soon as it is known: the entries are
// stored already, and the dialog may have closed meanwhile.
void ImportTitles(PodcastRequest& request) {
    // Entry i belongs to id i, so the shorter list sets the end.
    for (size_t i = 0; i < request.entries.size() && i < request.entryIds.size(); ++i) {
        // Looked at between feeds only: a fetch already under way runs to its end first. Without a
        // flag the import cannot be stopped.
        if (request.stop && *request.stop) return;
        OpmlEntry& entry = request.entries[i];
        std::vector<PodcastEpisode> episodes;
        // The result is ignored because a feed without episodes can still have a channel title.
        FetchFeed(entry.feedUrl, &entry.title, &episodes, L"", L"", nullptr);
        if (entry.title.empty()) continue;
        // A posted block belongs to the receiver; one that could not be posted is deleted here.
        auto* found = new (std::nothrow) ImportedTitle{request.entryIds[i], entry.title};
        if (found && !PostMessageW(request.titleReceiver, MSG_PODCAST_IMPORT_TITLE, 0, reinterpret_cast<LPARAM>(found)))
            delete found;
    }
}

void Run(PodcastRequest& request) {
    std::vector<PodcastEpisode> discarded;
    switch (request.task) {
    case PodcastTask::LoadEpisodes:
        request.ok = FetchFeed(request.url, &request.channelTitle, &request.episodes, request.username,
                               request.password, &request.report);
        // The request lives on with its receiver, which needs no password for a list of episodes.
        Wipe(request.password);
        if (!request.ok) request.episodes.clear();
        request.lines.reserve(request.episodes.size());
        request.descriptions.reserve(request.episodes.size());
        for (PodcastEpisode& episode : request.episodes) {
            request.lines.push_back(EpisodeListLine(episode));
            // The field's text is made here rather than when the caret
            // reaches the episode: that of an 800 kB description held the
            // dialog's thread for over a second. Its HTML is not needed after.
            request.descriptions.push_back(DescriptionFieldText(episode.description));
            // Swapping with an empty string gives the buffer up, which clear() need not do.
            std::wstring().swap(episode.description);
        }
        return;
    case PodcastTask::Preview:
        request.ok = FetchFeed(request.url, &request.channelTitle, &request.episodes, L"", L"", nullptr);
        return;
    case PodcastTask::Search: request.ok = SearchItunes(request.itunesBase, request.term, &request.results); return;
    case PodcastTask::AddFeed:
        // The credentials stay with the answer: they are stored with the subscription.
        request.ok = FetchFeed(request.url, &request.channelTitle, &discarded, request.username, request.password,
                               &request.report);
        return;
    case PodcastTask::Chapters: request.ok = LoadPodcastChapters(request.url, &request.chapters); return;
    // Counts as done even when stopped early or when no title was found, since the titles travel
    // in their own messages.
    case PodcastTask::ImportTitles: ImportTitles(request); request.ok = true; return;
    }
}

DWORD WINAPI PodcastRequestThread(LPVOID parameter) {
    WorkerStart start = *static_cast<WorkerStart*>(parameter);
    delete static_cast<WorkerStart*>(parameter);
    RunPodcastRequest(*start.request);
    // After a successful post the receiver may already have deleted the request, so nothing here
    // may touch it again.
    if (!PostMessageW(start.receiver, start.done, 0, reinterpret_cast<LPARAM>(start.request)))
        delete start.request;
    return 0;
}

}  // namespace

PodcastRequest::~PodcastRequest() { Wipe(password); }

void RunPodcastRequest(PodcastRequest& request) {
    try {
        Run(request);
    } catch (...) {
        // Out of memory on the way: the request answers as failed.
        request.ok = false;
        // A failure halfway through the loop leaves fewer lines or descriptions than episodes;
        // emptying all three keeps their indexes matched.
        request.episodes.clear();
        request.lines.clear();
        request.descriptions.clear();
        request.results.clear();
        request.chapters.clear();
        Wipe(request.password);
    }
}

bool StartPodcastRequest(HWND receiver, std::unique_ptr<PodcastRequest> request, UINT done) {
    // The thread gets a plain pointer while the unique_ptr still owns the request, so both failure
    // returns free it.
    auto* start = new (std::nothrow) WorkerStart{receiver, done, request.get()};
    if (!start) return false;
    HANDLE thread = CreateThread(nullptr, 0, PodcastRequestThread, start, 0, nullptr);
    if (!thread) {
        delete start;
        return false;
    }
    // The thread may have finished and the request be gone by now; release() only lets go of the
    // pointer without reading through it.
    request.release();
    CloseHandle(thread);
    return true;
}

bool IsImportableFeedAddress(const std::wstring& address) {
    const std::wstring lower = LowerCaseScheme(address);
    for (const wchar_t* scheme : {L"http://", L"https://"}) {
        const std::wstring_view prefix(scheme);
        if (lower.size() > prefix.size() && lower.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

std::wstring LowerCaseScheme(const std::wstring& address) {
    std::wstring out = address;
    const size_t colon = out.find(L':');
    if (colon == std::wstring::npos) return out;
    for (size_t i = 0; i < colon; ++i)
        if (out[i] >= L'A' && out[i] <= L'Z') out[i] = static_cast<wchar_t>(out[i] - L'A' + L'a');
    return out;
}
