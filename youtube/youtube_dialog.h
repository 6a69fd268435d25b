#pragma once
// The modeless YouTube dialog and the YouTube search state. UI thread only.
#include <windows.h>

#include "youtube/ytdlp_check.h"

// The open YouTube dialog, null while it is closed; the message loop asks for
// it for every message.
HWND GetYouTubeDialog();
// Brings the dialog to the front or opens it when yt-dlp is configured;
// otherwise warns that the yt-dlp path must be set in the Options.
void OpenYouTubeDialog(HWND mainWindow);
// Deletes old temporary YouTube files and forgets results, query, page token
// and playlist id. Before the main window exists and at its destruction.
void ResetYouTubeState();

// MSG_YOUTUBE_DOWNLOAD_DONE on the main window: says how the download with
// that serial ended ("Downloaded: <file>" or "Download failed"), whether the
// dialog that started it is still open or not.
void OnYouTubeDownloadDone(unsigned serial);
// Ends the downloads still running (their yt-dlp runs end and their partial
// files go). Closing the player only: closing the dialog lets them go on.
void CancelYouTubeDownloads();
