#include "online/podcast_requests.h"

#include <new>

#include "online/podcast_fetch.h"

namespace {

struct WorkerStart {
    HWND receiver;
    PodcastRequest* request;
};

void Wipe(std::wstring& text) {
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

void ImportTitles(PodcastRequest& request) {
    for (OpmlEntry& entry : request.entries) {
        if (request.stop && *request.stop) return;
        if (!entry.title.empty() || !IsImportableFeedAddress(entry.feedUrl)) continue;
        std::vector<PodcastEpisode> episodes;
        FetchFeed(entry.feedUrl, &entry.title, &episodes, L"", L"", nullptr);
    }
}

void Run(PodcastRequest& request) {
    std::vector<PodcastEpisode> discarded;
    switch (request.task) {
    case PodcastTask::LoadEpisodes:
        request.ok = FetchFeed(request.url, &request.channelTitle, &request.episodes, request.username,
                               request.password, &request.report);
        Wipe(request.password);
        if (!request.ok) request.episodes.clear();
        request.lines.reserve(request.episodes.size());
        for (const PodcastEpisode& episode : request.episodes) request.lines.push_back(EpisodeListLine(episode));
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
    case PodcastTask::ImportTitles: ImportTitles(request); request.ok = true; return;
    }
}

DWORD WINAPI PodcastRequestThread(LPVOID parameter) {
    WorkerStart start = *static_cast<WorkerStart*>(parameter);
    delete static_cast<WorkerStart*>(parameter);
    RunPodcastRequest(*start.request);
    if (!PostMessageW(start.receiver, MSG_PODCAST_REQUEST_DONE, 0, reinterpret_cast<LPARAM>(start.request)))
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
        request.episodes.clear();
        request.lines.clear();
        request.results.clear();
        request.chapters.clear();
        Wipe(request.password);
    }
}

bool StartPodcastRequest(HWND receiver, std::unique_ptr<PodcastRequest> request) {
    auto* start = new (std::nothrow) WorkerStart{receiver, request.get()};
    if (!start) return false;
    HANDLE thread = CreateThread(nullptr, 0, PodcastRequestThread, start, 0, nullptr);
    if (!thread) {
        delete start;
        return false;
    }
    request.release();
    CloseHandle(thread);
    return true;
}

bool IsImportableFeedAddress(const std::wstring& address) {
    for (const wchar_t* scheme : {L"http://", L"https://"}) {
        const std::wstring_view prefix(scheme);
        if (address.size() > prefix.size() && address.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}
