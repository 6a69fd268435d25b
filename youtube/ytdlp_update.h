#pragma once
// Background self-update of the yt-dlp program.

// Starts YtdlpUpdateThread detached; it waits 5 s first.
void StartYtdlpUpdate();
void YtdlpUpdateThread();
