// The search back end: Data API or yt-dlp. Any thread.
#include "youtube/youtube_search.h"

#include <algorithm>
#include <set>

#include <windows.h>

#include "common/text_conversion.h"
#include "settings/services.h"
#include "youtube/data_api_reply.h"
#include "youtube/youtube_workers.h"
#include "youtube/ytdlp_listing.h"
#include "youtube/ytdlp_runner.h"

// Gets one page of search rows, from the Data API when a key is given, and from a yt-dlp run
// without a key or after the API attempt fails. The token handed back tells the next call how to
// continue, so the caller carries token, listed ids and count from page to page. A failed request
// comes back only as an empty body.
std::wstring YouTubeHttpGet(const std::wstring& address, unsigned long limitMs) {
    HttpRequest request;
    request.url = address;
    // https at every hop: the request carries the API key, and WinINet
    // would follow a redirect to plain http.
    request.httpsOnly = true;
    request.maxRedirects = kYouTubeHttpMaxRedirects;
    request.acceptAnyType = false;  // the request carries no header of ours
    request.totalTimeoutMs = limitMs;
    request.maxBodyBytes = kYouTubeHttpMaxBodyBytes;
    const HttpResult result = FetchUntilShutdown(request);
    if (result.outcome != HttpOutcome::Complete) return std::wstring();
    return Utf8ToWide(result.body);
}

bool SearchYouTubeApi(const std::wstring& query, std::vector<YouTubeResult>& results, std::wstring& nextToken,
                      const std::wstring& pageToken, const std::wstring& apiKey) {
    if (apiKey.empty()) return false;
    std::wstring body = YouTubeHttpGet(YouTubeApiBaseAddress() + DataApiSearchPath(query, apiKey, pageToken));
    return ReadDataApiReply(body, results, nextToken);
}

bool YouTubeSearch(const std::wstring& query, std::vector<YouTubeResult>& results, std::wstring& nextToken,
                   const std::wstring& pageToken, const std::vector<std::wstring>& listedIds, int& ytdlpCount,
                   const std::wstring& apiKey, const std::atomic<bool>* cancel) {
    results.clear();
    // Must not be the same string as pageToken, or clearing it here would turn a continuation into
    // a first page.
    nextToken.clear();
    YouTubeDebugLine(L"YouTubeSearch called");
    YouTubeDebugLine(std::wstring(L"HasApiKey: ") + (apiKey.empty() ? L"no" : L"yes"));
    YouTubeDebugLine(std::wstring(L"IsYtdlpAvailable: ") + (IsYtdlpAvailable() ? L"yes" : L"no"));
    if (!apiKey.empty()) {
        if (SearchYouTubeApi(query, results, nextToken, pageToken, apiKey)) {
            YouTubeDebugLine(L"API search succeeded");
            return true;
        }
        results.clear();
        nextToken.clear();
    }
    // The API request takes no cancel flag, so a cancel or shutdown during it is noticed here,
    // before yt-dlp starts.
    if (YouTubeShuttingDown() || (cancel && cancel->load())) return false;
    if (!IsYtdlpAvailable()) {
        YouTubeDebugLine(L"No search method available");
        return false;
    }
    YouTubeDebugLine(L"Trying yt-dlp search");
    if (pageToken.empty()) {
        ytdlpCount = 0;
        if (!SearchYtdlp(query, results, 50, cancel)) return false;
        ytdlpCount = static_cast<int>(results.size());
        // A full 50 rows suggests more; 49 leave the token empty and end the search.
        if (ytdlpCount >= 50) nextToken = L"ytdlp";
        return true;
    }
    if (pageToken == L"ytdlp") {
        // After 50 rows this asks for 100, of which about 50 should be new. A failed run leaves
        // ytdlpCount unchanged.
        const int asked = ytdlpCount + 50;
        std::vector<YouTubeResult> all;
        if (!SearchYtdlp(query, all, asked, cancel)) return false;
        std::set<std::wstring> seen(listedIds.begin(), listedIds.end());
        // The set starts with the listed ids and grows with each row, so repeats within this reply
        // are dropped too.
        for (YouTubeResult& row : all)
            if (seen.insert(row.videoId).second) results.push_back(std::move(row));
        ytdlpCount = asked;
        // Nothing new leaves the token empty, which ends the paging.
        if (!results.empty()) nextToken = L"ytdlp";
        return true;
    }
    // A Data API token ends here: yt-dlp cannot continue it.
    YouTubeDebugLine(L"No search method available");
    return false;
}
