// The YouTube audio cache folder, its downloads and the user's downloads.
// Downloads block their thread, always a worker.
#include "youtube/youtube_cache.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "youtube/youtube_cache_files.h"
#include "youtube/youtube_workers.h"
#include "youtube/ytdlp_output.h"
#include "youtube/ytdlp_runner.h"

namespace {

// Downloads under way, by kind and target ("cache|<folder>|<id>"): two runs
// of one id would write the same ".part" file. Never destroyed: workers use it.
struct InFlight {
    std::mutex lock;
    std::condition_variable done;
    std::set<std::wstring> keys;
};
InFlight& Downloads() {
    static InFlight* inFlight = new InFlight;
    return *inFlight;
}

std::wstring Key(const wchar_t* kind, const std::wstring& folder, const std::wstring& id) {
    return std::wstring(kind) + L"|" + folder + L"|" + id;
}

void FinishDownload(const std::wstring& key) {
    InFlight& d = Downloads();
    {
        std::lock_guard<std::mutex> guard(d.lock);
        d.keys.erase(key);
    }
    d.done.notify_all();
}

// A key of Downloads() taken by this thread, given back however the
// download ends, an exception included: a key left behind would hold every
// later download of that id.
struct HeldDownload {
    std::wstring key;
    ~HeldDownload() { FinishDownload(key); }
};

// Windows compares file names without regard to case.
std::wstring LowerCase(std::wstring text) {
    if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::wstring CreatedFolder(const std::wstring& parent, const wchar_t* name) {
    if (parent.empty()) return std::wstring();
    std::wstring folder = parent + L"\\" + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

struct RefreshJob {
    std::wstring folder;
    std::wstring id;
};

void RefreshDownloadThread(void* argument) {
    std::unique_ptr<RefreshJob> job(static_cast<RefreshJob*>(argument));
    const HeldDownload held{Key(L"refresh", job->folder, job->id)};
    if (IsYtdlpAvailable() && !YouTubeShuttingDown()) {
        std::wstring output = EscapeOutputTemplate(job->folder + L"\\yt-" + job->id + L".refresh") + L".%(ext)s";
        RunYtdlp(YtdlpDownloadArguments(YtdlpDownloadKind::Refresh, output, MakeWatchUrl(job->id)),
                 kYtdlpDownloadLimitMs);
    }
}

}  // namespace

std::wstring GetYouTubeCacheFolder() {
    wchar_t localAppData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, localAppData)) ||
        !localAppData[0])
        return std::wstring();
    return CreatedFolder(CreatedFolder(localAppData, L"Quavelle"), L"YouTubeCache");
}

std::wstring GetYouTubeDownloadFolder() {
    std::wstring downloads;
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &known)) && known && known[0])
        downloads = known;
    if (known) CoTaskMemFree(known);
    if (downloads.empty()) {
        wchar_t profile[MAX_PATH] = {};
        if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile)) && profile[0])
            downloads = CreatedFolder(profile, L"Downloads");
    }
    return CreatedFolder(CreatedFolder(downloads, L"Quavelle"), L"YouTube");
}

bool EnsureCachedAudioIn(const std::wstring& folder, const std::wstring& id, std::wstring& path,
                         const std::atomic<bool>* cancel) {
    path.clear();
    if (folder.empty() || !IsSafeVideoId(id)) return false;
    path = FindCachedAudio(folder, id);
    if (!path.empty()) return true;
    if (!IsYtdlpAvailable()) return false;

    auto stopped = [&] { return YouTubeShuttingDown() || (cancel && cancel->load()); };
    const std::wstring key = Key(L"cache", folder, id);
    InFlight& d = Downloads();
    for (;;) {
        std::unique_lock<std::mutex> guard(d.lock);
        if (d.keys.insert(key).second) break;
        // Another download of this id: its file is the answer. The cancel
        // flag is set without a notice, hence the short waits.
        while (d.keys.count(key) && !stopped()) d.done.wait_for(guard, std::chrono::milliseconds(100));
        guard.unlock();
        path = FindCachedAudio(folder, id);
        if (!path.empty()) return true;
        if (stopped()) return false;
        // It ended without the file (cancelled with its play, or failed): this one tries.
    }
    const HeldDownload held{key};
    const std::wstring base = folder + L"\\yt-" + id;
    RunYtdlp(YtdlpDownloadArguments(YtdlpDownloadKind::Cache, EscapeOutputTemplate(base) + L".%(ext)s",
                                    MakeWatchUrl(id)),
             kYtdlpDownloadLimitMs, cancel);
    path = FindCachedAudio(folder, id);
    if (!path.empty()) WriteCacheMarker(folder, id);
    else RemovePartialDownloads(base);  // cancelled, failed or killed: no half file stays
    return !path.empty();
}

bool EnsureCachedAudio(const std::wstring& id, std::wstring& path, const std::atomic<bool>* cancel) {
    return EnsureCachedAudioIn(GetYouTubeCacheFolder(), id, path, cancel);
}

void StartCacheRefreshIn(const std::wstring& folder, const std::wstring& id) {
    if (folder.empty() || !IsSafeVideoId(id)) return;
    if (HasCacheMarker(folder, id) || HasRefreshCopy(folder, id)) return;
    const std::wstring key = Key(L"refresh", folder, id);
    {
        InFlight& d = Downloads();
        std::lock_guard<std::mutex> guard(d.lock);
        if (!d.keys.insert(key).second) return;  // one refresh of an id at a time
    }
    auto* job = new RefreshJob{folder, id};
    if (!StartYouTubeWorker(RefreshDownloadThread, job)) {
        delete job;
        FinishDownload(key);
    }
}

bool DownloadYouTubeAudioTo(const std::wstring& folder, const std::wstring& id, const std::wstring& title,
                            std::wstring& path, const std::atomic<bool>* cancel) {
    path.clear();
    if (!IsYtdlpAvailable() || folder.empty() || !IsSafeVideoId(id)) return false;
    // The title is the uploader's: it goes onto the command line.
    const std::wstring name = SanitizeFileName(FoldAnsiLookAlikes(title));
    std::wstring base = folder + L"\\" + name;
    std::wstring key;
    {
        // A name that a download under way will take counts as taken.
        InFlight& d = Downloads();
        std::lock_guard<std::mutex> guard(d.lock);
        for (int n = 2;; ++n) {
            key = Key(L"user", L"", LowerCase(base));
            if (FirstExistingAudioFile(base).empty() && !d.keys.count(key)) break;
            if (n > 999) return false;
            base = folder + L"\\" + name + L" (" + std::to_wstring(n) + L")";
        }
        d.keys.insert(key);
    }
    const HeldDownload held{key};
    std::wstring output = EscapeOutputTemplate(base) + L".%(ext)s";
    RunYtdlp(YtdlpDownloadArguments(YtdlpDownloadKind::User, output, MakeWatchUrl(id)), kYtdlpDownloadLimitMs,
             cancel);
    path = FirstExistingAudioFile(base);
    // A run that was cancelled, failed or was killed leaves no half file behind.
    if (path.empty()) RemovePartialDownloads(base);
    return !path.empty();
}

bool DownloadYouTubeAudio(const std::wstring& id, const std::wstring& title, std::wstring& path,
                          const std::atomic<bool>* cancel) {
    return DownloadYouTubeAudioTo(GetYouTubeDownloadFolder(), id, title, path, cancel);
}

std::uint64_t GetYouTubeCacheSize() { return CacheFolderSize(GetYouTubeCacheFolder()); }

int ClearYouTubeCache() { return ClearCacheFolder(GetYouTubeCacheFolder()); }

void RemoveLegacyTempFiles() {
    wchar_t temp[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return;
    RemoveLegacyCacheFolder(std::wstring(temp) + L"Quavelle");
}
