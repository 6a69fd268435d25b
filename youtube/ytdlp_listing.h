#pragma once
// YouTube searches and playlist listings through yt-dlp: one run each, whose
// JSON lines become YouTubeResult rows. They block the calling thread (the
// UI thread, or the dialog's load-more worker).
#include <atomic>
#include <string>
#include <vector>

#include "youtube/ytdlp_output.h"

// Runs a yt-dlp search for up to `count` videos and adds its rows to
// `results`; true when `results` is not empty afterwards. What happened goes
// to the debugger output as "[YT] " lines, where a developer can watch a
// failing search without a log. `cancel`, set from another thread, ends the
// run at once.
bool SearchYtdlp(const std::wstring& query, std::vector<YouTubeResult>& results, int count,
                 const std::atomic<bool>* cancel = nullptr);

// Lists a whole playlist: empties `results` and `nextToken` first (a
// playlist has no further page). True when at least one row was read.
bool LoadYouTubePlaylist(const std::wstring& playlistId, std::vector<YouTubeResult>& results,
                         std::wstring& nextToken, const std::atomic<bool>* cancel = nullptr);

// One "[YT] " diagnostic line on the debugger output (not the log). Any thread.
void YouTubeDebugLine(const std::wstring& text);
