// Playlist times with 10 000 and 100 000 entries: reading an M3U and a PLS
// file, building a list from a folder (scan and sort), and, in the real
// player, the start with such a playlist on its command line, the Playlist
// Manager opening on it, the close that saves it and the start that
// restores it. Prints the best of three runs where a run is cheap.
//
//   bench_playlists.exe           everything (needs app/Quavelle.exe and a display)
//   bench_playlists.exe --files   only the reading and folder parts
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/playlists/folder_scan.h"
#include "app/playlists/playlist_files.h"
#include "common/text_conversion.h"
#include "resources/command_ids.h"
#include "resources/playlist_manager_ids.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The lowest of three timings is the one least disturbed by a cold cache or by other work on the
// machine. Whatever the callable assigns through its captures is left over from the third run.
template <typename F>
double BestOfThree(F run) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        run();
        best = std::min(best, Since(start));
    }
    return best;
}

// Builds a UTF-8 path with twelve tracks to an artist folder: i = 25 gives "Artist 2\Track 25 -
// café.mp3". The accented letter makes the readers decode more than ASCII in each entry.
std::string EntryPath(const std::wstring& folder, size_t i) {
    return WideToUtf8(folder) + "\\Artist " + std::to_string(i / 12) + "\\Track " + std::to_string(i) + " - caf\xC3\xA9.mp3";
}

void BenchFiles(size_t count) {
    testing_support::TempDir dir;
    std::string m3u = "\xEF\xBB\xBF#EXTM3U\r\n", pls = "[playlist]\r\n";
    for (size_t i = 0; i < count; ++i) {
        m3u += "#EXTINF:180,Title " + std::to_string(i) + "\r\n" + EntryPath(dir.path(), i) + "\r\n";
        // PLS numbers start at 1 and must run without a gap, because the reader stops at the first
        // missing one; i = 0 therefore writes File1.
        pls += "File" + std::to_string(i + 1) + "=" + EntryPath(dir.path(), i) + "\r\nTitle" + std::to_string(i + 1) +
               "=Title\r\n";
    }
    testing_support::WriteFileBytes(dir.file(L"big.m3u"), m3u);
    testing_support::WriteFileBytes(dir.file(L"big.pls"), pls);
    size_t got = 0;
    double m3uTime = BestOfThree([&] { got = ReadPlaylistFile(dir.file(L"big.m3u")).size(); });
    std::printf("%7zu entries: M3U read %.3f s (%zu entries)\n", count, m3uTime, got);
    double plsTime = BestOfThree([&] { got = ReadPlaylistFile(dir.file(L"big.pls")).size(); });
    std::printf("%7zu entries: PLS read %.3f s (%zu entries: the first 1000 are read)\n", count, plsTime, got);

    // A folder tree of `count` files, 100 to a folder.
    std::wstring root = dir.file(L"tree");
    CreateDirectoryW(root.c_str(), nullptr);
    for (size_t i = 0; i < count; ++i) {
        std::wstring folder = root + L"\\f" + std::to_wstring(i / 100);
        // The first file of each hundred creates the folder, so it exists before a file is put in
        // it: i = 200 makes f2, which then takes files 200 to 299.
        if (i % 100 == 0) CreateDirectoryW(folder.c_str(), nullptr);
        HANDLE h = CreateFileW((folder + L"\\t" + std::to_wstring(i) + L".mp3").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    // The vector is local to the run, so each run pays for growing it again and the printed count
    // is that of a single scan.
    double scanTime = BestOfThree([&] {
        std::vector<std::wstring> files;
        ScanFolder(root, files, 0);
        std::sort(files.begin(), files.end());
        got = files.size();
    });
    std::printf("%7zu entries: folder scan and sort %.3f s (%zu files)\n", count, scanTime, got);
}

// Returns null as long as the dialog is not visible, so callers can poll it. The process check
// keeps a window with the same title in another program from matching.
HWND FindPlaylistManager(DWORD pid) {
    struct Query {
        DWORD pid;
        HWND found;
    } q{pid, nullptr};
    // The lambda captures nothing, as it must to convert to a plain callback; the query travels
    // through the LPARAM instead. Returning FALSE ends the enumeration at the first match.
    EnumWindows([](HWND hwnd, LPARAM param) -> BOOL {
        auto* q = reinterpret_cast<Query*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        wchar_t title[64] = {};
        GetWindowTextW(hwnd, title, 64);
        if (owner == q->pid && IsWindowVisible(hwnd) && wcscmp(title, L"Playlist Manager") == 0) {
            q->found = hwnd;
            return FALSE;
        }
        return TRUE;
    }, reinterpret_cast<LPARAM>(&q));
    return q.found;
}

// WM_NULL does nothing in the window, so its return shows just that the window's thread has got
// round to handling messages. False means that the time ran out or the send failed.
bool Answers(HWND window, DWORD ms) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, ms, &result) != 0;
}

// Both player starts use one harness and its folder, since the second start restores what the
// first one saved when closing.
void BenchPlayer(size_t count) {
    testing_support::PlayerHarness player;
    if (!player.Ready()) return;
    player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\nMinimizeToTray=0\r\nRememberState=1\r\n"
                    "[Services]\r\nReleases=https://127.0.0.1:9\r\nYtdlpReleases=https://127.0.0.1:9\r\n");
    // This is the one entry for which a file is written; the other entries are paths without a
    // file behind them.
    testing_support::WriteFileBytes(player.File(L"first.wav"), testing_support::MonoSineWav(600.0, 8000, 0.0, 0.0));
    std::string m3u = "#EXTM3U\r\nfirst.wav\r\n";
    // Counts from 1 because first.wav already is entry 0, which keeps the list at exactly `count`
    // entries.
    for (size_t i = 1; i < count; ++i) m3u += EntryPath(player.ProgramFolder(), i) + "\r\n";
    testing_support::WriteFileBytes(player.File(L"big.m3u"), m3u);

    auto start = Clock::now();
    player.Start({player.File(L"big.m3u")});
    HWND window = player.WaitForWindow(60000);
    if (!window) return;
    Answers(window, 60000);
    std::printf("%7zu entries: player start with the M3U until it answers %.3f s\n", count, Since(start));

    start = Clock::now();
    player.PostCommand(CMD_PLAYLIST);
    HWND dialog = nullptr;
    while (Since(start) < 60 && !(dialog = FindPlaylistManager(player.ProcessId()))) Sleep(5);
    DWORD_PTR rows = 0;
    // The dialog's thread has to be free to return the row count, so the time includes filling the
    // list. Without a dialog or an answer, rows stays 0.
    if (dialog) SendMessageTimeoutW(GetDlgItem(dialog, IDC_PLAYLIST_LIST), LB_GETCOUNT, 0, 0, SMTO_NORMAL, 60000, &rows);
    std::printf("%7zu entries: Playlist Manager shown %.3f s (%zu rows)\n", count, Since(start), static_cast<size_t>(rows));
    if (dialog) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    // Waits until the main window responds again, so that closing the dialog is not charged to the
    // next timing.
    Answers(window, 60000);

    start = Clock::now();
    player.Close();
    player.WaitForExit(60000);
    std::printf("%7zu entries: close, saving the playlist %.3f s\n", count, Since(start));

    start = Clock::now();
    // No playlist is passed this time: the entries have to come from the saved state.
    player.Start();
    window = player.WaitForWindow(60000);
    if (window) Answers(window, 60000);
    std::printf("%7zu entries: start restoring it until it answers %.3f s\n", count, Since(start));
    player.Close();
    player.WaitForExit(60000);
}

}  // namespace

int main(int argc, char** argv) {
    const bool filesOnly = argc > 1 && std::strcmp(argv[1], "--files") == 0;
    for (size_t count : {10000u, 100000u}) BenchFiles(count);
    if (!filesOnly)
        for (size_t count : {10000u, 100000u}) BenchPlayer(count);
    return 0;
}
