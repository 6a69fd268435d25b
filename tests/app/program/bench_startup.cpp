// Not a test: how long the player takes from its process start until its
// main window is shown and until it answers its first message (a sent
// WM_NULL returns: what a screen reader waits for), beside a plain window
// program of ours (tests/app/program/plain_window.cpp) started the same way in the
// same Wine prefix. Two settings: a first start, and a start that restores a
// saved playlist (100 000 entries unless given, its current entry a short
// WAV) from a settings file written as the player writes it.
// Rounds run both programs in a shuffled order; each start is closed again
// before the next. Prints each side's times and the ratio player / plain per
// round as min / median / max.
//
//   taskset -c 2,3 wine bench_startup.exe [rounds] [entries]
//   (default 12 rounds; times the packaged Quavelle.exe, else app/Quavelle.exe;
//   needs a display; taskset pins both programs, which inherit it, to the
//   same cores)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/player_harness.h"
#include "tests/support/program_start.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Program {
    std::wstring exe;
    const wchar_t* windowClass;
};

struct WindowQuery {
    DWORD processId;
    const wchar_t* windowClass;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM param) {
    auto* query = reinterpret_cast<WindowQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64];
    if (pid != query->processId || !IsWindowVisible(hwnd) || !GetClassNameW(hwnd, cls, 64) ||
        wcscmp(cls, query->windowClass) != 0)
        return TRUE;
    query->found = hwnd;
    return FALSE;
}

struct StartTimes {
    double shown = -1.0;     // ms until the window is visible
    double answered = -1.0;  // ms until a WM_NULL sent to it returned
};

// Milliseconds from CreateProcess until the program's window is shown and
// until it answers; the program is closed again afterwards. Negative when
// it failed.
StartTimes TimeOneStart(const Program& program, const std::wstring& folder) {
    StartTimes times;
    std::wstring commandLine = L"\"" + program.exe + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    const auto start = Clock::now();
    if (!testing_support::StartProgram(program.exe.c_str(), commandLine.data(), FALSE, 0, nullptr, folder.c_str(), si,
                                       pi))
        return times;
    WindowQuery query = {pi.dwProcessId, program.windowClass, nullptr};
    auto since = [&start] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    for (;;) {
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&query));
        const double elapsed = since();
        if (query.found) {
            times.shown = elapsed;
            DWORD_PTR result = 0;
            if (SendMessageTimeoutW(query.found, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result)) times.answered = since();
            break;
        }
        if (elapsed > 60000 || WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
        Sleep(1);
    }
    if (query.found) PostMessageW(query.found, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 5000);
        times = StartTimes{};
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // Wine's own processes settle after a program ends; the next start
    // should not pay for that.
    Sleep(300);
    return times;
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

void PrintFigures(const char* what, const std::vector<double>& values, const char* unit) {
    std::printf("%-28s min %8.2f%s  median %8.2f%s  max %8.2f%s\n", what, Percentile(values, 0.0), unit,
                Percentile(values, 0.5), unit, Percentile(values, 1.0), unit);
}

// The settings of a first start, except that no release service is asked;
// with a playlist, [State] names `entries` copies of a short WAV, the
// first of them current.
std::string Settings(const testing_support::PlayerHarness& player, int entries) {
    std::string ini = "[Playback]\r\nCheckForUpdates=0\r\n";
    if (entries == 0) return ini;
    ini += "RememberState=1\r\n[State]\r\nTrackCount=" + std::to_string(entries) +
           "\r\nCurrentTrack=0\r\nLastPosition=0\r\n[Playlist]\r\n";
    const std::wstring wide = player.File(L"tone.wav");
    const std::string path(wide.begin(), wide.end());
    for (int i = 0; i < entries; ++i) ini += "Track" + std::to_string(i) + "=" + path + "\r\n";
    return ini;
}

// The settings file as the player saves it: UTF-16 after its mark (the
// text is ASCII).
bool WriteIniAsSaved(testing_support::PlayerHarness& player, const std::string& text) {
    if (!player.WriteIni(text)) return false;
    std::string utf16("\xFF\xFE", 2);
    for (char c : testing_support::ReadFileBytes(player.IniPath())) {
        utf16 += c;
        utf16 += '\0';
    }
    return testing_support::WriteFileBytes(player.IniPath(), utf16);
}

void Bench(testing_support::PlayerHarness& player, const std::wstring& plainExe, int rounds, int entries) {
    WriteIniAsSaved(player, Settings(player, entries));
    const Program programs[] = {
        {player.ExePath(), L"QuavelleWindow"},
        {plainExe, L"QuavellePlainWindow"},
    };
    // A first start of each, untimed: the player makes its database and
    // settings file, and both programs' pages are in the cache.
    for (const Program& program : programs) TimeOneStart(program, player.ProgramFolder());

    std::mt19937 shuffle(12345);
    std::vector<double> shown[2], answered[2], shownRatios, answeredRatios;
    for (int round = 0; round < rounds; ++round) {
        // The player saves its playlist when it closes: every round starts
        // from the same settings.
        WriteIniAsSaved(player, Settings(player, entries));
        int order[2] = {0, 1};
        if (shuffle() & 1) std::swap(order[0], order[1]);
        StartTimes t[2];
        for (int which : order) t[which] = TimeOneStart(programs[which], player.ProgramFolder());
        if (t[0].answered < 0 || t[1].answered <= 0 || t[1].shown <= 0) {
            std::printf("round %d: a start failed (player %.1f ms, plain %.1f ms)\n", round, t[0].answered,
                        t[1].answered);
            continue;
        }
        for (int i : {0, 1}) {
            shown[i].push_back(t[i].shown);
            answered[i].push_back(t[i].answered);
        }
        shownRatios.push_back(t[0].shown / t[1].shown);
        answeredRatios.push_back(t[0].answered / t[1].answered);
    }
    if (answeredRatios.empty()) return;
    if (entries) std::printf("%zu rounds, restoring a saved playlist of %d entries\n", answeredRatios.size(), entries);
    else std::printf("%zu rounds, a start without a playlist\n", answeredRatios.size());
    PrintFigures("player shown", shown[0], " ms");
    PrintFigures("plain shown", shown[1], " ms");
    PrintFigures("player answers", answered[0], " ms");
    PrintFigures("plain answers", answered[1], " ms");
    PrintFigures("ratio until shown", shownRatios, "");
    PrintFigures("ratio until it answers", answeredRatios, "");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const int entries = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
    testing_support::PlayerHarness player;
    if (!player.Ready()) {
        std::printf("the player could not be copied\n");
        return 1;
    }
    // The program users get: the package's, without debug information, when
    // it is built (the harness copied the test build's).
    const std::wstring shipped = testing_support::BuildDir() + L"\\package\\Quavelle\\Quavelle.exe";
    const bool timesShipped = GetFileAttributesW(shipped.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (timesShipped && !CopyFileW(shipped.c_str(), player.ExePath().c_str(), FALSE)) {
        std::printf("the packaged player could not be copied\n");
        return 1;
    }
    const std::wstring plainExe = player.File(L"plain_window.exe");
    if (!CopyFileW((testing_support::TestBinDir() + L"\\plain_window.exe").c_str(), plainExe.c_str(), FALSE)) {
        std::printf("plain_window.exe not found next to the benchmark\n");
        return 1;
    }
    if (!testing_support::WriteFileBytes(player.File(L"tone.wav"),
                                         testing_support::MonoSineWav(2.0, 44100, 3000.0, 0.0627))) {
        std::printf("the WAV could not be written\n");
        return 1;
    }
    std::printf("start-up of the player (%s) against a plain window program, same prefix, shuffled rounds\n",
                timesShipped ? "the packaged program" : "the test build: no package found");
    Bench(player, plainExe, rounds, 0);
    Bench(player, plainExe, rounds, entries);
    return 0;
}
