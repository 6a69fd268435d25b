// The YouTube dialog's tasks on YouTube workers. Worker threads, except
// StartYouTubeTask.
#include "youtube/youtube_dialog_tasks.h"

#include "youtube/youtube_cache.h"
#include "youtube/youtube_search.h"
#include "youtube/youtube_workers.h"
#include "youtube/ytdlp_listing.h"

namespace {

struct TaskStart {
    HWND receiver;
    UINT done;
    std::shared_ptr<YouTubeTask> task;
};

void RunTask(YouTubeTask& task) {
    switch (task.kind) {
    case YouTubeTaskKind::Search:
        // A first page: no token, nothing listed yet.
        task.succeeded = YouTubeSearch(task.query, task.results, task.nextToken, std::wstring(), {}, task.ytdlpCount,
                                       task.apiKey, &task.cancel);
        break;
    case YouTubeTaskKind::Playlist:
        task.succeeded = LoadYouTubePlaylist(task.playlistId, task.results, task.nextToken, &task.cancel);
        break;
    case YouTubeTaskKind::Download:
        task.succeeded = DownloadYouTubeAudio(task.videoId, task.title, task.path, &task.cancel);
        break;
    }
}

void YouTubeTaskThread(void* argument) {
    std::unique_ptr<TaskStart> start(static_cast<TaskStart*>(argument));
    YouTubeTask& task = *start->task;
    try {
        RunTask(task);
    } catch (...) {
        // Out of memory on the way: the task answers as failed.
        task.succeeded = false;
        task.results.clear();
        task.nextToken.clear();
        task.path.clear();
    }
    // A dialog that has gone gets nothing; its share of the task went with it.
    PostMessageW(start->receiver, start->done, task.serial, 0);
}

}  // namespace

bool StartYouTubeTask(HWND receiver, const std::shared_ptr<YouTubeTask>& task, UINT done) {
    auto* start = new TaskStart{receiver, done, task};
    if (StartYouTubeWorker(YouTubeTaskThread, start)) return true;
    delete start;
    return false;
}
