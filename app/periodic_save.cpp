// The periodic save: a snapshot on the UI thread, the writing on a thread of
// its own.
#include "app/periodic_save.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/messages.h"
#include "app/transport.h"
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
        StateSnapshot snapshot;
        snapshot.playlist = CurrentPlaylist;
        snapshot.current = CurrentIndex;
        snapshot.position = PlaylistEntry(CurrentIndex) ? GetPlaybackPosition() : 0.0;
        snapshot.rememberState = Playback.RememberState;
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
