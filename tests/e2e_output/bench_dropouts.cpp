// Benchmark (not a test): dropouts on the real output. The player plays a
// long tone to the test sound server's first sink; a minimal WASAPI program
// of ours (this one, event driven, a 500 ms buffer) plays the same tone to
// the same sink; both are recorded from the sink's monitor, never at the
// same time, and every run of digital silence of 5 ms or more inside the
// tone counts as a dropout. Each round runs both sides in a shuffled order,
// on a quiet machine and with six busy threads of this program. Prints the
// dropouts a minute of each side, min / median / max over the rounds.
// Run by hand in the test environment (scripts/wine-env.sh: start_sound,
// start_display, start_wine), pinned as the other benchmarks:
//   QUAVELLE_BUILD_DIR=<build> taskset -c 2-7 wine bench_dropouts.exe [seconds=30] [rounds=3]
#include <windows.h>
#include <initguid.h>
#include <mmdeviceapi.h>
#include <propsys.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/audio_analysis.h"
#include "tests/support/output_capture.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wasapi_render.h"
#include "tests/support/wav_fixtures.h"

namespace {

constexpr int kRate = testing_support::OutputCapture::kRate;
constexpr double kAmplitude = 0.3;
constexpr int kBusyThreads = 6;

const PROPERTYKEY kFriendlyName = {{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

double ToneSample(size_t i) { return kAmplitude * std::sin(2.0 * 3.14159265358979 * 440.0 * double(i) / kRate); }

// The render endpoint with this friendly name (null when none).
IMMDevice* EndpointNamed(IMMDeviceEnumerator* enumerator, const std::wstring& name) {
    IMMDeviceCollection* list = nullptr;
    IMMDevice* found = nullptr;
    UINT count = 0;
    if (FAILED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &list)) || FAILED(list->GetCount(&count)))
        return nullptr;
    for (UINT i = 0; i < count && !found; ++i) {
        IMMDevice* d = nullptr;
        IPropertyStore* props = nullptr;
        if (FAILED(list->Item(i, &d))) continue;
        if (SUCCEEDED(d->OpenPropertyStore(STGM_READ, &props))) {
            PROPVARIANT v;
            PropVariantInit(&v);
            if (SUCCEEDED(props->GetValue(kFriendlyName, &v)) && v.vt == VT_LPWSTR && name == v.pwszVal) found = d;
            PropVariantClear(&v);
            props->Release();
        }
        if (found != d) d->Release();
    }
    list->Release();
    return found;
}

// The minimal program: the tone for `seconds` through WASAPI shared mode.
bool PlayReference(double seconds) {
    IMMDeviceEnumerator* enumerator = testing_support::CreateDeviceEnumerator();
    if (!enumerator) return false;
    const std::string narrow = testing_support::kTestDeviceA;
    IMMDevice* device = EndpointNamed(enumerator, std::wstring(narrow.begin(), narrow.end()));
    enumerator->Release();
    if (!device) return false;
    testing_support::WasapiRender output(500, device);
    if (!output.Ready() || !output.Start()) return false;
    const int channels = output.Channels();
    const double step = double(kRate) / output.Rate();
    const size_t total = size_t(seconds * output.Rate());
    size_t written = 0;
    while (written < total) {
        const long long room = output.Fill(total - written, [&](size_t f, float* out) {
            const float v = float(ToneSample(size_t(double(written + f) * step)));
            for (int c = 0; c < channels; ++c) out[c] = v;
        });
        if (room < 0) break;
        written += size_t(room);
        output.WaitForRoom();
    }
    Sleep(700);   // what is buffered plays out
    return written >= total;
}

// Runs of exact zeros of 5 ms or more inside the tone.
int Dropouts(const std::vector<float>& samples) {
    const testing_support::Span tone = testing_support::SoundSpan(samples, kRate, 0.02);
    const size_t shortest = size_t(0.005 * kRate);
    int count = 0;
    size_t run = 0;
    for (size_t i = tone.begin; i < tone.end; ++i) {
        if (samples[i] == 0.0f) {
            if (++run == shortest) ++count;
        } else {
            run = 0;
        }
    }
    return count;
}

// One side's dropouts a minute, -1 on a failure.
double RunSide(bool player, double seconds, testing_support::PlayerHarness& harness) {
    testing_support::OutputCapture capture(testing_support::TestSinkA(), int(seconds) + 30);
    if (!capture.Started()) return -1;
    if (player) {
        const std::string ini = std::string("[Playback]\r\nCheckForUpdates=0\r\nDeviceName=") +
                                testing_support::kTestDeviceA + "\r\n";
        if (!harness.WriteIni(ini) || !harness.Start({harness.File(L"tone.wav")}) || !harness.WaitForWindow()) return -1;
        capture.WaitForSound(0.02, 15000);
        capture.WaitFor(seconds + 0.5, DWORD(seconds * 1000) + 20000);
        harness.Close();
        harness.WaitForExit();
    } else {
        std::thread run([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            if (!PlayReference(seconds)) seconds = -1;
            CoUninitialize();
        });
        run.join();
        if (seconds < 0) return -1;
    }
    capture.Stop();
    return Dropouts(capture.Channel(0)) * 60.0 / seconds;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1) + 0.5)];
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const double seconds = argc > 1 ? std::max(5.0, _wtof(argv[1])) : 30.0;
    const int rounds = argc > 2 ? std::max(1, _wtoi(argv[2])) : 3;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    testing_support::PlayerHarness harness;
    const std::string wav = testing_support::Pcm16Wav(kRate, 1, uint32_t(seconds * kRate), [](uint32_t i) {
        return int16_t(ToneSample(i) * 32767.0);
    });
    if (testing_support::TestSinkA().empty() || !harness.Ready() ||
        !testing_support::WriteFileBytes(harness.File(L"tone.wav"), wav)) {
        std::printf("set-up failed (no test sound server, or the player is missing)\n");
        return 1;
    }
    std::mt19937 shuffle(5);
    std::vector<double> figures[2][2];   // [busy][player]
    for (int round = 0; round < rounds; ++round) {
        for (int busy : {0, 1}) {
            std::atomic<bool> stop{false};
            std::vector<std::thread> load;
            for (int i = 0; busy && i < kBusyThreads; ++i)
                load.emplace_back([&stop] {
                    volatile double x = 1.0;
                    while (!stop.load(std::memory_order_relaxed)) x = x * 1.0000001 + 1e-9;
                });
            const bool playerFirst = shuffle() & 1;
            for (bool player : {playerFirst, !playerFirst}) {
                const double perMinute = RunSide(player, seconds, harness);
                if (perMinute >= 0) figures[busy][player].push_back(perMinute);
                std::printf("round %d %s %s: %.1f dropouts a minute\n", round, busy ? "busy" : "quiet",
                            player ? "player" : "minimal program", perMinute);
                std::fflush(stdout);
            }
            stop = true;
            for (std::thread& t : load) t.join();
        }
    }
    std::printf("dropouts a minute (runs of digital silence of 5 ms or more in a %.0f s tone), %d rounds\n", seconds,
                rounds);
    for (int busy : {0, 1})
        for (int player : {1, 0}) {
            const auto& v = figures[busy][player];
            std::printf("  %-6s %-16s min %6.1f  median %6.1f  max %6.1f\n", busy ? "busy" : "quiet",
                        player ? "player" : "minimal program", Percentile(v, 0), Percentile(v, 0.5), Percentile(v, 1));
        }
    return 0;
}
