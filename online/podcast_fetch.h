#pragma once
// A feed, a chapters document or a directory search fetched and read in one
// call. Blocking, on the calling thread (the Podcasts dialog's workers,
// online/podcast_requests.h); any thread.
#include <string>
#include <vector>

#include "app/playing/chapters.h"
#include "online/podcast_feed.h"
#include "online/podcast_search.h"

// Fetches and reads one feed (credentials for this request only; empty for
// none). True when at least one episode was found; the episode list is
// cleared first. `report`, when given, says what happened.
bool FetchFeed(const std::wstring& feedUrl, std::wstring* channelTitle, std::vector<PodcastEpisode>* episodes,
               const std::wstring& username, const std::wstring& password, FetchReport* report);

// The chapters of a chapters document, sorted by start; false (and an empty
// list) when it cannot be fetched or holds none. Never sends credentials.
bool LoadPodcastChapters(const std::wstring& chaptersUrl, std::vector<Chapter>* chapters);

// Searches the podcast directory at `base` ([Services] Itunes, read by the
// caller); true when at least one result was found (the list is cleared
// first).
bool SearchItunes(const std::wstring& base, const std::wstring& term, std::vector<PodcastSearchResult>* results);
