// Not a test: how long the player takes from its process start until its
// main window exists and is shown, beside a plain window program of ours
// (tests/app/plain_window.cpp) started the same way in the same Wine prefix.
// Rounds run both programs in a shuffled order; each start is closed again
// before the next. Prints each side's times and the ratio player / plain per
// round as min / median / max.
//
//   bench_startup.exe [rounds]      (default 12; needs app/Quavelle.exe and a display)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"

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

// Milliseconds from CreateProcess until the program's window is shown; the
// program is closed again afterwards. Negative when it failed.
double TimeOneStart(const Program& program, const std::wstring& folder) {
    std::wstring commandLine = L"\"" + program.exe + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    const auto start = Clock::now();
    if (!CreateProcessW(program.exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &si, &pi))
        return -1.0;
    WindowQuery query = {pi.dwProcessId, program.windowClass, nullptr};
    double ms = -1.0;
    for (;;) {
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&query));
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (query.found) {
            ms = elapsed;
            break;
        }
        if (elapsed > 60000 || WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
        Sleep(1);
    }
    if (query.found) PostMessageW(query.found, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 5000);
        ms = -1.0;
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // Wine's own processes settle after a program ends; the next start
    // should not pay for that.
    Sleep(300);
    return ms;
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

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    testing_support::PlayerHarness player;
    if (!player.Ready()) {
        std::printf("the player could not be copied\n");
        return 1;
    }
    const std::wstring plainExe = player.File(L"plain_window.exe");
    if (!CopyFileW((testing_support::TestBinDir() + L"\\plain_window.exe").c_str(), plainExe.c_str(), FALSE)) {
        std::printf("plain_window.exe not found next to the benchmark\n");
        return 1;
    }
    // The settings of a first start, except that no release service is asked.
    player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\n");
    const Program programs[] = {
        {player.ExePath(), L"QuavelleWindow"},
        {plainExe, L"QuavellePlainWindow"},
    };
    // A first start of each, untimed: the player makes its database and
    // settings file, and both programs' pages are in the cache.
    for (const Program& program : programs) TimeOneStart(program, player.ProgramFolder());

    std::mt19937 shuffle(12345);
    std::vector<double> times[2], ratios;
    for (int round = 0; round < rounds; ++round) {
        int order[2] = {0, 1};
        if (shuffle() & 1) std::swap(order[0], order[1]);
        double ms[2] = {};
        for (int which : order) ms[which] = TimeOneStart(programs[which], player.ProgramFolder());
        if (ms[0] < 0 || ms[1] <= 0) {
            std::printf("round %d: a start failed (player %.1f ms, plain %.1f ms)\n", round, ms[0], ms[1]);
            continue;
        }
        times[0].push_back(ms[0]);
        times[1].push_back(ms[1]);
        ratios.push_back(ms[0] / ms[1]);
    }
    if (ratios.empty()) return 1;
    std::printf("%zu rounds, start until the window is shown\n", ratios.size());
    PrintFigures("player", times[0], " ms");
    PrintFigures("plain window", times[1], " ms");
    PrintFigures("ratio player / plain", ratios, "");
    return 0;
}
