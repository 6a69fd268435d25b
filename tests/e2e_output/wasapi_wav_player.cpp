// The smallest player of a WAV (16-bit stereo PCM, 44 bytes of header, as
// the benchmarks' fixtures are written): reads the file, opens the default
// output through WASAPI shared mode with a 50 ms buffer, event driven, and
// plays it to its end. The first-sound benchmark starts it beside the
// player, in the same Wine prefix.
//
//   wasapi_wav_player.exe <file.wav>     exit code 0 after the end, 1 on a failure
#include <windows.h>
#include <initguid.h>
#include <mmdeviceapi.h>
#include <audioclient.h>

#include <cstdint>
#include <string>

namespace {

const CLSID kClsidEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID kIidEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const IID kIidAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
const IID kIidRenderClient = {0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};

constexpr int kFileRate = 44100;
constexpr REFERENCE_TIME kBuffer = 50 * 10000;   // 50 ms in 100 ns units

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

template <typename T> void Release(T* p) {
    if (p) p->Release();
}

bool Play(const int16_t* pcm, size_t frames) {
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    IAudioRenderClient* render = nullptr;
    WAVEFORMATEX* mix = nullptr;
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    UINT32 bufferFrames = 0;
    bool ok = SUCCEEDED(CoCreateInstance(kClsidEnumerator, nullptr, CLSCTX_ALL, kIidEnumerator,
                                         reinterpret_cast<void**>(&enumerator))) &&
              SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)) &&
              SUCCEEDED(device->Activate(kIidAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client))) &&
              SUCCEEDED(client->GetMixFormat(&mix)) && mix->wBitsPerSample == 32 &&
              SUCCEEDED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kBuffer, 0,
                                           mix, nullptr)) &&
              SUCCEEDED(client->SetEventHandle(wake)) && SUCCEEDED(client->GetBufferSize(&bufferFrames)) &&
              SUCCEEDED(client->GetService(kIidRenderClient, reinterpret_cast<void**>(&render)));
    // The buffer is filled once before the start, as such a program does.
    bool started = false;
    const int channels = ok ? mix->nChannels : 0;
    const double step = ok ? double(kFileRate) / mix->nSamplesPerSec : 0;   // file frames per device frame
    double at = 0;
    while (ok && size_t(at) < frames) {
        UINT32 padding = 0;
        if (FAILED(client->GetCurrentPadding(&padding))) break;
        const UINT32 room = bufferFrames - padding;
        BYTE* data = nullptr;
        if (room > 0 && SUCCEEDED(render->GetBuffer(room, &data))) {
            float* out = reinterpret_cast<float*>(data);
            for (UINT32 f = 0; f < room; ++f, at += step) {
                const size_t frame = size_t(at) < frames ? size_t(at) : frames - 1;
                for (int c = 0; c < channels; ++c)
                    out[f * UINT32(channels) + UINT32(c)] = pcm[frame * 2 + size_t(c % 2)] / 32768.0f;
            }
            render->ReleaseBuffer(room, 0);
        }
        if (!started) {
            if (FAILED(client->Start())) break;
            started = true;
        }
        WaitForSingleObject(wake, 200);
    }
    if (started) client->Stop();
    if (mix) CoTaskMemFree(mix);
    Release(render);
    Release(client);
    Release(device);
    Release(enumerator);
    CloseHandle(wake);
    return ok && started;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::string wav;
    if (argc < 2 || !ReadWhole(argv[1], &wav)) return 1;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const bool played =
        Play(reinterpret_cast<const int16_t*>(wav.data() + 44), (wav.size() - 44) / 4);
    CoUninitialize();
    return played ? 0 : 1;
}
