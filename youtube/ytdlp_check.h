#pragma once
// The "Test YouTube playback" command: runs yt-dlp --version on a YouTube
// worker and, once it has ended, reports the result, the video engine and
// the log file in a message box. UI thread, except the worker.

// One run of the test, carried from its worker to the main window.
struct YtdlpCheck;

// The command: the "not found" box at once, or starts the run and returns.
// A press while a run or its box is under way starts nothing more.
void TestYouTubePlayback();

// MSG_YTDLP_CHECK_DONE: shows the run's box and frees the run; returns when
// the box is closed.
void ShowYtdlpCheckResult(YtdlpCheck* check);
