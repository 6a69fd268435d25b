// The four roads of a YouTube item and the hand-over from a stream to its
// cached audio. UI thread, except CacheDownloadThread.
#include "youtube/youtube_playback.h"

#include <windows.h>

#include <atomic>

#include "app/audio_output.h"
#include "app/chapters.h"
#include "app/main_window.h"
#include "app/messages.h"
#include "app/transport.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"
#include "youtube/video_engine.h"
#include "youtube/youtube_cache.h"
#include "youtube/youtube_cache_files.h"
#include "youtube/youtube_workers.h"
#include "youtube/ytdlp_output.h"

namespace {

// A streamed item waits for its cache copy to take over. UI thread.
std::atomic<bool> YouTubeStreamPending{false};
// The id (as given to PlayYouTubeItem) of the item being streamed.
std::wstring YouTubeStreamingId;

void Say(const char* text) { SpeakText(TranslateUtf8(text), true); }

// Worker: downloads the streamed item's cache copy and tells the main window.
void CacheDownloadThread(void* argument) {
    std::wstring* id = static_cast<std::wstring*>(argument);
    std::wstring path;
    if (EnsureCachedAudio(*id, path) && !YouTubeShuttingDown() && MainWindow) {
        auto* ready = new std::wstring(*id);
        if (!PostMessageW(MainWindow, MSG_YOUTUBE_CACHE_READY, 0, reinterpret_cast<LPARAM>(ready))) delete ready;
    }
    delete id;
}

void HideVideoArea() {
    if (VideoHostWindow) ShowWindow(VideoHostWindow, SW_HIDE);
    VideoActive = false;
}

}  // namespace

// The mode is kept with the settings ([YouTube] VideoMode), which save it.
int GetYouTubeVideoMode() { return YouTube.VideoMode ? 1 : 0; }
void SetYouTubeVideoMode(bool on) { YouTube.VideoMode = on; }

bool PlayYouTubeItem(const std::wstring& id) {
    RemoveLegacyTempFiles();
    YouTubeStreamPending.exchange(false);

    if (YouTube.VideoMode) {
        bool opened = OpenUrl(MakeWatchUrl(id), true);
        Say(opened ? "Playing video" : "Failed to load video");
        return opened;
    }
    // The cache names files after the id: anything but a plain id stays out.
    if (!IsSafeVideoId(id)) {
        Say("Failed to play this video");
        return false;
    }

    const std::wstring folder = GetYouTubeCacheFolder();
    if (!FindCachedAudio(folder, id).empty()) {
        PromoteRefreshedCache(folder, id);
        std::wstring path;
        if (EnsureCachedAudioIn(folder, id, path) && OpenFile(path)) {
            Say("Playing from cache");
            if (Chapters.empty()) StartCacheRefreshIn(folder, id);
            else WriteCacheMarker(folder, id);
            return true;
        }
    }

    if (IsMpvAvailable()) {
        CreateMpvPlayer(VideoHostWindow);
        SetMpvAudioOnly(true);
        if (OpenUrl(MakeWatchUrl(id), true)) {
            if (VideoHostWindow && IsWindowVisible(VideoHostWindow)) {
                ShowWindow(VideoHostWindow, SW_HIDE);
                if (MainWindow)
                    SetWindowPos(MainWindow, nullptr, 0, 0, 500, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                VideoActive = false;
            }
            Say("Streaming, effects will activate shortly");
            YouTubeStreamingId = id;
            YouTubeStreamPending.exchange(true);
            auto* copy = new std::wstring(id);
            if (!StartYouTubeWorker(CacheDownloadThread, copy)) delete copy;
            return true;
        }
        SetMpvAudioOnly(false);
    }

    Say("Downloading audio");
    std::wstring path;
    if (EnsureCachedAudioIn(folder, id, path) && OpenFile(path)) {
        Say("Playing");
        return true;
    }
    Say("Failed to play this video");
    return false;
}

void OnYouTubeCacheReady(const std::wstring& videoId) {
    if (!YouTubeStreamPending.load() || videoId != YouTubeStreamingId) return;
    YouTubeStreamPending.exchange(false);
    // Still current: nothing else was opened and nothing stopped, so the
    // video engine still holds the stream's address.
    if (MediaMode != 2 || GetMpvLoadedItem() != MakeWatchUrl(videoId)) {
        SetMpvAudioOnly(false);
        return;
    }
    std::wstring path;
    if (!EnsureCachedAudio(videoId, path)) return;
    double position = GetPlaybackPosition();
    StopMpv();
    SetMpvAudioOnly(false);
    HideVideoArea();
    if (!OpenFile(path)) return;
    if (position > 1.0) SeekTo(position);
    if (Speech.YTHybrid) Say("Effects activated");
}
