// Load and save times of the settings file with a saved playlist of 1 000,
// 10 000 and 100 000 entries: what the start (settings, effect settings,
// saved playlist) and the shutdown (saved playlist, settings) of the player
// cost in the settings layer. Prints the best of three runs of each.
//
//   bench_settings_file.exe           the settings document
//   bench_settings_file.exe --system  also the old way through the system's
//                                     profile functions (1 000 and 10 000 only;
//                                     100 000 takes minutes)
//   bench_settings_file.exe --player  the real player started and closed
//                                     with such a saved playlist: until its
//                                     window shows, until it answers after the
//                                     restore, and from closing to its end
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/effect_parameters.h"
#include "settings/ini_file.h"
#include "settings/playback_state.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::vector<std::wstring> MakePlaylist(size_t count) {
    std::vector<std::wstring> list;
    list.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        list.push_back(L"C:\\Users\\listener\\Music\\Artist " + std::to_wstring(i % 997) + L"\\Album " +
                       std::to_wstring(i % 89) + L"\\" + std::to_wstring(i) + L" - A track title.mp3");
    }
    return list;
}

// The player's start as far as the settings go.
size_t Load() {
    IniForgetDocument();
    LoadSettingsFromIniPath();
    LoadEffectSettings();
    return ReadSavedPlaybackState().playlist.size();
}

// The player's shutdown: the playlist changed, then every setting.
void Save(std::vector<std::wstring>& playlist, int round) {
    playlist.back() = L"C:\\changed\\" + std::to_wstring(round) + L".mp3";
    WriteSavedPlaybackState(playlist, static_cast<int>(playlist.size() / 2), 12.5 + round);
    SaveSettings();
}

// The restore as the system's profile functions did it: one lookup per entry.
double SystemRestore(size_t count) {
    auto start = Clock::now();
    std::vector<wchar_t> value(2048);
    size_t found = 0;
    for (size_t i = 0; i < count; ++i) {
        std::wstring key = L"Track" + std::to_wstring(i);
        if (GetPrivateProfileStringW(L"Playlist", key.c_str(), L"", value.data(), 2048, IniPath.c_str()) > 0) ++found;
    }
    double seconds = Since(start);
    if (found != count) std::printf("  (system restore found %zu of %zu)\n", found, count);
    return seconds;
}

// The old save: the section in one write, then about 150 single writes.
double SystemSave(const std::vector<std::wstring>& playlist) {
    std::wstring section;
    for (size_t i = 0; i < playlist.size(); ++i) {
        section += L"Track" + std::to_wstring(i) + L"=" + playlist[i];
        section.push_back(L'\0');
    }
    section.push_back(L'\0');
    auto start = Clock::now();
    WritePrivateProfileSectionW(L"Playlist", section.c_str(), IniPath.c_str());
    for (int i = 0; i < 150; ++i) {
        WritePrivateProfileStringW(L"Playback", L"Volume", std::to_wstring(i).c_str(), IniPath.c_str());
    }
    return Since(start);
}

// The player's own start and shutdown with a saved playlist of count
// entries; the current one is a real file in the middle of the list.
void PlayerTimes(size_t count) {
    testing_support::PlayerHarness player;
    if (!player.Ready()) {
        std::printf("the player could not be copied\n");
        return;
    }
    const std::wstring current = player.File(L"current.wav");
    testing_support::PlayerHarness::WriteSilentWav(current, 30.0);
    std::string ini = "[Playback]\r\nRememberState=1\r\nCheckForUpdates=0\r\n[State]\r\nTrackCount=" +
                      std::to_string(count) + "\r\nCurrentTrack=" + std::to_string(count / 2) +
                      "\r\nLastPosition=1.50\r\n[Playlist]\r\n";
    std::string folder(current.begin(), current.end() - 11);
    for (size_t i = 0; i < count; ++i) {
        ini += "Track" + std::to_string(i) + "=";
        ini += i == count / 2 ? folder + "current.wav" : folder + "missing\\" + std::to_string(i) + " - A track title.mp3";
        ini += "\r\n";
    }
    player.WriteIni(ini);
    auto start = Clock::now();
    if (!player.Start() || !player.WaitForWindow(600000)) {
        std::printf("the player did not start\n");
        return;
    }
    double shown = Since(start);
    while (!player.Ping() && Since(start) < 600) {}
    double ready = Since(start);
    start = Clock::now();
    player.Close();
    int code = player.WaitForExit(600000);
    double closed = Since(start);
    std::printf("%8zu %10.2f %10.2f %10.2f   (exit %d, saved %ls entries)\n", count, shown, ready, closed, code,
                player.IniValue(L"State", L"TrackCount").c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--player") == 0) {
        std::printf("%8s %10s %10s %10s\n", "entries", "shown s", "ready s", "closed s");
        for (size_t count : {1000u, 10000u, 100000u}) PlayerTimes(count);
        return 0;
    }
    bool system = argc > 1 && std::strcmp(argv[1], "--system") == 0;
    testing_support::TempDir dir(L"qv-bench");
    ResetEffectParameters();
    std::printf("%8s %10s %10s %10s\n", "entries", "file MB", "load s", "save s");
    for (size_t count : {1000u, 10000u, 100000u}) {
        IniForgetDocument();
        IniPath = dir.file(L"Quavelle" + std::to_wstring(count) + L".ini");
        Playback.RememberState = true;
        std::vector<std::wstring> playlist = MakePlaylist(count);
        WriteSavedPlaybackState(playlist, 3, 95.5);
        SaveSettings();

        double load = 1e9, save = 1e9;
        for (int round = 0; round < 3; ++round) {
            auto start = Clock::now();
            size_t restored = Load();
            load = std::min(load, Since(start));
            if (restored != count) std::printf("  restored %zu of %zu entries\n", restored, count);
            start = Clock::now();
            Save(playlist, round);
            save = std::min(save, Since(start));
        }
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        GetFileAttributesExW(IniPath.c_str(), GetFileExInfoStandard, &data);
        std::printf("%8zu %10.2f %10.3f %10.3f\n", count, data.nFileSizeLow / 1048576.0, load, save);
        if (system && count <= 10000) {
            double restore = SystemRestore(count);
            double oldSave = SystemSave(playlist);
            std::printf("%8s %10s %10.3f %10.3f   (system profile functions)\n", "", "", restore, oldSave);
        }
        std::fflush(stdout);
    }
    return 0;
}
