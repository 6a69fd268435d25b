// The search back end: Data API or yt-dlp. Any thread.
#include "youtube/youtube_search.h"

#include <windows.h>
#include <wininet.h>

#include <set>

#include "common/text_conversion.h"
#include "settings/services.h"
#include "youtube/data_api_reply.h"
#include "youtube/youtube_workers.h"
#include "youtube/ytdlp_listing.h"
#include "youtube/ytdlp_runner.h"

namespace {

constexpr DWORD kHttpTimeoutMs = 15000;
constexpr size_t kMaxBodyBytes = 8 * 1024 * 1024;

void CloseInternet(void* handle) { InternetCloseHandle(static_cast<HINTERNET>(handle)); }

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    return _wcsnicmp(text.c_str(), prefix, wcslen(prefix)) == 0;
}

}  // namespace

std::wstring YouTubeHttpGet(const std::wstring& address, unsigned long limitMs) {
    if (!StartsWithNoCase(address, L"https://")) return std::wstring();
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    HINTERNET session = InternetOpenW(L"Quavelle/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session) return std::wstring();
    DWORD timeout = kHttpTimeoutMs;
    InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof(timeout));
    InternetSetOptionW(session, INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof(timeout));
    InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout));
    // At shutdown the session is closed from the stopping thread, which ends
    // the calls below at once.
    int ticket = RegisterCancelStep(CloseInternet, session);
    if (!ticket) {
        InternetCloseHandle(session);
        return std::wstring();
    }
    std::string bytes;
    HINTERNET request = InternetOpenUrlW(session, address.c_str(), nullptr, 0,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (request) {
        char piece[4095];
        DWORD got = 0, available = 0;
        // Only what has arrived: a read of a full piece would wait for it to fill.
        while (InternetQueryDataAvailable(request, &available, 0, 0) && available > 0 &&
               InternetReadFile(request, piece, available < sizeof(piece) ? available : sizeof(piece), &got) &&
               got > 0) {
            bytes.append(piece, got);
            // A body that trickles in for ever ends the request too.
            if (bytes.size() > kMaxBodyBytes || GetTickCount64() >= deadline) {
                bytes.clear();
                break;
            }
        }
    }
    if (UnregisterCancelStep(ticket)) {
        if (request) InternetCloseHandle(request);
        InternetCloseHandle(session);
    }
    return Utf8ToWide(bytes);
}

bool SearchYouTubeApi(const std::wstring& query, std::vector<YouTubeResult>& results, std::wstring& nextToken,
                      const std::wstring& pageToken, const std::wstring& apiKey) {
    if (apiKey.empty()) return false;
    std::wstring body = YouTubeHttpGet(YouTubeApiBaseAddress() + DataApiSearchPath(query, apiKey, pageToken));
    return ReadDataApiReply(body, results, nextToken);
}

bool YouTubeSearch(const std::wstring& query, std::vector<YouTubeResult>& results, std::wstring& nextToken,
                   const std::wstring& pageToken, const std::vector<std::wstring>& listedIds, int& ytdlpCount,
                   const std::wstring& apiKey) {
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
    if (YouTubeShuttingDown()) return false;
    if (!IsYtdlpAvailable()) {
        YouTubeDebugLine(L"No search method available");
        return false;
    }
    YouTubeDebugLine(L"Trying yt-dlp search");
    if (pageToken.empty()) {
        ytdlpCount = 0;
        if (!SearchYtdlp(query, results, 50)) return false;
        ytdlpCount = static_cast<int>(results.size());
        if (ytdlpCount >= 50) nextToken = L"ytdlp";
        return true;
    }
    if (pageToken == L"ytdlp") {
        const int asked = ytdlpCount + 50;
        std::vector<YouTubeResult> all;
        if (!SearchYtdlp(query, all, asked)) return false;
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
