// Benchmark (not a test): the CPU the player takes while a WAV file plays on
// the real output, beside a small program of ours (this one, on a thread of
// its own) that plays the same file at the same time through WASAPI shared
// mode with the same 50 ms buffer, event driven as such a program is usually
// written. Both play to the default device of the test command's sound
// server, no effects, and are measured over the same seconds. Prints, in
// percent of one core:
//   reference cpu=<p>
//   player cpu=<p> ratio=<player / reference>
//   wineserver cpu=<p> (both)
//   player thread <host id> (<name>) cpu=<p>     (the busiest threads of the player)
// Run by hand in the test environment (scripts/wine-env.sh: start_sound,
// start_display, start_wine): QUAVELLE_BUILD_DIR=<build> wine bench_play_cpu.exe [seconds]
#include <windows.h>
#include <initguid.h>
#include <mmdeviceapi.h>
#include <audioclient.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBufferMs = 50;            // what the engine asks WASAPI for
constexpr double kSettleSeconds = 6.0;   // the player's start-up work (release checks at 3 and 5 s) is over

const CLSID kClsidEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID kIidEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const IID kIidAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
const IID kIidRenderClient = {0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};

// The process's CPU as the host counts it (/proc/<pid>/stat, through the
// Z: drive): Wine's own threads outside Windows (its sound server client
// among them) are not Windows threads, so no Windows call sees them. Ticks
// of 10 ms, exited threads included.
std::string ReadHostFile(const std::string& path) {
    std::string out;
    HANDLE f = CreateFileA(("Z:" + path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(f);
    return out;
}

// utime + stime of a /proc stat line, in seconds; the name in parentheses too.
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

// The host's process id of the Wine process whose command line's first word
// holds `part` (empty when none). The host's /proc/self is no help: Wine
// does not resolve it in the process that asks.
std::string HostPidOf(const std::string& part) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA("Z:\\proc\\*", &entry);
    std::string found;
    if (find == INVALID_HANDLE_VALUE) return found;
    do {
        const std::string pid = entry.cFileName;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string program = ReadHostFile("/proc/" + pid + "/cmdline");
        program.resize(strnlen(program.c_str(), program.size()));
        std::replace(program.begin(), program.end(), '/', '\\');
        if (program.find(part) != std::string::npos) found = pid;
    } while (found.empty() && FindNextFileA(find, &entry));
    FindClose(find);
    return found;
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// The host's process id of this prefix's wineserver (empty when not found):
// it works for every process of the prefix, so its share is counted too.
std::string HostWineServer() {
    char prefix[1024];
    const DWORD n = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
    if (n == 0 || n >= sizeof prefix) return {};
    const std::string wanted = std::string("WINEPREFIX=") + prefix;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA("Z:\\proc\\*", &entry);
    std::string found;
    if (find == INVALID_HANDLE_VALUE) return found;
    do {
        const std::string pid = entry.cFileName;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string program = ReadHostFile("/proc/" + pid + "/cmdline");
        program.resize(strnlen(program.c_str(), program.size()));
        if (program.find("wineserver", program.find_last_of('/') + 1) == std::string::npos) continue;
        std::string environment = ReadHostFile("/proc/" + pid + "/environ");
        std::replace(environment.begin(), environment.end(), '\0', '\n');
        if (("\n" + environment + "\n").find("\n" + wanted + "\n") != std::string::npos) found = pid;
    } while (found.empty() && FindNextFileA(find, &entry));
    FindClose(find);
    return found;
}

// CPU seconds of each host thread of a process, with its name.
std::map<std::string, std::pair<std::string, double>> HostThreads(const std::string& pid) {
    std::map<std::string, std::pair<std::string, double>> out;
    if (pid.empty()) return out;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(("Z:\\proc\\" + pid + "\\task\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
        const std::string tid = entry.cFileName;
        if (tid.empty() || tid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string name;
        const double cpu = StatCpu(ReadHostFile("/proc/" + pid + "/task/" + tid + "/stat"), &name);
        if (cpu >= 0) out[tid] = {name, cpu};
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return out;
}

double HostCpu(const std::string& pid) { return pid.empty() ? 0.0 : StatCpu(ReadHostFile("/proc/" + pid + "/stat")); }

using ThreadTimes = std::map<std::string, std::pair<std::string, double>>;

// The busiest threads between two looks, in percent of a core.
void PrintBusiest(const char* who, const ThreadTimes& before, const ThreadTimes& after, double seconds) {
    std::vector<std::pair<double, std::string>> busiest;
    for (const auto& [tid, named] : after) {
        auto it = before.find(tid);
        const double spent = named.second - (it == before.end() ? 0.0 : it->second.second);
        busiest.emplace_back(spent / seconds * 100.0, tid + " (" + named.first + ")");
    }
    std::sort(busiest.rbegin(), busiest.rend());
    for (size_t i = 0; i < busiest.size() && i < 8 && busiest[i].first > 0; ++i)
        std::printf("%s thread %s cpu=%.2f\n", who, busiest[i].second.c_str(), busiest[i].first);
}

// A stereo 440/660 Hz tone at a moderate level.
std::string Tone(double seconds) {
    return testing_support::Pcm16Wav(kRate, 2, uint32_t(seconds * kRate), [](uint32_t i) {
        return int16_t(6000.0 * std::sin(2 * 3.14159265358979 * 440.0 * i / kRate));
    });
}

template <typename T> void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The reference: plays `wav` (16-bit PCM) for `seconds` after a second of
// warming up; the CPU share of this process in that time, -1 on a failure.
double PlayReference(const std::string& wav, double seconds, double* serverShare,
                     std::pair<ThreadTimes, ThreadTimes>* threads) {
    // The samples of the data chunk (the fixture writer's layout: 44-byte header).
    const int16_t* pcm = reinterpret_cast<const int16_t*>(wav.data() + 44);
    const size_t frames = (wav.size() - 44) / 4;
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    IAudioRenderClient* render = nullptr;
    WAVEFORMATEX* mix = nullptr;
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    double result = -1;
    UINT32 bufferFrames = 0;
    if (SUCCEEDED(CoCreateInstance(kClsidEnumerator, nullptr, CLSCTX_ALL, kIidEnumerator,
                                   reinterpret_cast<void**>(&enumerator))) &&
        SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)) &&
        SUCCEEDED(device->Activate(kIidAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client))) &&
        SUCCEEDED(client->GetMixFormat(&mix)) && mix->wBitsPerSample == 32 &&
        SUCCEEDED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                     REFERENCE_TIME(kBufferMs) * 10000, 0, mix, nullptr)) &&
        SUCCEEDED(client->SetEventHandle(wake)) && SUCCEEDED(client->GetBufferSize(&bufferFrames)) &&
        SUCCEEDED(client->GetService(kIidRenderClient, reinterpret_cast<void**>(&render))) &&
        SUCCEEDED(client->Start())) {
        const int channels = mix->nChannels;
        const double step = double(kRate) / mix->nSamplesPerSec;   // file frames per device frame
        double at = 0;
        const std::string self = HostPidOf("bench_play_cpu.exe"), server = HostWineServer();
        double startCpu = 0, startServer = 0;
        ThreadTimes startThreads;
        const ULONGLONG begin = GetTickCount64();
        bool measuring = false;
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (!measuring && now - begin >= 1000) {
                measuring = true;
                startCpu = HostCpu(self);
                startServer = HostCpu(server);
                startThreads = HostThreads(self);
            }
            if (measuring && now - begin >= ULONGLONG(1000 + seconds * 1000)) {
                result = (HostCpu(self) - startCpu) / seconds * 100.0;
                *serverShare = (HostCpu(server) - startServer) / seconds * 100.0;
                *threads = {startThreads, HostThreads(self)};
                break;
            }
            UINT32 padding = 0;
            if (FAILED(client->GetCurrentPadding(&padding))) break;
            const UINT32 room = bufferFrames - padding;
            BYTE* data = nullptr;
            if (room > 0 && SUCCEEDED(render->GetBuffer(room, &data))) {
                float* out = reinterpret_cast<float*>(data);
                for (UINT32 f = 0; f < room; ++f, at += step) {
                    const size_t i = size_t(at) % frames;
                    for (int c = 0; c < channels; ++c) out[f * UINT32(channels) + UINT32(c)] = pcm[i * 2 + size_t(c % 2)] / 32768.0f;
                }
                render->ReleaseBuffer(room, 0);
            }
            WaitForSingleObject(wake, 200);
        }
        client->Stop();
    }
    if (mix) CoTaskMemFree(mix);
    Release(render);
    Release(client);
    Release(device);
    Release(enumerator);
    CloseHandle(wake);
    return result;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const double seconds = argc > 1 ? std::max(1.0, _wtof(argv[1])) : 10.0;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::string wav = Tone(seconds + kSettleSeconds + 10.0);

    testing_support::PlayerHarness player;
    if (!player.Ready() || !player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\n") ||
        !testing_support::WriteFileBytes(player.File(L"tone.wav"), wav) || !player.Start({player.File(L"tone.wav")}) ||
        !player.WaitForWindow()) {
        std::printf("player cpu=unavailable (it did not start)\n");
        return 1;
    }
    const std::string pid = HostPidOf(Narrow(player.ProgramFolder()));
    if (pid.empty()) {
        std::printf("player cpu=unavailable (its host process was not found)\n");
        return 1;
    }
    Sleep(DWORD(kSettleSeconds * 1000));

    // Both play at once and are measured over the same seconds: the
    // machine's load then weighs on both alike.
    std::pair<ThreadTimes, ThreadTimes> referenceThreads;
    double serverShare = 0, reference = -1;
    std::thread referenceRun([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        reference = PlayReference(wav, seconds, &serverShare, &referenceThreads);
        CoUninitialize();
    });
    Sleep(1000);   // the reference's own warming up
    const double before = HostCpu(pid);
    const auto threadsBefore = HostThreads(pid);
    Sleep(DWORD(seconds * 1000));
    const double cpu = (HostCpu(pid) - before) / seconds * 100.0;
    const auto threadsAfter = HostThreads(pid);
    referenceRun.join();
    if (reference < 0) {
        std::printf("reference cpu=unavailable (no sound device?)\n");
        return 1;
    }
    std::printf("reference cpu=%.2f\n", reference);
    std::printf("player cpu=%.2f ratio=%.2f\n", cpu, reference > 0 ? cpu / reference : 0.0);
    std::printf("wineserver cpu=%.2f (both)\n", serverShare);
    PrintBusiest("reference", referenceThreads.first, referenceThreads.second, seconds);
    PrintBusiest("player", threadsBefore, threadsAfter, seconds);
    std::fflush(stdout);
    player.Close();
    player.WaitForExit();
    return 0;
}
