// Benchmark (not a test): what a seek costs in a long file, near its start,
// in its middle and near its end, for each file given (default: the
// 20-minute Ogg FLAC fixture and an MP4 and a WavPack of the same sound).
// A seek is BASS_ChannelSetPosition and the first 4096 frames read after it,
// on a decoding stream; each position is sought 5 times, in turn with the
// others. One line per position:
//   seek <file> at=<percent> wall_ms=<median> cpu_ms=<process CPU per seek>
// The process's CPU time counts the engine's decoding thread too.
// Run by hand, the default files made first (scripts/build.sh
// bass_standin_seek_bench_fixtures): QUAVELLE_BUILD_DIR=<build> wine bench_bass_seek.exe [file...]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bass.h"
#include "tests/platform_bass/bass_test_util.h"

namespace {

constexpr DWORD kDecodeFlags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
constexpr int kRounds = 5;
constexpr double kPlaces[] = {0.01, 0.5, 0.99};

double WallMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

double ProcessCpuMs() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4; };
    return ms(kernel) + ms(user);
}

void SeekFile(const std::wstring& path) {
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFlags);
    if (!h) {
        std::printf("seek %s unavailable (error %d)\n", bass_test::FileNameOf(path).c_str(), BASS_ErrorGetCode());
        return;
    }
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(h, &info);
    const QWORD frameBytes = QWORD(info.chans) * 4;
    const QWORD frames = BASS_ChannelGetLength(h, BASS_POS_BYTE) / frameBytes;
    std::vector<float> buf(size_t(4096) * info.chans);
    std::vector<double> wall[std::size(kPlaces)], cpu[std::size(kPlaces)];
    for (int round = 0; round < kRounds; ++round) {
        for (size_t p = 0; p < std::size(kPlaces); ++p) {
            const QWORD at = QWORD(double(frames) * kPlaces[p]) * frameBytes;
            const double w0 = WallMs(), c0 = ProcessCpuMs();
            const bool ok = BASS_ChannelSetPosition(h, at, BASS_POS_BYTE) &&
                            BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT) != DWORD(-1);
            wall[p].push_back(ok ? WallMs() - w0 : -1);
            cpu[p].push_back(ProcessCpuMs() - c0);
        }
    }
    for (size_t p = 0; p < std::size(kPlaces); ++p) {
        std::sort(wall[p].begin(), wall[p].end());
        double cpuSum = 0;
        for (double c : cpu[p]) cpuSum += c;
        std::printf("seek %s at=%.0f%% wall_ms=%.1f cpu_ms=%.1f\n", bass_test::FileNameOf(path).c_str(), kPlaces[p] * 100,
                    wall[p][kRounds / 2], cpuSum / kRounds);
        std::fflush(stdout);
    }
    BASS_StreamFree(h);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
        std::printf("BASS_Init failed: %d\n", BASS_ErrorGetCode());
        return 1;
    }
    for (const std::wstring& path : bass_test::FilesOrFixtures(argc, argv, {L"long.oga", L"long.m4a", L"long.wv"}))
        SeekFile(path);
    BASS_Free();
    return 0;
}
