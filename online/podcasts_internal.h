#pragma once
// What the files of the Podcasts dialog share: its process-wide state, the
// announcements and the commands of its buttons. UI thread only.
#include <windows.h>

#include <string>
#include <vector>

#include "online/podcast_feed.h"
#include "online/podcast_fetch.h"
#include "settings/database.h"

struct PodcastDialogState {
    std::vector<PodcastSubscription> subscriptions;  // list 952, row i = line i
    std::vector<PodcastEpisode> episodes;            // list 953, the loaded feed
    std::vector<PodcastSearchResult> results;        // list 962, the last search
    int currentSubscriptionId = -1;                  // whose episodes are loaded; names the download folder
    int lastEpisodeCaret = -1;                       // last caret index reported to the description
    WNDPROC subscriptionsProc = nullptr;
    WNDPROC episodesProc = nullptr;
    WNDPROC descriptionProc = nullptr;
};

PodcastDialogState& PodcastState();

// Announcements, translated, with the interrupt flag.
void SayPodcastText(const char* key);
void SayPodcastCount(const char* format, int count);
void SayPodcastCounts(const char* format, int first, int second);
// For texts said just before a request that blocks this thread: spoken now,
// not after the request.
void SayPodcastTextNow(const char* key);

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
