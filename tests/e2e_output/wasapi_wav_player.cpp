// The smallest player of a WAV (16-bit stereo PCM, 44 bytes of header, as
// the benchmarks' fixtures are written): reads the file, opens the default
// output through WASAPI shared mode with a 50 ms buffer, event driven, and
// plays it to its end. The first-sound benchmark starts it beside the
// player, in the same Wine prefix.
//
//   wasapi_wav_player.exe <file.wav>     exit code 0 after the end, 1 on a failure
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/support/wasapi_render.h"

namespace {

constexpr int kFileRate = 44100;
constexpr int kBufferMs = 50;

bool ReadWhole(const wchar_t* path, std::string* bytes) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size = {};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 44 && size.QuadPart < (1LL << 30);
    if (ok) {
        bytes->resize(size_t(size.QuadPart));
        DWORD got = 0;
        ok = ReadFile(file, bytes->data(), DWORD(bytes->size()), &got, nullptr) && got == bytes->size();
    }
    CloseHandle(file);
    return ok;
}

bool Play(const int16_t* pcm, size_t frames) {
    testing_support::WasapiRender output(kBufferMs);
    if (!output.Ready()) return false;
    const int channels = output.Channels();
    const double step = double(kFileRate) / output.Rate();   // file frames per device frame
    double at = 0;
    // The buffer is filled once before the start, as such a program does.
    while (size_t(at) < frames) {
        const long long written = output.Fill(size_t(-1), [&](size_t f, float* out) {
            const size_t frame = std::min(size_t(at + double(f) * step), frames - 1);
            for (int c = 0; c < channels; ++c) out[c] = pcm[frame * 2 + size_t(c % 2)] / 32768.0f;
        });
        if (written < 0 || !output.Start()) return false;
        at += double(written) * step;
        output.WaitForRoom();
    }
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::string wav;
    if (argc < 2 || !ReadWhole(argv[1], &wav)) return 1;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const bool played = Play(reinterpret_cast<const int16_t*>(wav.data() + 44), (wav.size() - 44) / 4);
    CoUninitialize();
    return played ? 0 : 1;
}
