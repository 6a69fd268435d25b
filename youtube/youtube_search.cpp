// The search back end: Data API or yt-dlp. Any thread.
#include "youtube/youtube_search.h"

#include <algorithm>
#include <set>

#include <windows.h>

#include "common/http_get.h"
#include "common/text_conversion.h"
#include "settings/services.h"
#include "youtube/data_api_reply.h"
#include "youtube/youtube_workers.h"
#include "youtube/ytdlp_listing.h"
#include "youtube/ytdlp_runner.h"

namespace {

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    return _wcsnicmp(text.c_str(), prefix, wcslen(prefix)) == 0;
}

}  // namespace

std::wstring YouTubeHttpGet(const std::wstring& address, unsigned long limitMs) {
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    // The shutdown cancels it like the workers' other network calls, so it
    // never outlives the shutdown's wait.
    HttpCancel cancel;
    const int ticket = RegisterCancelStep([](void* c) { static_cast<HttpCancel*>(c)->Cancel(); }, &cancel);
    if (!ticket) return std::wstring();
    struct Unregister {
        int ticket;
        ~Unregister() { UnregisterCancelStep(ticket); }
    } unregister{ticket};
    std::wstring url = address;
    // Redirects by hand: WinINet would follow one to plain http, and the
    // request carries the API key.
    for (int hop = 0; hop <= kYouTubeHttpMaxRedirects; ++hop) {
        const ULONGLONG now = GetTickCount64();
        if (!StartsWithNoCase(url, L"https://") || now >= deadline) return std::wstring();
        HttpGetOptions options;
        options.acceptAnyType = false;  // the request carries no header of ours
        options.followRedirects = false;
        // No single wait may outlast the whole request.
        options.totalTimeoutMs = static_cast<unsigned>(deadline - now);
        options.connectTimeoutMs = std::min(options.connectTimeoutMs, options.totalTimeoutMs);
        options.receiveTimeoutMs = std::min(options.receiveTimeoutMs, options.totalTimeoutMs);
        options.maxBodyBytes = kYouTubeHttpMaxBodyBytes;
        options.cancel = &cancel;
        HttpGetResult result = HttpGet(url, options);
        if (result.outcome == HttpOutcome::Redirected) {
            url = result.location;
            continue;
        }
        if (result.outcome != HttpOutcome::Complete) return std::wstring();
        return Utf8ToWide(result.body);
    }
    return std::wstring();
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
        if (ytdlpCount >= 50) nextToken = L"ytdlp";
        return true;
    }
    if (pageToken == L"ytdlp") {
        const int asked = ytdlpCount + 50;
        std::vector<YouTubeResult> all;
        if (!SearchYtdlp(query, all, asked, cancel)) return false;
        std::set<std::wstring> seen(listedIds.begin(), listedIds.end());
        for (YouTubeResult& row : all)
            if (seen.insert(row.videoId).second) results.push_back(std::move(row));
        ytdlpCount = asked;
        if (!results.empty()) nextToken = L"ytdlp";
        return true;
    }
    YouTubeDebugLine(L"No search method available");
    return false;
}
