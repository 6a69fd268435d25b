// The command-line playlist from its reading to its first item, with the
// scan of its folders on a worker.
#include "app/playlists/startup_playlist.h"

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "app/playing/transport.h"
#include "app/program/messages.h"
#include "app/program/restore_state.h"
#include "app/program/text_helpers.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"

namespace {

// What waits for the scan. Draft and Scanned belong to the worker while it
// runs and to the UI thread once it has been joined; the rest is the UI
// thread's.
bool Pending = false;
std::vector<PlaylistFileEntry> Draft;
std::vector<std::wstring> Scanned;
std::vector<std::wstring> Joined;
std::atomic<bool> StopScan{false};
std::thread Worker;

bool HasFolder(const std::vector<PlaylistFileEntry>& entries) {
    for (const PlaylistFileEntry& entry : entries)
        if (entry.folder) return true;
    return false;
}

void Scan() noexcept {
    try {
        ExpandPlaylistFileEntries(Draft, Scanned, StopScan);
    } catch (...) {
        // Out of memory: what was found so far is kept.
    }
}

void RunWorker(HWND hwnd) noexcept {
    Scan();
    PostMessageW(hwnd, MSG_STARTUP_SCAN_DONE, 0, 0);
}

void PlayFromStartItem() {
    int start = 0;
    if (Playback.LoadFolder && CurrentPlaylist.size() == 1) {
        std::wstring only = CurrentPlaylist[0];
        start = LoadFolderOfFile(only, CurrentPlaylist);
    }
    PlayPlaylistItem(start, true);
}

}  // namespace

void SetStartupPlaylist(std::vector<PlaylistFileEntry>&& entries) {
    if (HasFolder(entries)) {
        Draft = std::move(entries);
        Pending = true;
        return;
    }
    for (PlaylistFileEntry& entry : entries) CurrentPlaylist.push_back(std::move(entry.path));
}

void StartStartupPlaylist(HWND hwnd) {
    if (!Pending) {
        if (!CurrentPlaylist.empty()) PlayFromStartItem();
        return;
    }
    SayTranslated("Loading");
    StopScan = false;
    try {
        Worker = std::thread(RunWorker, hwnd);
    } catch (...) {
        // No thread to be had: the scan runs here, late but complete.
        Scan();
        PostMessageW(hwnd, MSG_STARTUP_SCAN_DONE, 0, 0);
    }
}

bool StartupScanPending() { return Pending; }

void JoinStartupPlaylist(const std::wstring& path) { AppendExpandedPath(Joined, path); }

void OnStartupScanDone() {
    if (!Pending) return;
    if (Worker.joinable()) Worker.join();
    Pending = false;
    std::vector<std::wstring> list = std::move(Scanned);
    list.insert(list.end(), std::make_move_iterator(Joined.begin()), std::make_move_iterator(Joined.end()));
    Scanned.clear();
    Joined.clear();
    Draft.clear();
    // A command or a later hand-over has replaced the playlist meanwhile.
    if (!CurrentPlaylist.empty() || CurrentIndex != -1) return;
    const size_t count = list.size();
    CurrentPlaylist = std::move(list);
    if (count == 0)
        RestorePlaybackState();
    else
        PlayFromStartItem();
    SpeakWide(TranslateCount("%d files loaded", static_cast<long long>(count)), true);
}

void StopStartupScan() {
    StopScan = true;
    if (Worker.joinable()) Worker.join();
    Pending = false;
}
