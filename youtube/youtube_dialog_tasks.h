#pragma once
// The YouTube dialog's slow work: a first search page, a playlist listing or
// a download, each on a YouTube worker so that the dialog and the main
// window go on answering while yt-dlp or the web takes its time. The dialog
// keeps a share of every task it waits for and the worker the other; the
// worker touches nothing but its task, and when it is done posts
// MSG_YOUTUBE_TASK_DONE with the task's serial, so a task whose dialog has
// gone is simply let go by both.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "youtube/ytdlp_output.h"

// Posted to the YouTube dialog when a task has ended; wParam is its serial.
constexpr UINT MSG_YOUTUBE_TASK_DONE = WM_APP + 14;

enum class YouTubeTaskKind { Search, Playlist, Download };

struct YouTubeTask {
    YouTubeTaskKind kind = YouTubeTaskKind::Search;
    unsigned serial = 0;  // set by the dialog, unique among its tasks
    unsigned list = 0;    // the list a search or listing fills

    // Inputs, copied on the UI thread.
    std::wstring query;       // Search
    std::wstring apiKey;      // Search
    std::wstring playlistId;  // Playlist
    std::wstring videoId;     // Download
    std::wstring title;       // Download

    // Set by the dialog to end the task's yt-dlp run at once.
    std::atomic<bool> cancel{false};

    // Filled by the worker; read by the dialog once the message has arrived.
    bool succeeded = false;
    std::vector<YouTubeResult> results;
    std::wstring nextToken;
    int ytdlpCount = 0;
    std::wstring path;  // the downloaded file
};

// Runs the task on a YouTube worker that posts `done` (with the serial) to
// `receiver` when it ends: the dialog's MSG_YOUTUBE_TASK_DONE, or for a
// download, which outlives the dialog, the main window's
// MSG_YOUTUBE_DOWNLOAD_DONE. False when no worker could start (shutdown, no
// thread); the task then never runs. UI thread.
bool StartYouTubeTask(HWND receiver, const std::shared_ptr<YouTubeTask>& task, UINT done = MSG_YOUTUBE_TASK_DONE);
