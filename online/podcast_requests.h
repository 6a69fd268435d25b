#pragma once
// The Podcasts dialog's network work: loading a feed's episodes, a preview,
// a directory search, the feed of an added address, the chapters of the
// episode about to play and the titles of an imported OPML file's untitled
// feeds. Each runs on a worker thread of its own, so the dialog keeps
// answering (and speaking) while a server takes its time; the worker posts
// the finished request back to the dialog. It touches nothing but the
// request, which carries copies of everything it needs, so a dialog closed
// meanwhile or a program that ends meanwhile leaves it nothing to trip over.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/playing/chapters.h"
#include "app/program/messages.h"
#include "online/podcast_feed.h"
#include "online/podcast_opml.h"
#include "online/podcast_search.h"

// Posted to the Podcasts dialog; lParam is the finished PodcastRequest (new),
// owned by the receiver. A worker whose post fails deletes it itself.
constexpr UINT MSG_PODCAST_REQUEST_DONE = WM_APP + 14;

enum class PodcastTask {
    LoadEpisodes,  // url (and stored credentials) -> episodes, lines, report
    Preview,       // url -> episodes
    Search,        // itunesBase, term -> results
    AddFeed,       // url, typed credentials -> channelTitle, report
    Chapters,      // url (a chapters document) -> chapters for playlist[0], which already plays
    ImportTitles,  // entries (stored as entryIds): each title posted to the main window as it comes
};

struct PodcastRequest {
    PodcastTask task = PodcastTask::LoadEpisodes;
    unsigned opening = 0;  // which opening of the dialog asked
    unsigned serial = 0;   // tells a superseded request from the latest
    std::wstring url;
    std::wstring username, password;  // for this one request; wiped when it goes
    std::wstring itunesBase, term;
    std::vector<std::wstring> playlist;  // Chapters: the addresses to play
    std::vector<OpmlEntry> entries;      // ImportTitles: the untitled ones
    std::vector<int> entryIds;           // ImportTitles: their subscriptions' ids
    HWND titleReceiver = nullptr;        // ImportTitles: gets MSG_PODCAST_IMPORT_TITLE
    // ImportTitles: set when the dialog closes, so no further feed is asked.
    std::shared_ptr<std::atomic<bool>> stop;

    bool ok = false;
    std::wstring channelTitle;
    std::vector<PodcastEpisode> episodes;
    std::vector<std::wstring> lines;  // LoadEpisodes: the list line of each episode
    // LoadEpisodes: what the description field shows for each episode; the
    // episodes' own descriptions are dropped once these are made.
    std::vector<std::wstring> descriptions;
    FetchReport report;
    std::vector<PodcastSearchResult> results;
    std::vector<Chapter> chapters;

    PodcastRequest() = default;
    PodcastRequest(const PodcastRequest&) = delete;
    PodcastRequest& operator=(const PodcastRequest&) = delete;
    ~PodcastRequest();
};

// Does the request's work on the calling thread. Never throws.
void RunPodcastRequest(PodcastRequest& request);

// Runs it on a new worker thread that posts `done` (MSG_PODCAST_REQUEST_DONE
// to the dialog, or the main window's message for chapters) to `receiver`.
// False (the request is dropped) when no thread could start.
bool StartPodcastRequest(HWND receiver, std::unique_ptr<PodcastRequest> request,
                         UINT done = MSG_PODCAST_REQUEST_DONE);

// Whether an OPML import takes an outline's address: http:// or https://, in
// any case, followed by something.
bool IsImportableFeedAddress(const std::wstring& address);
// The address with its scheme in lower case, as the podcast GET reads it.
std::wstring LowerCaseScheme(const std::wstring& address);

// What an import posts to the main window (MSG_PODCAST_IMPORT_TITLE), one
// per title found; the receiver's.
struct ImportedTitle {
    int subscriptionId = 0;
    std::wstring title;
};
