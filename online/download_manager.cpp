// The download manager. Its storage is never destroyed, so nothing a worker
// or the exit-time cancellation touches goes away under it; at exit the
// running workers are waited for (3 s each) and the queue is dropped.
#include "online/download_manager.h"

#include <windows.h>

#include <process.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>

#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "common/text_conversion.h"
#include "online/download_transfer.h"
#include "settings/localization.h"
#include "speech/speech_queue.h"

namespace {

// Applies to each worker in turn, so with three running the exit waits at most about 9 s.
constexpr DWORD kExitWaitMs = 3000;

// The worker's parameter; the worker frees it.
struct DownloadRequest {
    int id;
    std::wstring url;
    std::wstring path;
    std::shared_ptr<DownloadCancel> cancel;
    std::shared_ptr<DownloadResume> resume;
};

// Windows file names normally ignore case, so "C:\Pod\A.mp3" and "c:\pod\a.MP3" must count as one
// destination. Every insertion, lookup and removal in takenPaths_ and keptParts_ has to go through
// this key.
std::wstring PathKey(const std::wstring& path) {
    std::wstring key = path;
    for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(c));
    return key;
}

// Posting hands the result to the UI thread without waiting for it; with no main window the report
// is dropped.
void PostFinished(int id, bool success) {
    if (MainWindow) PostMessageW(MainWindow, MSG_DOWNLOAD_FINISHED, static_cast<WPARAM>(id), success ? 1 : 0);
}

// Runs one transfer and reports it exactly once. Exceptions are turned into a failure here, since
// one leaving a thread function would end the process. The report comes last: by then the worker
// has finished with the job's resume state, so the UI thread may read it.
unsigned __stdcall DownloadWorker(void* parameter) {
    DownloadRequest* request = static_cast<DownloadRequest*>(parameter);
    bool success = false;
    try {
        success = DownloadToFile(request->url, request->path, *request->cancel, request->resume.get()).ok;
    } catch (...) {
        DeleteFileW(PartFilePath(request->path).c_str());
        success = false;
    }
    const int id = request->id;
    delete request;
    PostFinished(id, success);
    return 0;
}

// Lets the exit handler reach the manager without creating one.
DownloadManager* Instance = nullptr;

void DestroyDownloadManager() {
    if (Instance) Instance->CancelAllDownloads();
}

} // namespace

// A single download is named by its own result; a larger batch by its counts, so 2 completed and 1
// failed gives "2 complete, 1 failed".
std::string DownloadSummaryText(int total, int completed, int failed, bool lastSucceeded) {
    if (total == 1) return TranslateUtf8(lastSucceeded ? "Download complete" : "Download failed");
    if (failed == 0) return WideToUtf8(TranslateCount("%d downloads complete", completed));
    return WideToUtf8(TranslateCounts("%d complete, %d failed", completed, failed));
}

// The caller holds lock_. Addresses are compared exactly, paths without case, and the disk is
// asked only when both sets say no.
bool DownloadManager::IsTakenLocked(const std::wstring& url, const std::wstring& path) const {
    if (takenUrls_.count(url) || takenPaths_.count(PathKey(path))) return true;
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Frees the address and path for a new job. The caller holds lock_ and takes the job out of queue_
// or active_ itself.
void DownloadManager::ForgetJobLocked(const Job& job) {
    takenUrls_.erase(job.url);
    takenPaths_.erase(PathKey(job.path));
}

// The caller holds lock_ and has checked IsTakenLocked first.
void DownloadManager::AddJobLocked(const std::wstring& url, const std::wstring& path) {
    Job job;
    job.id = nextId_++;
    job.url = url;
    job.path = path;
    job.cancel = std::make_shared<DownloadCancel>();
    job.resume = std::make_shared<DownloadResume>();
    // A validator passes on only for the same address. Otherwise it stays empty, and the transfer
    // then creates the part file anew instead of appending to another address's bytes.
    const auto kept = keptParts_.find(PathKey(path));
    if (kept != keptParts_.end()) {
        // The part file is the new job's either way: continued, or started again.
        if (kept->second.url == url) job.resume->validator = kept->second.validator;
        keptParts_.erase(kept);
    }
    takenUrls_.insert(url);
    takenPaths_.insert(PathKey(path));
    queue_.push_back(std::move(job));
}

bool DownloadManager::EnqueueDownload(const std::wstring& url, const std::wstring& path) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (IsTakenLocked(url, path)) return false;
        AddJobLocked(url, path);
        batchTotal_ = 1;
        batchCompleted_ = 0;
        batchFailed_ = 0;
    }
    // Called after the guard's scope has ended, because StartQueuedDownloads takes lock_ itself
    // and a std::mutex cannot be locked twice by one thread.
    StartQueuedDownloads();
    return true;
}

int DownloadManager::EnqueueDownloadBatch(const std::vector<EpisodeDownload>& items) {
    int created = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        batchTotal_ = batchCompleted_ = batchFailed_ = 0;
        for (const EpisodeDownload& item : items) {
            // Jobs added earlier in this loop already count as taken. Of five items with one on
            // disk and one repeated, three are queued.
            if (IsTakenLocked(item.url, item.path)) continue;
            AddJobLocked(item.url, item.path);
            ++created;
        }
        batchTotal_ = created;
    }
    if (created > 0) StartQueuedDownloads();
    return created;
}

void DownloadManager::StartQueuedDownloads() {
    std::lock_guard<std::mutex> guard(lock_);
    // Jobs leave the queue in the order they came, until the slots are full or the queue is empty.
    while (static_cast<int>(active_.size()) < maxConcurrent_ && !queue_.empty()) {
        Job job = std::move(queue_.front());
        queue_.pop_front();
        // A worker may finish before its job is in active_, but lock_ is held here, so
        // OnDownloadFinished cannot look for the job until it has been entered.
        StartDownloadThread(job);
        const int id = job.id;
        active_.emplace(id, std::move(job));
    }
}

// The worker gets its own copies of the address and path and shares only the cancel and resume
// states. If no thread starts, the job still goes into active_ with a null handle, and the posted
// failure removes it by the usual route.
void DownloadManager::StartDownloadThread(Job& job) {
    DownloadRequest* request = new DownloadRequest{job.id, job.url, job.path, job.cancel, job.resume};
    const uintptr_t thread = _beginthreadex(nullptr, 0, DownloadWorker, request, 0, nullptr);
    if (thread == 0) {
        delete request;
        PostFinished(job.id, false);
        return;
    }
    job.thread = reinterpret_cast<void*>(thread);
}

void DownloadManager::OnDownloadFinished(int jobId, bool success) {
    bool idle = false;
    int total = 0, completed = 0, failed = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = active_.find(jobId);
        if (found != active_.end()) {
            const Job& job = found->second;
            if (job.thread) CloseHandle(job.thread);
            // A validator after a failure means that the worker left its part file on disk;
            // remembering it lets AddJobLocked continue from there.
            if (!success && job.resume && !job.resume->validator.empty())
                keptParts_[PathKey(job.path)] = KeptPart{job.url, job.path, job.resume->validator};
            // Must precede the erase, since `job` refers into the map entry.
            ForgetJobLocked(job);
            active_.erase(found);
        }
        if (success)
            ++batchCompleted_;
        else
            ++batchFailed_;
        // Taken under the lock together with the counts, so that speaking can happen after it is
        // released.
        idle = active_.empty() && queue_.empty();
        total = batchTotal_;
        completed = batchCompleted_;
        failed = batchFailed_;
    }
    if (idle && total > 0) SpeakText(DownloadSummaryText(total, completed, failed, success), true);
    StartQueuedDownloads();
}

void DownloadManager::CancelAllDownloads() {
    // Copies of the shared pointers keep the cancel states alive while lock_ is released for the
    // waits.
    std::vector<std::pair<void*, std::shared_ptr<DownloadCancel>>> running;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const Job& job : queue_) ForgetJobLocked(job);
        queue_.clear();
        for (auto& [id, job] : active_) running.emplace_back(job.thread, job.cancel);
    }
    // All workers are told to stop before the first wait, so they wind down side by side.
    for (auto& [thread, cancel] : running) cancel->Cancel();
    for (auto& [thread, cancel] : running) {
        // Null for a job whose thread could not start, so there is nothing to wait for.
        if (!thread) continue;
        WaitForSingleObject(thread, kExitWaitMs);
        CloseHandle(thread);
    }
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [id, job] : active_) ForgetJobLocked(job);
    active_.clear();
    for (const auto& [key, part] : keptParts_) DeleteFileW(PartFilePath(part.path).c_str());
    keptParts_.clear();
}

size_t DownloadManager::QueuedCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.size();
}

size_t DownloadManager::ActiveCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return active_.size();
}

DownloadManager* GetDownloadManager() {
    static DownloadManager* const manager = [] {
        // Set before the handler is registered, so the handler finds the manager.
        Instance = new DownloadManager();
        std::atexit(DestroyDownloadManager);
        return Instance;
    }();
    return manager;
}
