// Not a test: how fast the tempo stages process WAV files, in seconds of
// audio per CPU second of this thread, at tempo 1.5 and 0.75. Each case runs
// in every round (in a shuffled order) until it has used 0.4 s of CPU; a
// line gives the rounds' min, max and median:
//   file=<name> algorithm=<name> preset=<n> tempo=<t> min=<r> max=<r> rtf=<median>
// sonic is the bare library at the same speed (our build, with its SSE2
// paths), sonic-plain the same on its plain C paths, which are what Debian's
// libsonic runs; 0 SoundTouch, 1 Speedy (with its non-linear speed-up), 2
// our stretch engine (preset 0 and 1); speedy-analysis is the Speedy
// analyser alone on the file's mono mix. Then
// Speedy against bare sonic, in rounds that alternate the two run by run
// until each has used 0.5 s, so both meet the same load:
//   file=<name> speedy/sonic tempo=<t> min=<r> median=<r> max=<r>
// The thread stays on one processor throughout. Its time is the host's
// count in nanoseconds: under Wine GetThreadTimes counts ticks of 10 ms, as
// long as a whole run of bare sonic over a minute of audio (elsewhere it is
// what there is).
// SoundTouch runs with the player's default settings (sequence 82 ms, seek
// window 28 ms, overlap 8 ms, a 32-tap anti-alias filter).
// Usage: bench_tempo file.wav [file.wav ...] [rounds=<n>] [only=<algorithm>,...] [tempo=<t>]
// (only= keeps the cases of those algorithms, tempo= the cases of that
// tempo; tests/audio/bench_tempo_native.sh runs single cases of it against
// Debian's native libraries).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/signalsmith_processor.h"
#include "audio/speedy_processor.h"
#include "deps/speedy/speedy.h"
#include "platform/bass/include/bass.h"
#include "platform/bass/include/bass_fx.h"
#include "settings/settings.h"
#include "sonic.h"
#include "tests/support/host_processes.h"

// Our build of sonic takes its SSE2 paths while this is 1 (scripts/patches).
extern "C" int sonicUseSse2;

// The settings the stages read (the settings layer itself is not linked in).
SpeedySettings Speedy;
SignalsmithSettings Signalsmith;

namespace {

std::string HostPid;  // this process in the host's /proc, empty when there is none

// This thread's time on a processor: the main thread's, the only one that
// runs the cases.
double ThreadCpuSeconds() {
    const double host = testing_support::HostThreadSeconds(HostPid, HostPid);
    if (host >= 0.0) return host;
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

DWORD OpenSource(const std::wstring& path) {
    return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
}

double SourceSeconds(DWORD source) {
    return BASS_ChannelBytes2Seconds(source, BASS_ChannelGetLength(source, BASS_POS_BYTE));
}

// Bare sonic: decode, write, read everything out.
double RunSonic(const std::wstring& path, float tempo, double* audioSeconds) {
    DWORD source = OpenSource(path);
    if (!source) return -1.0;
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(source, &info);
    *audioSeconds = SourceSeconds(source);
    const int ch = int(info.chans);
    std::vector<float> in(size_t(2048) * ch), out(size_t(8192) * ch);
    const double start = ThreadCpuSeconds();
    sonicStream s = sonicCreateStream(int(info.freq), ch);
    sonicSetSpeed(s, tempo);
    for (;;) {
        const DWORD got = BASS_ChannelGetData(source, in.data(), DWORD(in.size() * 4) | BASS_DATA_FLOAT);
        if (got == DWORD(-1) || got == 0) break;
        sonicWriteFloatToStream(s, in.data(), int(got / 4 / DWORD(ch)));
        while (sonicReadFloatFromStream(s, out.data(), 8192) > 0) {
        }
    }
    sonicFlushStream(s);
    while (sonicReadFloatFromStream(s, out.data(), 8192) > 0) {
    }
    sonicDestroyStream(s);
    const double cpu = ThreadCpuSeconds() - start;
    BASS_StreamFree(source);
    return cpu;
}

// A tempo stage pulled through its stream procedure as the engine would.
double RunStage(int algorithm, int preset, const std::wstring& path, float tempo, double* audioSeconds) {
    DWORD source = OpenSource(path);
    if (!source) return -1.0;
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(source, &info);
    *audioSeconds = SourceSeconds(source);
    Signalsmith.Preset = preset;
    Speedy.NonlinearSpeedup = true;
    const double start = ThreadCpuSeconds();
    std::unique_ptr<TempoProcessor> stage;
    if (algorithm == 1) stage = std::make_unique<SpeedyProcessor>();
    else stage = std::make_unique<SignalsmithProcessor>();
    stage->SetTempo((tempo - 1.0f) * 100.0f);
    DWORD output = stage->Attach(source, float(info.freq));
    if (!output) return -1.0;
    auto proc = algorithm == 1 ? SpeedyProcessor::StreamProc : SignalsmithProcessor::StreamProc;
    std::vector<float> block(size_t(4096) * info.chans);
    for (;;) {
        const DWORD r = proc(output, block.data(), DWORD(block.size() * 4), stage.get());
        if (r & BASS_STREAMPROC_END) break;
    }
    stage.reset();
    const double cpu = ThreadCpuSeconds() - start;
    BASS_StreamFree(source);
    return cpu;
}

// The Speedy analyser alone: the file's mono mix in 16 bits, one frame
// every 10 ms with its tension, as the connector feeds it.
double RunAnalysis(const std::wstring& path, float, double* audioSeconds) {
    DWORD source = OpenSource(path);
    if (!source) return -1.0;
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(source, &info);
    *audioSeconds = SourceSeconds(source);
    const int ch = int(info.chans);
    std::vector<float> in(size_t(4096) * ch);
    std::vector<int16_t> mono;
    for (;;) {
        const DWORD got = BASS_ChannelGetData(source, in.data(), DWORD(in.size() * 4) | BASS_DATA_FLOAT);
        if (got == DWORD(-1) || got == 0) break;
        const int frames = int(got / 4 / DWORD(ch));
        for (int i = 0; i < frames; ++i) {
            int sum = 0;
            for (int c = 0; c < ch; ++c) sum += int(std::clamp(in[size_t(i * ch + c)], -1.0f, 1.0f) * 32767.0f);
            mono.push_back(int16_t(sum / ch));
        }
    }
    BASS_StreamFree(source);
    const double start = ThreadCpuSeconds();
    SpeedyAnalyzer* a = SpeedyAnalyzerCreate(int(info.freq));
    if (!a) return -1.0;
    const int frame = SpeedyInputFrameSize(a), hop = SpeedyHopSize(a);
    float tension = 0.0f;
    for (int64_t t = 0; size_t(t) * size_t(hop) + size_t(frame) <= mono.size(); ++t) {
        SpeedyAddFrame(a, mono.data() + size_t(t) * size_t(hop), t);
        if (t >= 12) SpeedyComputeTension(a, t - 12, &tension);
    }
    SpeedyAnalyzerDestroy(a);
    return ThreadCpuSeconds() - start;
}

// SoundTouch through the engine's tempo stage, decoding.
double RunSoundTouch(const std::wstring& path, float tempo, double* audioSeconds) {
    DWORD source = OpenSource(path);
    if (!source) return -1.0;
    *audioSeconds = SourceSeconds(source);
    const double start = ThreadCpuSeconds();
    DWORD stream = BASS_FX_TempoCreate(source, BASS_FX_FREESOURCE | BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    if (!stream) {
        BASS_StreamFree(source);
        return -1.0;
    }
    // The player's own settings (its defaults), not SoundTouch's automatic windows.
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER, 1.0f);
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH, 32.0f);
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO, 0.0f);
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS, 82.0f);
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS, 28.0f);
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS, 8.0f);
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO, (tempo - 1.0f) * 100.0f);
    std::vector<float> block(8192 * 2);
    for (;;) {
        const DWORD got = BASS_ChannelGetData(stream, block.data(), DWORD(block.size() * 4) | BASS_DATA_FLOAT);
        if (got == DWORD(-1) || got == 0) break;
    }
    BASS_StreamFree(stream);
    return ThreadCpuSeconds() - start;
}

// Bare sonic on its plain C paths, as Debian's libsonic runs.
double RunPlainSonic(const std::wstring& path, float tempo, double* audioSeconds) {
    sonicUseSse2 = 0;
    const double cpu = RunSonic(path, tempo, audioSeconds);
    sonicUseSse2 = 1;
    return cpu;
}

using Runner = std::function<double(const std::wstring&, float, double*)>;

struct Case {
    const char* algorithm;
    int preset;
    float tempo;
    Runner run;
    std::vector<double> rtf;  // one per round; negative when the run failed
};

// Runs the case until it has used 0.4 s of CPU; audio seconds per CPU second.
double Measure(Case& c, const std::wstring& path) {
    double cpu = 0.0, audio = 0.0;
    for (int runs = 0; runs < 1000 && cpu < 0.4; ++runs) {
        double seconds = 0.0;
        const double used = c.run(path, c.tempo, &seconds);
        if (used < 0.0) return -1.0;
        cpu += used;
        audio += seconds;
    }
    return audio / (cpu > 1e-6 ? cpu : 1e-6);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

std::string FileName(const std::wstring& path) {
    const size_t at = path.find_last_of(L"\\/");
    const std::wstring name = at == std::wstring::npos ? path : path.substr(at + 1);
    return std::string(name.begin(), name.end());
}

void Bench(const std::wstring& path, int rounds, const std::wstring& only, float onlyTempo) {
    std::vector<Case> cases;
    for (float tempo : {1.5f, 0.75f}) {
        if (onlyTempo > 0 && tempo != onlyTempo) continue;
        cases.push_back({"sonic", 0, tempo, RunSonic, {}});
        cases.push_back({"sonic-plain", 0, tempo, RunPlainSonic, {}});
        cases.push_back({"0", 0, tempo, RunSoundTouch, {}});
        cases.push_back(
            {"1", 0, tempo, [](const std::wstring& p, float t, double* s) { return RunStage(1, 0, p, t, s); }, {}});
        cases.push_back({"speedy-analysis", 0, tempo, RunAnalysis, {}});
        for (int preset : {0, 1})
            cases.push_back({"2", preset, tempo,
                             [preset](const std::wstring& p, float t, double* s) { return RunStage(2, preset, p, t, s); },
                             {}});
    }
    const std::wstring list = L"," + only + L",";
    auto selected = [&](const std::string& algorithm) {
        const std::wstring entry = L"," + std::wstring(algorithm.begin(), algorithm.end()) + L",";
        return only.empty() || list.find(entry) != std::wstring::npos;
    };
    std::erase_if(cases, [&](const Case& c) { return !selected(c.algorithm); });
    std::mt19937 shuffle(20261216);
    std::vector<size_t> order(cases.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (size_t i : order) cases[i].rtf.push_back(Measure(cases[i], path));
    }
    const std::string name = FileName(path);
    for (const Case& c : cases) {
        const bool failed = std::any_of(c.rtf.begin(), c.rtf.end(), [](double r) { return r < 0.0; });
        if (failed)
            std::printf("file=%s algorithm=%s preset=%d tempo=%.2f rtf=unavailable\n", name.c_str(), c.algorithm,
                        c.preset, c.tempo);
        else
            std::printf("file=%s algorithm=%s preset=%d tempo=%.2f min=%.1f max=%.1f rtf=%.1f\n", name.c_str(),
                        c.algorithm, c.preset, c.tempo, *std::min_element(c.rtf.begin(), c.rtf.end()),
                        *std::max_element(c.rtf.begin(), c.rtf.end()), Median(c.rtf));
    }
    std::fflush(stdout);
    if (!selected("sonic") || !selected("1")) return;
    for (float tempo : {1.5f, 0.75f}) {
        if (onlyTempo > 0 && tempo != onlyTempo) continue;
        std::vector<double> ratio;
        for (int round = 0; round < rounds; ++round) {
            double cpu[2] = {0.0, 0.0}, audio[2] = {0.0, 0.0};
            bool failed = false;
            for (int runs = 0; runs < 1000 && (cpu[0] < 0.5 || cpu[1] < 0.5) && !failed; ++runs) {
                double seconds = 0.0;
                const double sonic = RunSonic(path, tempo, &seconds);
                cpu[0] += sonic;
                audio[0] += seconds;
                const double speedy = RunStage(1, 0, path, tempo, &seconds);
                cpu[1] += speedy;
                audio[1] += seconds;
                failed = sonic < 0.0 || speedy < 0.0;
            }
            if (!failed && cpu[0] > 0.0 && cpu[1] > 0.0) ratio.push_back((audio[1] / cpu[1]) / (audio[0] / cpu[0]));
        }
        std::sort(ratio.begin(), ratio.end());
        if (!ratio.empty())
            std::printf("file=%s speedy/sonic tempo=%.2f min=%.2f median=%.2f max=%.2f\n", name.c_str(), tempo,
                        ratio.front(), Median(ratio), ratio.back());
    }
    std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> files;
    int rounds = 9;
    std::wstring only;
    float onlyTempo = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], L"rounds=", 7) == 0) rounds = std::max(1, int(std::wcstol(argv[i] + 7, nullptr, 10)));
        else if (std::wcsncmp(argv[i], L"tempo=", 6) == 0) onlyTempo = std::wcstof(argv[i] + 6, nullptr);
        else if (std::wcsncmp(argv[i], L"only=", 5) == 0) only = argv[i] + 5;
        else files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: bench_tempo file.wav [file.wav ...] [rounds=<n>] [only=<algorithm>,...]\n");
        return 2;
    }
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "the audio engine did not start\n");
        return 1;
    }
    SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR(1) << GetCurrentProcessorNumber());
    HostPid = testing_support::HostPidOf("bench_tempo.exe");
    for (const std::wstring& path : files) Bench(path, rounds, only, onlyTempo);
    BASS_Free();
    return 0;
}
