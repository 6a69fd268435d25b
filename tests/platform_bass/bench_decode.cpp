// Benchmark (not a test): how many seconds of audio the engine decodes per
// second of this process's CPU time (all its threads: the FFmpeg formats
// decode ahead on a thread of their own), for each file given (default: the
// minute fixtures), and for WAV files the SoundTouch tempo path beside the
// bare SoundTouch library on the same samples in memory. One line per figure, to
// be set beside the native tools run on the same files:
//   decode <file> rtf=<audio seconds per CPU second>
//   soundtouch library tempo=<t> rtf=...   (the library alone, in memory)
//   soundtouch stage tempo=<t> rtf=...     (BASS_FX_TempoCreate over a memory stream)
// Each figure runs until it has used a second of CPU time at least, so the
// coarse clock does not show, and at least `rounds` times (default 3).
// Run by hand: QUAVELLE_BUILD_DIR=<build> wine bench_bass_decode.exe [file...] [rounds=<n>]
// (tests/platform_bass/bench_decode_native.sh sets it beside libavcodec.)
#include <windows.h>

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "bass.h"
#include "bass_fx.h"
#include "tests/platform_bass/bass_test_util.h"

namespace {

constexpr double kMinCpuSeconds = 1.0;
constexpr DWORD kDecodeFlags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; };
    return seconds(kernel) + seconds(user);
}

int minRounds = 3;

// Runs `round` (which returns the seconds of audio it handled, < 0 on a
// failure) until enough CPU time is spent; audio seconds per CPU second.
double Rate(const std::function<double()>& round) {
    double audio = 0, cpu = 0;
    for (int n = 0; n < minRounds || cpu < kMinCpuSeconds; ++n) {
        const double start = ProcessCpuSeconds();
        const double seconds = round();
        cpu += ProcessCpuSeconds() - start;
        if (seconds < 0) return -1;
        audio += seconds;
    }
    return audio / (cpu > 1e-6 ? cpu : 1e-6);
}

void Report(const std::string& what, double rtf) {
    if (rtf < 0) std::printf("%s rtf=unavailable\n", what.c_str());
    else std::printf("%s rtf=%.1f\n", what.c_str(), rtf);
    std::fflush(stdout);
}

// Reads a decoding channel to its end; the seconds of audio read.
double Drain(DWORD h) {
    std::vector<float> buf(16384);
    QWORD bytes = 0;
    DWORD r;
    while ((r = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT)) != DWORD(-1) && r > 0)
        bytes += r;
    return BASS_ChannelBytes2Seconds(h, bytes);
}

double DecodeFile(const std::wstring& path) {
    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFlags);
    if (!h) return -1;
    const double seconds = Drain(h);
    BASS_StreamFree(h);
    return seconds;
}

std::string ReadAll(const std::wstring& path) {
    std::string bytes;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size{};
    DWORD got = 0;
    if (GetFileSizeEx(f, &size) && size.QuadPart < (int64_t(1) << 31)) {
        bytes.resize(size_t(size.QuadPart));
        if (!ReadFile(f, bytes.data(), DWORD(bytes.size()), &got, nullptr)) got = 0;
        bytes.resize(got);
    }
    CloseHandle(f);
    return bytes;
}

// The whole file as float frames, through the engine's decoder.
bool DecodeToMemory(const std::string& file, std::vector<float>* pcm, BASS_CHANNELINFO* info) {
    HSTREAM h = BASS_StreamCreateFile(TRUE, file.data(), 0, file.size(), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!h) return false;
    BASS_ChannelGetInfo(h, info);
    pcm->resize(size_t(BASS_ChannelGetLength(h, BASS_POS_BYTE) / 4));
    const DWORD got = BASS_ChannelGetData(h, pcm->data(), DWORD(pcm->size() * 4) | BASS_DATA_FLOAT);
    BASS_StreamFree(h);
    if (got == DWORD(-1)) return false;
    pcm->resize(got / 4);
    return true;
}

// The bare library as a program of its own would drive it.
double LibraryRound(const std::vector<float>& pcm, const BASS_CHANNELINFO& info, float tempo) {
    const int ch = int(info.chans);
    const size_t frames = pcm.size() / size_t(ch);
    soundtouch::SoundTouch st;
    st.setSampleRate(info.freq);
    st.setChannels(uint(ch));
    st.setTempoChange((tempo - 1.0f) * 100.0f);
    std::vector<float> out(size_t(8192) * ch);
    constexpr size_t kBlock = 2048;
    for (size_t i = 0; i < frames; i += kBlock) {
        st.putSamples(&pcm[i * ch], uint(std::min(kBlock, frames - i)));
        while (st.receiveSamples(out.data(), 8192) > 0) {
        }
    }
    st.flush();
    while (st.receiveSamples(out.data(), 8192) > 0) {
    }
    return double(frames) / info.freq;
}

double StageRound(const std::string& file, float tempo) {
    HSTREAM src = BASS_StreamCreateFile(TRUE, file.data(), 0, file.size(), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!src) return -1;
    const double seconds = BASS_ChannelBytes2Seconds(src, BASS_ChannelGetLength(src, BASS_POS_BYTE));
    HSTREAM t = BASS_FX_TempoCreate(src, BASS_FX_FREESOURCE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!t) {
        BASS_StreamFree(src);
        return -1;
    }
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, (tempo - 1.0f) * 100.0f);
    Drain(t);
    BASS_StreamFree(t);
    return seconds;
}

bool IsWav(const std::wstring& path) {
    return path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".wav") == 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
        std::printf("BASS_Init failed: %d\n", BASS_ErrorGetCode());
        return 1;
    }
    std::vector<std::wstring> files;
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], L"rounds=", 7) == 0) minRounds = std::max(1, int(std::wcstol(argv[i] + 7, nullptr, 10)));
        else files.push_back(argv[i]);
    }
    if (files.empty())
        for (const wchar_t* name : {L"minute.wav", L"minute.mp3", L"minute.flac", L"minute.ogg", L"minute.opus"})
            files.push_back(bass_test::Fixture(name));
    for (const std::wstring& path : files) {
        Report("decode " + bass_test::FileNameOf(path), Rate([&] { return DecodeFile(path); }));
        if (!IsWav(path)) continue;
        const std::string bytes = ReadAll(path);
        std::vector<float> pcm;
        BASS_CHANNELINFO info{};
        if (!DecodeToMemory(bytes, &pcm, &info)) continue;
        for (float tempo : {1.5f, 0.75f}) {
            char label[64];
            std::snprintf(label, sizeof label, "tempo=%.2f", tempo);
            Report(std::string("soundtouch library ") + label, Rate([&] { return LibraryRound(pcm, info, tempo); }));
            Report(std::string("soundtouch stage ") + label, Rate([&] { return StageRound(bytes, tempo); }));
        }
    }
    BASS_Free();
    return 0;
}
