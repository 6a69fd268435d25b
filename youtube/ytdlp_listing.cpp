// yt-dlp searches and playlist listings. Any thread.
#include "youtube/ytdlp_listing.h"

#include <windows.h>

#include "settings/settings.h"
#include "youtube/ytdlp_runner.h"

// Turns a query or playlist id into yt-dlp arguments, runs the program while the caller waits, and
// reads its output into rows. The text is folded before the argument builders clean and quote it,
// so a quote that folding brings out is still removed. Only the search traces its stages to the
// debugger.
void YouTubeDebugLine(const std::wstring& text) {
    std::wstring line = L"[YT] " + text + L"\n";
    OutputDebugStringW(line.c_str());
}

bool SearchYtdlp(const std::wstring& query, std::vector<YouTubeResult>& results, int count,
                 const std::atomic<bool>* cancel) {
    std::wstring arguments = YtdlpSearchArguments(FoldAnsiLookAlikes(query), count);
    YouTubeDebugLine(L"Running: " + GetYtdlpPath() + L" " + arguments);
    std::wstring output = RunYtdlp(arguments, kYtdlpListingLimitMs, cancel);
    YouTubeDebugLine(L"Output length: " + std::to_wstring(output.size()));
    if (output.size() < 500) YouTubeDebugLine(L"Output: " + output);
    // No output is a failure even if `results` already held rows; past this point earlier rows
    // count towards success.
    if (output.empty()) return false;
    ReadYtdlpJsonLines(output, results);
    return !results.empty();
}

bool LoadYouTubePlaylist(const std::wstring& playlistId, std::vector<YouTubeResult>& results,
                         std::wstring& nextToken, const std::atomic<bool>* cancel) {
    results.clear();
    nextToken.clear();
    if (!IsYtdlpAvailable()) return false;
    std::wstring output =
        RunYtdlp(YtdlpPlaylistArguments(FoldAnsiLookAlikes(playlistId)), kYtdlpListingLimitMs, cancel);
    if (output.empty()) return false;
    ReadYtdlpJsonLines(output, results);
    return !results.empty();
}
