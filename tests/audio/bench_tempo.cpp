// Not a test: how fast the tempo stages process a WAV file, in seconds of
// audio per CPU second of this thread, at tempo 1.5 and 0.75. One line per
// case, so the figures can be set beside other tools run on the same file:
//   algorithm=<0|1|2|sonic> preset=<n> tempo=<t> rtf=<audio seconds per CPU second>
// sonic is the bare library at the same speed; 0 SoundTouch, 1 Speedy (with
// its non-linear speed-up), 2 our stretch engine (preset 0 and 1).
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/signalsmith_processor.h"
#include "audio/speedy_processor.h"
#include "platform/bass/include/bass.h"
#include "platform/bass/include/bass_fx.h"
#include "settings/settings.h"
#include "sonic.h"

// The settings the stages read (the settings layer itself is not linked in).
SpeedySettings Speedy;
SignalsmithSettings Signalsmith;

namespace {

double ThreadCpuSeconds() {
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
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_TEMPO, (tempo - 1.0f) * 100.0f);
    std::vector<float> block(8192 * 2);
    for (;;) {
        const DWORD got = BASS_ChannelGetData(stream, block.data(), DWORD(block.size() * 4) | BASS_DATA_FLOAT);
        if (got == DWORD(-1) || got == 0) break;
    }
    BASS_StreamFree(stream);
    return ThreadCpuSeconds() - start;
}

void Report(const char* algorithm, int preset, float tempo, double audioSeconds, double cpu) {
    if (cpu < 0.0) {
        std::printf("algorithm=%s preset=%d tempo=%.2f rtf=unavailable\n", algorithm, preset, tempo);
    } else {
        std::printf("algorithm=%s preset=%d tempo=%.2f rtf=%.1f\n", algorithm, preset, tempo,
                    audioSeconds / (cpu > 1e-6 ? cpu : 1e-6));
    }
    std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_tempo file.wav\n");
        return 2;
    }
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "the audio engine did not start\n");
        return 1;
    }
    const std::wstring path = argv[1];
    for (float tempo : {1.5f, 0.75f}) {
        double seconds = 0.0, cpu;
        cpu = RunSonic(path, tempo, &seconds);
        Report("sonic", 0, tempo, seconds, cpu);
        cpu = RunSoundTouch(path, tempo, &seconds);
        Report("0", 0, tempo, seconds, cpu);
        cpu = RunStage(1, 0, path, tempo, &seconds);
        Report("1", 0, tempo, seconds, cpu);
        for (int preset : {0, 1}) {
            cpu = RunStage(2, preset, path, tempo, &seconds);
            Report("2", preset, tempo, seconds, cpu);
        }
    }
    BASS_Free();
    return 0;
}
