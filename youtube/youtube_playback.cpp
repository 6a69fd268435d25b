// The four roads of a YouTube item and the hand-over from a stream to its
// cached audio. UI thread, except CacheDownloadThread and PlayDownloadThread.
#include "youtube/youtube_playback.h"

#include <windows.h>

#include <atomic>
#include <memory>

#include "app/playing/audio_output.h"
#include "app/playing/chapters.h"
#include "app/playing/current_entry.h"
#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"
#include "video/video_engine.h"
#include "youtube/youtube_cache.h"
#include "youtube/youtube_cache_files.h"
#include "youtube/youtube_workers.h"
#include "youtube/ytdlp_output.h"

namespace {

// Set while an item plays from the network and its download is still to
// replace it, with the effects. UI thread.
std::atomic<bool> YouTubeStreamPending{false};
// The id (as given to PlayYouTubeItem) of the item being streamed, and its
// title.
std::wstring YouTubeStreamingId;
std::wstring YouTubeStreamingTitle;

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

// A play that downloads the item before it opens (no video engine, or the
// stream did not open). The UI thread keeps one share while it waits for
// the item, the worker the other.
struct PlayDownload {
    unsigned serial = 0;
    unsigned openSerial = 0;  // OpenRequestSerial when the play began
    std::wstring folder;
    std::wstring id;
    std::wstring title;
    std::atomic<bool> cancel{false};  // set by the UI thread: the play is no longer wanted
    // Written by the worker, read on the UI thread once its message arrived.
    bool succeeded = false;
    std::wstring path;
};
// The download the next MSG_YOUTUBE_PLAY_DOWNLOADED may play. UI thread.
std::shared_ptr<PlayDownload> PendingPlay;
unsigned LastPlaySerial = 0;

// Worker: downloads the item into the cache and tells the main window.
void PlayDownloadThread(void* argument) {
    std::unique_ptr<std::shared_ptr<PlayDownload>> share(static_cast<std::shared_ptr<PlayDownload>*>(argument));
    PlayDownload& play = **share;
    try {
        play.succeeded = EnsureCachedAudioIn(play.folder, play.id, play.path, &play.cancel);
    } catch (...) {
        play.succeeded = false;  // out of memory: the play fails aloud rather than never
    }
    if (!YouTubeShuttingDown() && MainWindow) PostMessageW(MainWindow, MSG_YOUTUBE_PLAY_DOWNLOADED, play.serial, 0);
}

// Starts the download that plays the item when it is done; false when no
// worker could start.
bool StartPlayDownload(const std::wstring& folder, const std::wstring& id, const std::wstring& title) {
    auto play = std::make_shared<PlayDownload>();
    play->serial = ++LastPlaySerial;
    play->folder = folder;
    play->id = id;
    play->title = title;
    play->openSerial = OpenRequestSerial();
    auto* share = new std::shared_ptr<PlayDownload>(play);
    if (!StartYouTubeWorker(PlayDownloadThread, share)) {
        delete share;
        return false;
    }
    PendingPlay = std::move(play);
    return true;
}

// What plays while `opened` (the item's cached file or its address) is open,
// as the user knows it: the item's own address and title, played again from
// the start by its own road.
void DescribeYouTubeOpen(const std::wstring& opened, const std::wstring& id, const std::wstring& title) {
    DescribeItemToOpen(opened, {MakeWatchUrl(id), title, [id, title] { PlayYouTubeItem(id, title); }});
}

void HideVideoArea() {
    if (VideoHostWindow) ShowWindow(VideoHostWindow, SW_HIDE);
    VideoActive = false;
}

}  // namespace

// The mode is kept with the settings ([YouTube] VideoMode), which save it.
int GetYouTubeVideoMode() { return YouTube.VideoMode ? 1 : 0; }
void SetYouTubeVideoMode(bool on) { YouTube.VideoMode = on; }

void CancelYouTubePlayDownload() {
    if (PendingPlay) PendingPlay->cancel.store(true);
    PendingPlay.reset();
}

bool PlayYouTubeItem(const std::wstring& id, const std::wstring& title) {
    RemoveLegacyTempFiles();
    YouTubeStreamPending.exchange(false);
    CancelYouTubePlayDownload();  // the newer item is the one wanted
    // Stop, or anything opened meanwhile, ends a play still downloading.
    SetOpenRequestListener(CancelYouTubePlayDownload);

    if (YouTube.VideoMode) {
        // Without the video engine the address goes to the audio library,
        // which answers once it has connected.
        auto tell = [](bool playing) { Say(playing ? "Playing video" : "Failed to load video"); };
        DescribeYouTubeOpen(MakeWatchUrl(id), id, title);
        OpenResult opened = OpenUrl(MakeWatchUrl(id), true, [tell](OpenEnd end) {
            if (end != OpenEnd::Dropped) tell(end == OpenEnd::Playing);
        });
        if (opened != OpenResult::Connecting) tell(opened == OpenResult::Playing);
        return opened != OpenResult::Failed;
    }
    // The cache names files after the id: anything but a plain id stays out.
    if (!IsSafeVideoId(id)) {
        Say("Failed to play this video");
        return false;
    }

    const std::wstring folder = GetYouTubeCacheFolder();
    if (!FindCachedAudio(folder, id).empty()) {
        PromoteRefreshedCache(folder, id);
        // Looked for again, never downloaded here: the promotion may have
        // changed the name, and a copy gone since is fetched below.
        const std::wstring path = FindCachedAudio(folder, id);
        if (!path.empty()) DescribeYouTubeOpen(path, id, title);
        if (!path.empty() && OpenFile(path) == OpenResult::Playing) {
            Say("Playing from cache");
            if (Chapters.empty()) StartCacheRefreshIn(folder, id);
            else WriteCacheMarker(folder, id);
            return true;
        }
    }

    if (IsMpvAvailable()) {
        CreateVideoPlayer();
        SetMpvAudioOnly(true);
        // With the video engine there, the address opens through it at once.
        DescribeYouTubeOpen(MakeWatchUrl(id), id, title);
        if (OpenUrl(MakeWatchUrl(id), true) == OpenResult::Playing) {
            if (VideoHostWindow && IsWindowVisible(VideoHostWindow)) {
                ShowWindow(VideoHostWindow, SW_HIDE);
                if (MainWindow)
                    SetWindowPos(MainWindow, nullptr, 0, 0, 500, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                VideoActive = false;
            }
            Say("Streaming, effects will activate shortly");
            YouTubeStreamingId = id;
            YouTubeStreamingTitle = title;
            YouTubeStreamPending.exchange(true);
            auto* copy = new std::wstring(id);
            if (!StartYouTubeWorker(CacheDownloadThread, copy)) delete copy;
            return true;
        }
        SetMpvAudioOnly(false);
    }

    Say("Downloading audio");
    if (StartPlayDownload(folder, id, title)) return true;
    Say("Failed to play this video");
    return false;
}

void OnYouTubePlayDownloaded(unsigned serial) {
    // A play replaced by a newer one, cancelled with the dialog, or overtaken
    // by anything the user opened meanwhile says nothing.
    if (!PendingPlay || PendingPlay->serial != serial) return;
    const std::shared_ptr<PlayDownload> play = std::move(PendingPlay);
    if (play->openSerial != OpenRequestSerial()) return;
    if (play->succeeded) DescribeYouTubeOpen(play->path, play->id, play->title);
    if (play->succeeded && OpenFile(play->path) == OpenResult::Playing) {
        Say("Playing");
        return;
    }
    Say("Failed to play this video");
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
    // The worker has just downloaded it; a copy gone since is not fetched
    // again here, on the UI thread: the stream plays on.
    const std::wstring path = FindCachedAudio(GetYouTubeCacheFolder(), videoId);
    if (path.empty()) return;
    double position = GetPlaybackPosition();
    StopMpv();
    SetMpvAudioOnly(false);
    HideVideoArea();
    DescribeYouTubeOpen(path, videoId, YouTubeStreamingTitle);
    if (OpenFile(path) != OpenResult::Playing) return;
    if (position > 1.0) SeekTo(position);
    if (Speech.YTHybrid) Say("Effects activated");
}
