/*
 * Passes the files given to a second start of the player on to the instance that already runs,
 * which plays them. The sender turns each existing argument into a full path and sends it with
 * WM_COPYDATA. The receiver copies the path out, then adds it to the playlist of a player started
 * moments ago or collects it in PendingFiles. When the timer for collected files fires, they are
 * opened together. With no existing file to send, the running window is asked to show itself
 * instead.
 */
#include "app/playing/handover.h"

#include "app/playing/transport.h"
#include "app/playlists/playlist_files.h"
#include "app/playlists/startup_playlist.h"
#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "app/status/status_bar.h"
#include "settings/settings.h"

bool PathExists(const std::wstring& path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool AnyArgumentExists(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args)
        if (PathExists(arg)) return true;
    return false;
}

// The running player has its own current folder, so a relative argument
// must travel as the full path it names here.
static std::wstring FullPathOf(const std::wstring& path) {
    // Without a buffer the call returns the length including the ending null, with one the length
    // without it: 9, then 8 for C:\a.mp3. So written >= n means the path did not fit, and it
    // travels as given.
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    DWORD written = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (written == 0 || written >= n) return path;
    full.resize(written);
    return full;
}

bool HandOverToRunningInstance(HWND target, const std::vector<std::wstring>& args) {
    bool first = true;
    for (const std::wstring& arg : args) {
        if (!PathExists(arg)) continue;
        std::wstring full = FullPathOf(arg);
        COPYDATASTRUCT data = {};
        data.dwData = first ? HANDOVER_FIRST_FILE : HANDOVER_MORE_FILE;
        // Bytes, not characters, with the ending null: 8 characters give 18.
        data.cbData = static_cast<DWORD>((full.size() + 1) * sizeof(wchar_t));
        data.lpData = const_cast<wchar_t*>(full.c_str());
        // The send returns only after the receiver has handled the message, so full may be a
        // local.
        if (!SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data))) return false;
        first = false;
    }
    if (first) {
        COPYDATASTRUCT data = {};
        data.dwData = HANDOVER_SHOW;
        if (!SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data))) return false;
        DWORD processId = 0;
        GetWindowThreadProcessId(target, &processId);
        if (processId != 0) AllowSetForegroundWindow(processId);
    }
    return true;
}

bool ReadHandedOverPath(const COPYDATASTRUCT* data, std::wstring& path) {
    path.clear();
    // The size must be whole characters; the scan below stops at count, so a path without an
    // ending null is not read past its block.
    if (!data || !data->lpData || data->cbData < sizeof(wchar_t) || data->cbData % sizeof(wchar_t) != 0)
        return false;
    const wchar_t* chars = static_cast<const wchar_t*>(data->lpData);
    size_t count = data->cbData / sizeof(wchar_t);
    size_t length = 0;
    while (length < count && chars[length] != L'\0') ++length;
    path.assign(chars, length);
    return !path.empty();
}

static void BringWindowForward(HWND hwnd) {
    RestoreFromTray(hwnd);
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
}

// A close waiting in the queue: the start still runs (it answers sent
// messages meanwhile) and the close comes right after it.
static bool CloseQueued(HWND hwnd) {
    MSG msg;
    return PeekMessageW(&msg, hwnd, WM_CLOSE, WM_CLOSE, PM_NOREMOVE | PM_QS_POSTMESSAGE) != FALSE;
}

bool OnCopyData(HWND hwnd, const COPYDATASTRUCT* data) {
    // A closing player would never play what it took: the sender starts a
    // player of its own instead.
    if (PlayerClosing() || CloseQueued(hwnd)) return false;
    // True also answers messages that are ignored from here on, because false tells the sender
    // that this player takes nothing.
    if (!data) return true;
    if (data->dwData == HANDOVER_SHOW) {
        BringWindowForward(hwnd);
        return true;
    }
    if (data->dwData != HANDOVER_FIRST_FILE && data->dwData != HANDOVER_MORE_FILE) return true;
    std::wstring path;
    if (!ReadHandedOverPath(data, path) || !PathExists(path)) return true;

    // Files the shell starts together with the first instance arrive while it
    // is still starting: they join its own playlist instead of replacing it.
    DWORD sinceStart = GetTickCount() - StartTick;
    if (!Advanced.DisableBatchDelay && sinceStart < PENDING_FILES_DELAY_MS) {
        if (StartupScanPending()) {
            JoinStartupPlaylist(path);
            return true;
        }
        if (!CurrentPlaylist.empty()) {
            AppendExpandedPath(CurrentPlaylist, path);
            return true;
        }
    }
    AppendExpandedPath(PendingFiles, path);
    // Setting the same timer again restarts the wait, so files that come from separate processes
    // shortly after one another end up in one playlist.
    SetTimer(hwnd, TIMER_PENDING_FILES, Advanced.DisableBatchDelay ? 0 : PENDING_FILES_DELAY_MS, nullptr);
    return true;
}

void OnPendingFilesTimer(HWND hwnd) {
    // A window timer repeats until it is killed.
    KillTimer(hwnd, TIMER_PENDING_FILES);
    if (PendingFiles.empty()) return;
    int start = 0;
    if (Playback.LoadFolder && PendingFiles.size() == 1)
        start = LoadFolderOfFile(PendingFiles[0], CurrentPlaylist);
    else
        CurrentPlaylist = std::move(PendingFiles);
    // Needed in both cases: the folder branch leaves its file in the list, and a moved-from vector
    // has no guaranteed content.
    PendingFiles.clear();
    CurrentIndex = -1;
    PlayPlaylistItem(start, true);

    if (Playback.BringToFront) {
        if (!IsWindowVisible(hwnd)) {
            RestoreFromTray(hwnd);
        } else {
            SetForegroundWindow(hwnd);
            if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
        }
    }
}
