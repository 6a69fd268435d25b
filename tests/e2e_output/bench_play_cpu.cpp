// Benchmark (not a test): the CPU the player takes on the real output, in
// these cases, each in shuffled rounds, never two programs playing at once:
//   wav      the player plays a WAV; the reference, a small WASAPI program of
//            ours (this one, on a thread of its own), plays the same file
//            through WASAPI shared mode with the same 50 ms buffer, event
//            driven as such a program is usually written;
//   midi     the player plays a General MIDI song with FluidR3_GM.sf2 as
//            its SoundFont, the song's reverb and chorus sends set (so both
//            effects run); the reference plays FluidSynth's rendering of the
//            same song as the wav case plays its file. Besides, the
//            player's resident memory (the host's VmRSS of its process at the
//            end of the run; the goal is at most 80 MB);
//   midi-dry the same song without its sends (no reverb or chorus runs on
//            either side);
//   mp3-fx   the player plays an MP3 at tempo 1.5 (SoundTouch) with all
//            eight effect groups on (convolution over a 2 s response, 3D
//            audio over the fake phonon.dll of tests/fakes); the reference
//            decodes the same MP3 with libmpg123 as it plays it;
//   idle     the player with nothing to play, 6 s after its start: its CPU
//            and its threads' wake-ups a second (voluntary context
//            switches), beside the plain window program of tests/app;
//   paused   the same with the WAV paused a second after its start.
// CPU is each side's process as the host's /proc counts it, thread by
// thread in nanoseconds.
// Prints per case the min / median / max of the per-round ratio player /
// reference (and of each side), in percent of one core; for the two idle
// cases also the player's CPU over the goal of 1.5 times the plain
// window's plus 0.02 % of a core (at most 1 meets it). Pin everything to
// the same cores by starting Wine under taskset (children inherit it):
//   QUAVELLE_BUILD_DIR=<build> taskset -c 2,3 wine bench_play_cpu.exe [seconds] [rounds] [cases]
// (cases: names separated by commas, e.g. idle,paused; all of them by default)
// in the test environment (scripts/wine-env.sh: start_sound, start_display,
// start_wine).
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <mpg123.h>

#include <random>

#include "resources/command_ids.h"
#include "tests/support/host_processes.h"
#include "tests/support/player_harness.h"
#include "tests/support/program_start.h"
#include "tests/support/test_paths.h"
#include "tests/support/wasapi_render.h"
#include "tests/support/wav_fixtures.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBufferMs = 50;            // what the engine asks WASAPI for
constexpr double kSettleSeconds = 6.0;   // the player's start-up work (release checks at 3 and 5 s) is over
constexpr double kToneSeconds = 40.0;    // longer than any run


using testing_support::HostPidOf;
using testing_support::ReadHostFile;

// The process's CPU as the host counts it (/proc/<pid>/stat): Wine's own
// threads outside Windows (its sound server client among them) are not
// Windows threads, so no Windows call sees them. Ticks of 10 ms, exited
// threads included. utime + stime of the stat line, in seconds; the name in
// parentheses too.
double StatCpu(const std::string& stat, std::string* name = nullptr) {
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return -1;
    if (name) *name = stat.substr(open + 1, close - open - 1);
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size()) {
        const size_t space = stat.find(' ', at);
        fields.push_back(stat.substr(at, space == std::string::npos ? std::string::npos : space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    // Fields after the name start at the state (field 3): utime is 14, stime 15.
    if (fields.size() < 13) return -1;
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / 100.0;
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

double HostCpu(const std::string& pid) { return pid.empty() ? 0.0 : StatCpu(ReadHostFile("/proc/" + pid + "/stat")); }

// The process's threads as the host counts them at one moment: per thread,
// its time on a processor in nanoseconds (schedstat, where the process's
// total comes only in ticks of 10 ms) and its voluntary context switches
// (each a thread that went to sleep and was woken again).
struct HostThreads {
    struct Counts {
        double seconds = 0, wakeups = 0;
    };
    std::map<std::string, Counts> byThread;
    double ticks = 0;   // the process's total, exited threads included
};

HostThreads SnapshotHost(const std::string& pid) {
    HostThreads snap;
    if (pid.empty()) return snap;
    snap.ticks = HostCpu(pid);
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(("Z:\\proc\\" + pid + "\\task\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return snap;
    do {
        const std::string tid = entry.cFileName;
        if (tid.empty() || tid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string task = "/proc/" + pid + "/task/" + tid;
        HostThreads::Counts counts;
        counts.seconds = std::max(0.0, testing_support::HostThreadSeconds(pid, tid));
        const std::string status = ReadHostFile(task + "/status");
        const char key[] = "\nvoluntary_ctxt_switches:";
        const size_t at = status.find(key);
        if (at != std::string::npos) counts.wakeups = std::atof(status.c_str() + at + sizeof key - 1);
        snap.byThread[tid] = counts;
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return snap;
}

struct Sample {
    double cpu = -1;       // percent of a core
    double wakeups = -1;   // a second
    double residentMb = -1;
};

// The process's resident memory as the host counts it, in MB.
double ResidentMb(const std::string& pid) {
    const std::string status = ReadHostFile("/proc/" + pid + "/status");
    const size_t at = status.find("\nVmRSS:");
    return at == std::string::npos ? -1 : std::atof(status.c_str() + at + 7) / 1024.0;
}

// From one snapshot to a later one, `seconds` apart: the reference's own
// process, whose threads all outlive its window. Threads born between them
// count from zero; should one of the first have ended, its last moments are
// in no snapshot, and the CPU falls back to the process's ticks.
Sample Between(const HostThreads& before, const HostThreads& after, double seconds) {
    Sample sample;
    double cpu = 0, wakeups = 0;
    bool threadEnded = false;
    for (const auto& [tid, counts] : before.byThread) threadEnded = threadEnded || !after.byThread.count(tid);
    for (const auto& [tid, counts] : after.byThread) {
        const auto was = before.byThread.find(tid);
        cpu += counts.seconds - (was == before.byThread.end() ? 0.0 : was->second.seconds);
        wakeups += counts.wakeups - (was == before.byThread.end() ? 0.0 : was->second.wakeups);
    }
    sample.cpu = (threadEnded ? after.ticks - before.ticks : cpu) / seconds * 100.0;
    sample.wakeups = wakeups / seconds;
    return sample;
}

// Another process over `seconds`, looked at every 100 ms: Wine's thread
// pool lets an idle worker go, and a thread that ends counts up to its
// last look (at most 100 ms of it is missed).
Sample Watch(const std::string& pid, double seconds) {
    struct Span {
        HostThreads::Counts first, last;
    };
    std::map<std::string, Span> seen;
    for (const auto& [tid, counts] : SnapshotHost(pid).byThread) seen[tid] = {counts, counts};
    const ULONGLONG begin = GetTickCount64(), span = ULONGLONG(seconds * 1000);
    for (ULONGLONG now = begin; now - begin < span; now = GetTickCount64()) {
        Sleep(DWORD(std::min<ULONGLONG>(100, span - (now - begin))));
        for (const auto& [tid, counts] : SnapshotHost(pid).byThread) {
            auto it = seen.find(tid);
            if (it == seen.end()) seen[tid] = {HostThreads::Counts{}, counts};
            else it->second.last = counts;
        }
    }
    const double elapsed = double(GetTickCount64() - begin) / 1000.0;
    Sample sample;
    double cpu = 0, wakeups = 0;
    for (const auto& [tid, s] : seen) {
        cpu += s.last.seconds - s.first.seconds;
        wakeups += s.last.wakeups - s.first.wakeups;
    }
    sample.cpu = cpu / elapsed * 100.0;
    sample.wakeups = wakeups / elapsed;
    sample.residentMb = ResidentMb(pid);
    return sample;
}

// A stereo 440 Hz tone at a moderate level.
std::string Tone(double seconds) {
    return testing_support::Pcm16Wav(kRate, 2, uint32_t(seconds * kRate), [](uint32_t i) {
        return int16_t(6000.0 * std::sin(2 * 3.14159265358979 * 440.0 * i / kRate));
    });
}

// Where the reference's frames come from: 16-bit stereo at 44100 Hz.
class Frames16 {
public:
    virtual ~Frames16() = default;
    virtual const int16_t* at(size_t frame) = 0;   // frames are asked for in order
};

class WavFrames : public Frames16 {
public:
    explicit WavFrames(const std::string& wav)
        : pcm_(reinterpret_cast<const int16_t*>(wav.data() + 44)), frames_((wav.size() - 44) / 4) {}
    const int16_t* at(size_t frame) override { return pcm_ + (frame % frames_) * 2; }
private:
    const int16_t* pcm_;
    size_t frames_;
};

// Decodes as it goes, a block at a time, starting over at the end.
class Mp3Frames : public Frames16 {
public:
    explicit Mp3Frames(const std::string& path) {
        mpg123_init();
        handle_ = mpg123_new(nullptr, nullptr);
        if (!handle_) return;
        mpg123_format_none(handle_);
        mpg123_format(handle_, kRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        ok_ = mpg123_open(handle_, path.c_str()) == MPG123_OK;
    }
    ~Mp3Frames() override {
        if (handle_) {
            mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }
    bool ok() const { return ok_; }
    const int16_t* at(size_t frame) override {
        while (frame >= base_ + have_) {
            base_ += have_;
            size_t bytes = 0;
            int rc = mpg123_read(handle_, reinterpret_cast<unsigned char*>(block_), sizeof block_, &bytes);
            if (rc == MPG123_DONE || bytes == 0) {
                mpg123_seek(handle_, 0, SEEK_SET);
                rc = mpg123_read(handle_, reinterpret_cast<unsigned char*>(block_), sizeof block_, &bytes);
            }
            have_ = bytes / 4;
            if (have_ == 0) {
                std::memset(block_, 0, sizeof block_);
                have_ = sizeof block_ / 4;
            }
        }
        return block_ + (frame - base_) * 2;
    }
private:
    mpg123_handle* handle_ = nullptr;
    bool ok_ = false;
    int16_t block_[4608 * 2];
    size_t base_ = 0, have_ = 0;
};

// The reference: plays for `seconds` after a second of warming up; the CPU
// share of this process in that time, -1 on a failure.
double PlayReference(Frames16& source, double seconds) {
    testing_support::WasapiRender output(kBufferMs);
    if (!output.Ready() || !output.Start()) return -1;
    const int channels = output.Channels();
    const double step = double(kRate) / output.Rate();   // file frames per device frame
    double at = 0;
    const std::string self = HostPidOf("bench_play_cpu.exe");
    HostThreads start;
    const ULONGLONG begin = GetTickCount64();
    bool measuring = false;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (!measuring && now - begin >= 1000) {
            measuring = true;
            start = SnapshotHost(self);
        }
        if (measuring && now - begin >= ULONGLONG(1000 + seconds * 1000))
            return Between(start, SnapshotHost(self), seconds).cpu;
        const long long written = output.Fill(size_t(-1), [&](size_t, float* out) {
            const int16_t* frame = source.at(size_t(at));
            for (int c = 0; c < channels; ++c) out[c] = frame[c % 2] / 32768.0f;
            at += step;
        });
        if (written < 0) return -1;
        output.WaitForRoom();
    }
}

// A program of the harness's folder, measured `seconds` once it has
// settled (paused a second after its start when `pause`); closed afterwards.
Sample MeasurePlayer(testing_support::PlayerHarness& player, const std::string& ini,
                     const std::vector<std::wstring>& args, double seconds, bool pause) {
    Sample sample;
    if (!player.WriteIni(ini) || !player.Start(args) || !player.WaitForWindow()) return sample;
    const std::string pid = HostPidOf(Narrow(player.ExePath()));
    if (pause) {
        Sleep(1000);
        if (!player.PostCommand(CMD_PAUSE) || !player.Ping()) pause = false;
        Sleep(DWORD(kSettleSeconds * 1000) - 1000);
        if (!pause) return sample;
    } else {
        Sleep(DWORD(kSettleSeconds * 1000));
    }
    if (!pid.empty()) sample = Watch(pid, seconds);
    player.Close();
    player.WaitForExit();
    return sample;
}

// The plain window program, measured the same way.
Sample MeasurePlain(const std::wstring& exe, double seconds) {
    Sample sample;
    std::wstring line = L"\"" + exe + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!testing_support::StartProgram(exe.c_str(), line.data(), FALSE, 0, nullptr, nullptr, si, pi))
        return sample;
    Sleep(DWORD(kSettleSeconds * 1000));
    const std::string pid = HostPidOf(Narrow(exe));
    if (!pid.empty()) sample = Watch(pid, seconds);
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return sample;
}

double ReferenceSample(Frames16& source, double seconds) {
    double cpu = -1;
    std::thread run([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        cpu = PlayReference(source, seconds);
        CoUninitialize();
    });
    run.join();
    return cpu;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1) + 0.5)];
}

void PrintRow(const char* what, const std::vector<double>& v) {
    if (v.empty()) {
        // A ratio to a reference that used no CPU at all in any round.
        std::printf("  %-34s none\n", what);
        return;
    }
    std::printf("  %-34s min %7.2f  median %7.2f  max %7.2f\n", what, Percentile(v, 0), Percentile(v, 0.5),
                Percentile(v, 1));
}

const char kPlainIni[] = "[Playback]\r\nCheckForUpdates=0\r\n";
const char kMidiIni[] = "[Playback]\r\nCheckForUpdates=0\r\n[MIDI]\r\nSoundFont=Z:\\usr\\share\\sounds\\sf2\\FluidR3_GM.sf2\r\n";

// Tempo 1.5 on SoundTouch and every effect group on, at the default values.
std::string EffectsIni(const std::wstring& response) {
    return std::string(kPlainIni) + "Tempo=50\r\n[Advanced]\r\nTempoAlgorithm=0\r\n[DSPEffects]\r\n"
           "Reverb=1\r\nEcho=1\r\nEQ=1\r\nCompressor=1\r\nStereoWidth=1\r\nCenterCancel=1\r\nConvolution=1\r\n"
           "SpatialAudio=1\r\nConvolutionIR=" + Narrow(response) + "\r\n";
}

// A stereo impulse response of 2 s: decaying noise.
std::string Response() {
    std::mt19937 noise(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    return testing_support::Pcm16Wav(kRate, 2, uint32_t(2 * kRate), [&](uint32_t i) {
        return int16_t(8000.0 * u(noise) * std::exp(-3.0 * i / kRate));
    });
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const double seconds = argc > 1 ? std::max(1.0, _wtof(argv[1])) : 10.0;
    const int rounds = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
    const std::wstring only = argc > 3 ? L"," + std::wstring(argv[3]) + L"," : L"";
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::string wav = Tone(kToneSeconds);

    testing_support::PlayerHarness player;
    const std::wstring fixtures = testing_support::BuildDir() + L"\\tests\\e2e_output\\fixtures\\";
    const std::wstring mp3 = fixtures + L"play.mp3";
    const std::wstring plain = player.File(L"plain_window.exe");
    CreateDirectoryW(player.File(L"lib").c_str(), nullptr);
    if (!player.Ready() || !testing_support::WriteFileBytes(player.File(L"tone.wav"), wav) ||
        !testing_support::WriteFileBytes(player.File(L"response.wav"), Response()) ||
        !CopyFileW(mp3.c_str(), player.File(L"play.mp3").c_str(), FALSE) ||
        !CopyFileW((fixtures + L"song.mid").c_str(), player.File(L"song.mid").c_str(), FALSE) ||
        !CopyFileW((fixtures + L"song-dry.mid").c_str(), player.File(L"song-dry.mid").c_str(), FALSE) ||
        !CopyFileW((testing_support::TestBinDir() + L"\\lib\\phonon.dll").c_str(),
                   player.File(L"lib\\phonon.dll").c_str(), FALSE) ||
        !CopyFileW((testing_support::TestBinDir() + L"\\plain_window.exe").c_str(), plain.c_str(), FALSE)) {
        std::printf("set-up failed (the player, play.mp3, song.mid, song-dry.mid, the fake phonon.dll or plain_window.exe is missing)\n");
        return 1;
    }
    WavFrames wavFrames(wav);
    const std::string songWav = testing_support::ReadFileBytes(fixtures + L"song.wav");
    if (songWav.size() < 44 + 4 * kRate) {
        std::printf("song.wav (FluidSynth's rendering of song.mid) is missing\n");
        return 1;
    }
    WavFrames songFrames(songWav);
    const std::string dryWav = testing_support::ReadFileBytes(fixtures + L"song-dry.wav");
    if (dryWav.size() < 44 + 4 * kRate) {
        std::printf("song-dry.wav (FluidSynth's rendering of song-dry.mid) is missing\n");
        return 1;
    }
    WavFrames dryFrames(dryWav);
    Mp3Frames mp3Frames(Narrow(player.File(L"play.mp3")));
    if (!mp3Frames.ok()) {
        std::printf("libmpg123 could not open play.mp3\n");
        return 1;
    }

    struct Case {
        const char* name;
        std::string ini;
        std::wstring file;
        Frames16* reference;
        bool pause;
        std::vector<double> player, other, ratio, playerWakeups, otherWakeups, overGoal, resident;
    };
    Case cases[] = {
        {"wav", kPlainIni, player.File(L"tone.wav"), &wavFrames, false, {}, {}, {}, {}, {}, {}, {}},
        {"midi", kMidiIni, player.File(L"song.mid"), &songFrames, false, {}, {}, {}, {}, {}, {}, {}},
        {"midi-dry", kMidiIni, player.File(L"song-dry.mid"), &dryFrames, false, {}, {}, {}, {}, {}, {}, {}},
        {"mp3-fx", EffectsIni(player.File(L"response.wav")), player.File(L"play.mp3"), &mp3Frames, false, {}, {}, {},
         {}, {}, {}, {}},
        {"idle", kPlainIni, L"", nullptr, false, {}, {}, {}, {}, {}, {}, {}},
        {"paused", kPlainIni, player.File(L"tone.wav"), nullptr, true, {}, {}, {}, {}, {}, {}, {}},
    };
    std::mt19937 shuffle(20261217);
    std::vector<int> order;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const std::string name = cases[i].name;
        if (only.empty() || only.find(L"," + std::wstring(name.begin(), name.end()) + L",") != std::wstring::npos)
            order.push_back(i);
    }
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (int which : order) {
            Case& c = cases[which];
            Sample p, r;
            auto runPlayer = [&] {
                p = MeasurePlayer(player, c.ini, c.file.empty() ? std::vector<std::wstring>{}
                                                                : std::vector<std::wstring>{c.file}, seconds,
                                  c.pause);
            };
            auto runReference = [&] {
                if (c.reference) r.cpu = ReferenceSample(*c.reference, seconds);
                else r = MeasurePlain(plain, seconds);
            };
            if (shuffle() & 1) { runPlayer(); runReference(); } else { runReference(); runPlayer(); }
            if (p.cpu < 0 || r.cpu < 0) {
                std::printf("round %d %s: a run failed (player %.2f, reference %.2f)\n", round, c.name, p.cpu, r.cpu);
                continue;
            }
            c.player.push_back(p.cpu);
            c.other.push_back(r.cpu);
            c.playerWakeups.push_back(p.wakeups);
            c.otherWakeups.push_back(r.wakeups);
            c.resident.push_back(p.residentMb);
            if (r.cpu > 0) c.ratio.push_back(p.cpu / r.cpu);
            if (!c.reference) c.overGoal.push_back(p.cpu / (1.5 * r.cpu + 0.02));
        }
    }
    std::printf("player against a minimal WASAPI program (idle: against a plain window), %d rounds of %.0f s\n",
                rounds, seconds);
    for (const Case& c : cases) {
        if (c.player.empty()) continue;
        std::printf("%s\n", c.name);
        PrintRow("player cpu %", c.player);
        PrintRow(c.reference ? "reference cpu %" : "plain window cpu %", c.other);
        PrintRow(c.reference ? "ratio player / reference" : "ratio player / plain window", c.ratio);
        if (!c.reference) PrintRow("player / (1.5 plain + 0.02 %)", c.overGoal);
        PrintRow("player wake-ups a second", c.playerWakeups);
        PrintRow("player resident MB", c.resident);
        if (!c.reference) PrintRow("plain window wake-ups a second", c.otherWakeups);
    }
    std::fflush(stdout);
    return 0;
}
