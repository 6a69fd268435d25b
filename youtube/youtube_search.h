#pragma once
// Searching YouTube a page at a time. The Data API needs the user's key;
// yt-dlp needs none, so it serves when there is no key and stands in when
// the API refuses a first page. Nothing is
// kept between calls, so the UI thread and the dialog's worker may both call
// in; each call blocks until its request or yt-dlp run is over.
#include <atomic>
#include <string>
#include <vector>

#include "youtube/ytdlp_output.h"

// `pageToken` says which page: "" starts a search, a Data API token
// continues one, and "ytdlp" continues a yt-dlp search. yt-dlp cannot resume
// where it stopped, so its next page repeats the search asking for 50 more
// and drops the rows in `listedIds`; `ytdlpCount` carries how many it was
// asked for from one page to the next. `nextToken` gets the token of the
// following page ("" at the end). True when the page came back, even a
// yt-dlp page with nothing new on it. `cancel`, set from another thread,
// stops a yt-dlp run at once or keeps it from starting.
bool YouTubeSearch(const std::wstring& query, std::vector<YouTubeResult>& results, std::wstring& nextToken,
                   const std::wstring& pageToken, const std::vector<std::wstring>& listedIds, int& ytdlpCount,
                   const std::wstring& apiKey, const std::atomic<bool>* cancel = nullptr);

// One Data API page; true when at least one row was read.
bool SearchYouTubeApi(const std::wstring& query, std::vector<YouTubeResult>& results, std::wstring& nextToken,
                      const std::wstring& pageToken, const std::wstring& apiKey);

// The body of an HTTPS GET through the request core, decoded from
// UTF-8; empty on any failure, for an address that is not https (the request
// carries the API key), also after a redirect, for more than
// kYouTubeHttpMaxRedirects redirects, for a body past kYouTubeHttpMaxBodyBytes,
// and when the whole request takes more than `limitMs` (each step also has
// its own time-out).
inline constexpr unsigned long kYouTubeHttpLimitMs = 30000;
inline constexpr size_t kYouTubeHttpMaxBodyBytes = 8u << 20;
inline constexpr int kYouTubeHttpMaxRedirects = 5;
std::wstring YouTubeHttpGet(const std::wstring& address, unsigned long limitMs = kYouTubeHttpLimitMs);
