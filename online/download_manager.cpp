// Least bodies until downloads are built: no job ever runs.
#include "online/download_manager.h"

void DownloadManager::OnDownloadFinished(int, bool) {}

DownloadManager* GetDownloadManager() {
    static DownloadManager manager;
    return &manager;
}
