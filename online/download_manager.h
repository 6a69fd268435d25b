#pragma once
// Episode downloads run in the background so the Podcasts dialog stays in
// use meanwhile. Three workers at a time keep a batch from flooding the
// connection; the rest wait their turn in one queue for the whole process.
// The user hears a single summary once the queue is empty, not one line per
// file. A worker reports by posting MSG_DOWNLOAD_FINISHED to MainWindow
// (wParam job id, lParam 1 for success), and OnDownloadFinished takes it from
// there on the UI thread.
//
// Threads: the UI thread calls everything here except CancelAllDownloads,
// which runs on the thread that ends the process. Workers share nothing with
// the manager but their job's cancel state.
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct DownloadCancel;
struct DownloadResume;

// One item of a batch: the destination file and the address.
struct EpisodeDownload {
    std::wstring path;
    std::wstring url;
};

class DownloadManager {
public:
    // Queues one download and makes it a batch of one. An address already
    // queued or running, and a destination that exists or is already taken
    // by a job, are dropped without a word. True when it was queued.
    bool EnqueueDownload(const std::wstring& url, const std::wstring& path);
    // Queues a list as one batch, with the same dropping rules (also within
    // the list). How many of its items were queued, so the client can say
    // how many downloads will really run.
    int EnqueueDownloadBatch(const std::vector<EpisodeDownload>& items);
    // UI thread: forgets the finished job, counts it, speaks the summary once
    // nothing is queued or running, and starts queued jobs.
    void OnDownloadFinished(int jobId, bool success);
    // Drops the queue, tells running jobs to stop and waits for each at most
    // 3 s; removes the part files kept for resuming, which only this run can
    // continue. Exit only.
    void CancelAllDownloads();

    // Jobs queued and running, for the tests.
    size_t QueuedCount();
    size_t ActiveCount();

private:
    struct Job {
        int id = 0;
        std::wstring url;
        std::wstring path;
        void* thread = nullptr;  // HANDLE; null while queued or when it could not start
        std::shared_ptr<DownloadCancel> cancel;
        // The validator of a part file to go on from; the worker leaves the
        // one of the part file it kept before it reports.
        std::shared_ptr<DownloadResume> resume;
    };
    // A part file that a cut download left, for the next download of the
    // same address into the same file.
    struct KeptPart {
        std::wstring url;
        std::wstring path;
        std::wstring validator;
    };
    bool IsTakenLocked(const std::wstring& url, const std::wstring& path) const;
    void AddJobLocked(const std::wstring& url, const std::wstring& path);
    void ForgetJobLocked(const Job& job);
    void StartQueuedDownloads();
    void StartDownloadThread(Job& job);

    std::deque<Job> queue_;
    std::map<int, Job> active_;
    // The addresses and (lower-case) paths of the jobs queued and running, so
    // a batch of thousands is checked in time proportional to its size.
    std::set<std::wstring> takenUrls_, takenPaths_;
    std::map<std::wstring, KeptPart> keptParts_;  // by lower-case path
    int nextId_ = 1;
    const int maxConcurrent_ = 3;
    std::mutex lock_;
    int batchTotal_ = 0, batchCompleted_ = 0, batchFailed_ = 0;
};

// The process-wide manager, created on first use (thread-safe) and never
// destroyed: the first call registers the exit-time cancellation.
DownloadManager* GetDownloadManager();

// The spoken summary of a batch (English, as the counts are spoken).
std::string DownloadSummaryText(int total, int completed, int failed, bool lastSucceeded);
