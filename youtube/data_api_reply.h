#pragma once
// The YouTube Data API search: the request path and the reading of its
// reply by plain substring scan. No Win32, any thread.
#include <string>
#include <vector>

#include "youtube/ytdlp_output.h"

// UTF-8 bytes of `text`, letters, digits and "-._~" kept, every other byte
// as "%XX" (upper-case hex).
std::wstring UrlEncode(const std::wstring& text);

// "/youtube/v3/search?part=snippet&type=video&maxResults=25&q=<query>&key=<key>"
// and, for a later page, "&pageToken=<token>"; every value encoded.
std::wstring DataApiSearchPath(const std::wstring& query, const std::wstring& apiKey, const std::wstring& pageToken);

// Reads one reply body: `nextToken` becomes its "nextPageToken" (empty when
// it has none), and one row per "videoId" after "items" whose snippet (within
// 1000 characters of the id) gives a title is appended. True when `results`
// holds rows afterwards. An empty body changes nothing and gives false.
bool ReadDataApiReply(const std::wstring& body, std::vector<YouTubeResult>& results, std::wstring& nextToken);
