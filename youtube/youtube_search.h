#pragma once
// One page of YouTube search results: through the YouTube Data API when an
// API key is given, through yt-dlp otherwise or when the API fails on a first
// page. No state of its own: it runs alike on the UI thread and on the
// dialog's load-more worker, blocking until the request or yt-dlp ends.
#include <atomic>
#include <string>
#include <vector>

#include "youtube/ytdlp_output.h"

// `pageToken`: empty for a first page, a Data API token, or "ytdlp" for the
// next yt-dlp page (the whole search again with 50 more results, rows with
// `listedIds` left out). `ytdlpCount`: results asked of yt-dlp so far, in
// and out. `nextToken` receives the token of the page after this one, empty
// when there is none. True when the page was obtained (a later yt-dlp page
// that found nothing new counts). `cancel`, set by another thread, ends a
// yt-dlp run at once and keeps one from starting.
bool YouTubeSearch(const std::wstring& query, std::vector<YouTubeResult>& results, std::wstring& nextToken,
                   const std::wstring& pageToken, const std::vector<std::wstring>& listedIds, int& ytdlpCount,
                   const std::wstring& apiKey, const std::atomic<bool>* cancel = nullptr);

// One Data API page; true when at least one row was read.
bool SearchYouTubeApi(const std::wstring& query, std::vector<YouTubeResult>& results, std::wstring& nextToken,
                      const std::wstring& pageToken, const std::wstring& apiKey);

// The body of an HTTPS GET through the shared bounded GET, decoded from
// UTF-8; empty on any failure, for an address that is not https (the request
// carries the API key), also after a redirect, for more than
// kYouTubeHttpMaxRedirects redirects, for a body past kYouTubeHttpMaxBodyBytes,
// and when the whole request takes more than `limitMs` (each step also has
// its own time-out).
inline constexpr unsigned long kYouTubeHttpLimitMs = 30000;
inline constexpr size_t kYouTubeHttpMaxBodyBytes = 8u << 20;
inline constexpr int kYouTubeHttpMaxRedirects = 5;
std::wstring YouTubeHttpGet(const std::wstring& address, unsigned long limitMs = kYouTubeHttpLimitMs);
