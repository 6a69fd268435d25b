#pragma once
// The "Test YouTube playback" command: runs yt-dlp --version and reports
// the result, the video engine and the log file in a message box.

// UI thread; returns when the box is closed.
void TestYouTubePlayback();
