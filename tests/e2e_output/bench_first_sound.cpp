// Benchmark (not a test): from a process start until its first sound on the
// real output. The player starts with FluidR3_GM.sf2 as its SoundFont and a
// General MIDI song on its command line; the reference, the small WASAPI
// program wasapi_wav_player.exe, starts with FluidSynth's rendering of the
// same song as a WAV. Both play to the test sound server's default sink,
// recorded from its monitor (tests/support/output_capture.h): the time is
// from just before CreateProcess to the first recorded sample above
// -54 dBFS. The recording's own delay (parec's 20 ms blocks) is in both
// sides alike.
// Rounds run both programs in a shuffled order, one at a time; each is
// ended once it has sounded. A first start of each, untimed, makes the
// player's database and brings the font and both programs into the cache.
// Prints each side's times and the per-round ratio player / reference as
// min / median / max, with the machine's load before and after.
//
//   QUAVELLE_BUILD_DIR=<build> taskset -c 2,3 wine bench_first_sound.exe [rounds]
//   (default 9 rounds; in the test environment of scripts/wine-env.sh:
//   start_sound, start_display, start_wine; taskset pins both programs,
//   which inherit it, to the same cores)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/host_processes.h"
#include "tests/support/output_capture.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::OutputCapture;

// The default sink of the test sound server (scripts/wine-env.sh), where
// every program plays that names no device.
const char kDefaultSink[] = "quavelle";
constexpr float kSoundLevel = 0.002f;   // -54 dBFS
constexpr DWORD kGiveUpMs = 30000;

const char kMidiIni[] =
    "[Playback]\r\nCheckForUpdates=0\r\n[MIDI]\r\nSoundFont=Z:\\usr\\share\\sounds\\sf2\\FluidR3_GM.sf2\r\n";

// The first frame of the recording from `from` on whose left or right
// sample is above the level; -1 when none.
long long FirstSound(const OutputCapture& capture, size_t from) {
    const std::vector<float> left = capture.Channel(0), right = capture.Channel(1);
    for (size_t i = from; i < left.size() && i < right.size(); ++i)
        if (std::fabs(left[i]) > kSoundLevel || std::fabs(right[i]) > kSoundLevel) return (long long)(i);
    return -1;
}

// Milliseconds from `start` (a call that creates the process) until the
// recording holds sound; negative on a failure. `stop` ends the program.
template <typename StartFn, typename StopFn> double TimeFirstSound(StartFn start, StopFn stop) {
    OutputCapture capture(kDefaultSink, 60);
    if (!capture.Started()) {
        std::printf("the recording did not start: %s\n", capture.Errors().c_str());
        return -1;
    }
    const double t0 = capture.Seconds();
    if (!start()) return -1;
    const ULONGLONG until = GetTickCount64() + kGiveUpMs;
    long long frame = -1;
    const size_t from = size_t(t0 * OutputCapture::kRate);
    while (frame < 0 && GetTickCount64() < until) {
        Sleep(20);
        frame = FirstSound(capture, from);
    }
    stop();
    if (frame < 0) return -1;
    return (double(frame) / OutputCapture::kRate - t0) * 1000.0;
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1) + 0.5)];
}

void PrintFigures(const char* what, const std::vector<double>& values, const char* unit) {
    std::printf("%-28s min %8.2f%s  median %8.2f%s  max %8.2f%s\n", what, Percentile(values, 0.0), unit,
                Percentile(values, 0.5), unit, Percentile(values, 1.0), unit);
}

std::string Load() {
    std::string load = testing_support::ReadHostFile("/proc/loadavg");
    const size_t cut = load.find(' ', load.find(' ', load.find(' ') + 1) + 1);
    return cut == std::string::npos ? load : load.substr(0, cut);
}

class Reference {
public:
    Reference(std::wstring exe, std::wstring wav) : exe_(std::move(exe)), wav_(std::move(wav)) {}
    bool Start() {
        std::wstring line = L"\"" + exe_ + L"\" \"" + wav_ + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        return CreateProcessW(exe_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_);
    }
    void Stop() {
        if (!pi_.hProcess) return;
        TerminateProcess(pi_.hProcess, 0);
        WaitForSingleObject(pi_.hProcess, 5000);
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
        pi_ = {};
    }
private:
    std::wstring exe_, wav_;
    PROCESS_INFORMATION pi_ = {};
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    testing_support::PlayerHarness player;
    const std::wstring fixtures = testing_support::BuildDir() + L"\\tests\\e2e_output\\fixtures\\";
    const std::wstring song = player.File(L"song.mid");
    if (!player.Ready() || !CopyFileW((fixtures + L"song.mid").c_str(), song.c_str(), FALSE) ||
        GetFileAttributesW((fixtures + L"song.wav").c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::printf("set-up failed (the player, song.mid or song.wav is missing)\n");
        return 1;
    }
    Reference reference(testing_support::TestBinDir() + L"\\wasapi_wav_player.exe", fixtures + L"song.wav");
    auto runPlayer = [&] {
        player.WriteIni(kMidiIni);
        return TimeFirstSound([&] { return player.Start({song}); },
                              [&] {
                                  player.WaitForWindow(10000);
                                  player.Close();
                                  player.WaitForExit();
                              });
    };
    auto runReference = [&] {
        return TimeFirstSound([&] { return reference.Start(); }, [&] { reference.Stop(); });
    };
    const std::string loadBefore = Load();
    if (runPlayer() < 0 || runReference() < 0) {
        std::printf("a first start did not sound\n");
        return 1;
    }
    std::mt19937 shuffle(20261218);
    std::vector<double> times[2], ratios;
    for (int round = 0; round < rounds; ++round) {
        double t[2] = {-1, -1};
        const bool playerFirst = shuffle() & 1;
        for (int i = 0; i < 2; ++i) {
            const int which = (i == 0) == playerFirst ? 0 : 1;
            t[which] = which == 0 ? runPlayer() : runReference();
            // Wine's own processes settle after a program ends.
            Sleep(300);
        }
        if (t[0] < 0 || t[1] <= 0) {
            std::printf("round %d: a start did not sound (player %.1f ms, reference %.1f ms)\n", round, t[0], t[1]);
            continue;
        }
        times[0].push_back(t[0]);
        times[1].push_back(t[1]);
        ratios.push_back(t[0] / t[1]);
    }
    if (ratios.empty()) return 1;
    std::printf("start until first sound: the player with FluidR3_GM and a MIDI song, against a minimal WASAPI "
                "program playing its rendering; %zu rounds; load %s before, %s after\n",
                ratios.size(), loadBefore.c_str(), Load().c_str());
    PrintFigures("player", times[0], " ms");
    PrintFigures("reference", times[1], " ms");
    PrintFigures("ratio player / reference", ratios, "");
    std::fflush(stdout);
    return 0;
}
