// Not a test: the reference side of bench_decode_native.sh. A file decoded
// the plain way with libavformat and libavcodec, single-threaded, to
// interleaved float frames as the engine gives them, from a copy held in
// memory (so no file reads are counted). Built twice: natively with the
// host's g++ against Debian's libraries, and for Windows against our own
// FFmpeg build, which then runs under Wine. Decodes the whole file again
// until it has used a second of this thread's CPU time (and at least
// `rounds` times), open and close included. Prints seconds of audio per CPU
// second:
//   rtf=<r>
// Usage: decode_reference <file> [rounds=<n>] [decoder=<name>]
// (decoder= picks one of several decoders of the codec, e.g. libvorbis)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

#include "tests/platform_bass/native/ffmpeg_decode_loop.h"

namespace {

constexpr double kMinCpuSeconds = 1.0;

double ThreadCpuSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; };
    return seconds(kernel) + seconds(user);
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
#endif
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: decode_reference <file> [rounds=<n>] [decoder=<name>]\n");
        return 2;
    }
    int rounds = 1;
    const char* decoderName = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (std::strncmp(argv[i], "rounds=", 7) == 0) rounds = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strncmp(argv[i], "decoder=", 8) == 0) decoderName = argv[i] + 8;
    }
    av_log_set_level(AV_LOG_QUIET);
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::printf("rtf=unavailable\n");
        return 1;
    }
    double audio = 0, cpu = 0;
    for (int n = 0; n < rounds || cpu < kMinCpuSeconds; ++n) {
        const double start = ThreadCpuSeconds();
        const double seconds = ffmpeg_decode_loop::Decode(bytes, decoderName, [](const std::vector<float>&) {});
        cpu += ThreadCpuSeconds() - start;
        if (seconds <= 0) {
            std::printf("rtf=unavailable\n");
            return 1;
        }
        audio += seconds;
    }
    std::printf("rtf=%.1f\n", audio / std::max(cpu, 1e-6));
    return 0;
}
