// The periodic save: a snapshot on the UI thread, the writing on a thread of
// its own.
#include "app/program/periodic_save.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/playing/transport.h"
#include "app/program/messages.h"
#include "settings/ini_file.h"
#include "settings/playback_state.h"
#include "settings/save_notice.h"
#include "settings/settings.h"

namespace {

struct StateSnapshot {
    std::vector<std::wstring> playlist;
    int current = -1;
    double position = 0.0;
    bool rememberState = false;
};

// What a snapshot held, short: an idle player's minute changes nothing, and
// then a long playlist is neither copied here nor compared on the saver.
struct StateMark {
    size_t entries = 0;
    size_t hash = 0;     // of every entry, in order
    int current = -1;
    double position = 0.0;
    bool rememberState = false;
    bool operator==(const StateMark&) const = default;
};
StateMark LastMark;                    // UI thread: the last snapshot handed over
std::atomic<bool> HaveLastMark{false}; // cleared by the saver when that snapshot was not stored

StateMark MarkOf(const Playlist& playlist, int current, double position, bool rememberState) {
    StateMark mark{playlist.size(), 0, current, position, rememberState};
    const std::hash<std::wstring> hash;
    for (const std::wstring& entry : playlist) mark.hash = mark.hash * 1000003u ^ hash(entry);
    return mark;
}

std::mutex SaverLock;                    // guards the three below
std::condition_variable SaverWake;
std::optional<StateSnapshot> Waiting;    // the newest snapshot not yet taken
bool SaverQuits = false;
std::thread Saver;

void SaveSnapshot(const StateSnapshot& snapshot) {
    WriteSavedPlaybackState(snapshot.playlist, snapshot.current, snapshot.position, snapshot.rememberState);
    // Nothing changed since the last save: the file is left alone.
    if (!IniHasUnsavedChanges()) return;
    NoteSettingsSaveResult(IniSave());
}

void SaverMain() {
    for (;;) {
        StateSnapshot snapshot;
        {
            std::unique_lock<std::mutex> lock(SaverLock);
            SaverWake.wait(lock, [] { return SaverQuits || Waiting.has_value(); });
            if (!Waiting) return;  // quitting with nothing left
            snapshot = std::move(*Waiting);
            Waiting.reset();
        }
        try {
            SaveSnapshot(snapshot);
        } catch (...) {
            // Out of memory: this save is skipped, the next one tries again.
            HaveLastMark = false;
        }
    }
}

}  // namespace

void StartPeriodicSave(HWND mainWindow) {
    if (Saver.joinable()) return;
    SaverQuits = false;
    try {
        Saver = std::thread(SaverMain);
    } catch (...) {
        return;  // no thread: the state is saved at exit and at the usual events only
    }
    SetTimer(mainWindow, TIMER_PERIODIC_SAVE, PERIODIC_SAVE_MS, nullptr);
}

void OnPeriodicSaveTimer() {
    if (!Saver.joinable()) return;
    try {
        StoreSettings();
        const int current = CurrentIndex;
        const double position = PlaylistEntry(current) ? GetPlaybackPosition() : 0.0;
        const StateMark mark = MarkOf(CurrentPlaylist, current, position, Playback.RememberState);
        // A save that failed left its changes unsaved: they go again.
        if (HaveLastMark && mark == LastMark && !IniHasUnsavedChanges()) return;
        StateSnapshot snapshot{CurrentPlaylist, current, position, Playback.RememberState};
        LastMark = mark;
        HaveLastMark = true;
        std::lock_guard<std::mutex> lock(SaverLock);
        Waiting = std::move(snapshot);
    } catch (...) {
        return;  // out of memory for the copy: the next minute tries again
    }
    SaverWake.notify_one();
}

void StopPeriodicSave(HWND mainWindow) {
    KillTimer(mainWindow, TIMER_PERIODIC_SAVE);
    if (!Saver.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(SaverLock);
        SaverQuits = true;
        Waiting.reset();  // the exit saves everything itself
    }
    SaverWake.notify_one();
    Saver.join();
}
