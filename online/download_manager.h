#pragma once
// The background download manager: at most three downloads at once. Its
// workers post MSG_DOWNLOAD_FINISHED to MainWindow (wParam job id, lParam
// non-zero for success); the main window then calls OnDownloadFinished.

class DownloadManager {
public:
    // UI thread: forgets the finished job, starts queued ones and speaks a
    // summary once nothing is left.
    void OnDownloadFinished(int jobId, bool success);
};

// The process-wide manager, created on first use.
DownloadManager* GetDownloadManager();
