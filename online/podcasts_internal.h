#pragma once
// What the files of the Podcasts dialog share: its process-wide state, the
// announcements and the commands of its buttons. UI thread only.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "online/podcast_feed.h"
#include "online/podcast_fetch.h"
#include "online/podcast_requests.h"
#include "settings/database.h"

struct PodcastDialogState {
    std::vector<PodcastSubscription> subscriptions;  // list 952, row i = line i
    std::vector<PodcastEpisode> episodes;            // list 953, the loaded feed
    std::vector<std::wstring> descriptions;          // the description field's text of each episode
    std::vector<PodcastSearchResult> results;        // list 962, the last search
    int currentSubscriptionId = -1;                  // whose episodes are loaded; names the download folder
    int lastEpisodeCaret = -1;                       // last caret index reported to the description
    // Requests run on workers (podcast_requests.h). Each opening of the
    // dialog gets a number of its own, and the answers of an earlier one are
    // dropped. A feed load, a search and a play (preview, or chapters before
    // playing) each wait for the latest request of their kind: 0 when none.
    unsigned opening = 0;
    unsigned lastSerial = 0;
    unsigned pendingLoad = 0, pendingSearch = 0, pendingPlay = 0;
    std::shared_ptr<std::atomic<bool>> importStop;  // set when the dialog closes
    HWND window = nullptr;                          // the dialog while it is open
    WNDPROC subscriptionsProc = nullptr;
    WNDPROC episodesProc = nullptr;
    WNDPROC descriptionProc = nullptr;
};

PodcastDialogState& PodcastState();

// Announcements, translated, with the interrupt flag.
void SayPodcastText(const char* key);
void SayPodcastCount(const char* format, int count);
void SayPodcastCounts(const char* format, int first, int second);

// Starts a request for this opening of the dialog; its serial, 0 when no
// worker could start (the request is then dropped).
unsigned StartPodcastDialogRequest(HWND dialog, std::unique_ptr<PodcastRequest> request);

// Empties list 952 and reloads it from the database; nothing selected.
void RefreshSubscriptionsList(HWND dialog);

// The buttons Download (975), Download All (977), Import OPML (976) and
// Export OPML (978).
void DownloadSelectedEpisodes(HWND dialog);
void DownloadAllEpisodes(HWND dialog);
void ImportOpml(HWND dialog);
void ExportOpml(HWND dialog);

// The Add Podcast dialog (970). The credentials live only for one Add URL
// command; the caller wipes them.
struct AddPodcastRequest {
    std::wstring url;
    std::wstring username;
    std::wstring password;
};
INT_PTR RunAddPodcastDialog(HWND owner, AddPodcastRequest* request);
void WipeText(std::wstring& text);
