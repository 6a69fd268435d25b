#pragma once
// The process-wide state of the YouTube dialog. Everything here is written
// and read on the UI thread, except YouTubeLoadMoreBusy (atomic: set on the
// UI thread, cleared by whichever thread frees the load request).
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "youtube/ytdlp_output.h"

// The dialog, null while it is closed (the dialog procedure writes it).
extern HWND YouTubeDialog;
// The rows of the result list, in list order.
extern std::vector<YouTubeResult> YouTubeResults;
// Token of the next page: a Data API token, "ytdlp", or empty for none.
extern std::wstring YouTubeNextPageToken;
// The text last searched, and the playlist the list shows (when it does).
extern std::wstring YouTubeQuery;
extern std::wstring YouTubePlaylistId;
extern bool YouTubeListIsPlaylist;
// Where the current yt-dlp search stands, in rows: yt-dlp cannot resume, so
// its next page asks for 50 more than this.
extern int YtdlpSearchCount;
// A page load (automatic or by the button) is under way.
extern std::atomic<bool> YouTubeLoadMoreBusy;
