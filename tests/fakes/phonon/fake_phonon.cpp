// Imitates Steam Audio's phonon.dll for the player's 3D audio: the seven
// functions the renderer binds, with a plain equal-power panner in place of
// the HRTF (left gain sqrt((1 - x) / 2), right gain sqrt((1 + x) / 2) for the
// direction's x), so a test can predict every sample.
//
// Fault modes, from QUAVELLE_FAKE_PHONON when the library loads, from
// FakePhononConfigure, or from a file "phonon-fault.txt" next to the library,
// which the next context or effect creation reads and deletes (so a test can
// arm a fault in a running player):
//   context          context creation fails with status 3 after logging an error
//   context-silent   the same without a log message
//   context-long     the same with a log message of 1000 characters
//   hrtf             HRTF creation fails with status 4
//   effect:K         the (K+1)-th effect creation from now fails with status 5
//   access[:N]       the (N+1)-th apply call from now writes through a null pointer
//   illegal[:N]      the (N+1)-th apply call from now executes an undefined instruction
// A fault happens once; afterwards the fake works normally again.
//
// Its counters (apply calls, live objects, live effects) are also published
// in a shared memory block named "QuavelleFakePhonon-<process id>", where a
// test in another process reads them (FakePhononCounters).
#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "audio/steam_audio_api.h"

namespace {

enum class Fault { None, Context, ContextSilent, ContextLong, Hrtf, Effect, Access, Illegal };

std::atomic<Fault> fault{Fault::None};
std::atomic<long> faultCountdown{0};

struct Counters {
    std::atomic<long> applyCalls;
    std::atomic<long> liveObjects;
    std::atomic<long> liveEffects;
};
Counters localCounters{};
Counters* counters = &localCounters;

void PublishCounters() {
    const std::wstring name = L"QuavelleFakePhonon-" + std::to_wstring(GetCurrentProcessId());
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Counters), name.c_str());
    if (!mapping) return;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Counters));
    if (view) counters = new (view) Counters{};
}

struct FakeContext {
    steam_audio::LogCallback log;
};
struct FakeHrtf {
    int rate;
};
struct FakeEffect {
    int rate;
};

void Configure(const char* text) {
    std::string mode = text ? text : "";
    long count = 0;
    size_t colon = mode.find(':');
    if (colon != std::string::npos) {
        count = std::strtol(mode.c_str() + colon + 1, nullptr, 10);
        mode.resize(colon);
    }
    Fault f = Fault::None;
    if (mode == "context") f = Fault::Context;
    else if (mode == "context-silent") f = Fault::ContextSilent;
    else if (mode == "context-long") f = Fault::ContextLong;
    else if (mode == "hrtf") f = Fault::Hrtf;
    else if (mode == "effect") f = Fault::Effect;
    else if (mode == "access") f = Fault::Access;
    else if (mode == "illegal") f = Fault::Illegal;
    faultCountdown.store(count);
    fault.store(f);
}

wchar_t faultFile[MAX_PATH] = {};

void ArmFromFile() {
    if (!faultFile[0]) return;
    HANDLE file = CreateFileW(faultFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char mode[64] = {};
    DWORD read = 0;
    ReadFile(file, mode, sizeof mode - 1, &read, nullptr);
    CloseHandle(file);
    DeleteFileW(faultFile);
    mode[read] = '\0';
    for (DWORD i = 0; i < read; ++i)
        if (mode[i] == '\r' || mode[i] == '\n') mode[i] = '\0';
    Configure(mode);
}

// True once when the armed fault of that kind is due.
bool Due(Fault kind) {
    if (fault.load() != kind) return false;
    if (faultCountdown.fetch_sub(1) > 0) return false;
    fault.store(Fault::None);
    return true;
}

}  // namespace

extern "C" {

__declspec(dllexport) void FakePhononConfigure(const char* mode) { Configure(mode); }
__declspec(dllexport) long FakePhononApplyCount() { return counters->applyCalls.load(); }
__declspec(dllexport) long FakePhononLiveObjects() { return counters->liveObjects.load(); }

__declspec(dllexport) int iplContextCreate(steam_audio::ContextSettings* settings, steam_audio::Context* context) {
    if (!settings || !context || settings->version != steam_audio::kVersion) return 1;
    ArmFromFile();
    const Fault f = fault.load();
    if (f == Fault::Context || f == Fault::ContextSilent || f == Fault::ContextLong) {
        fault.store(Fault::None);
        if (settings->logCallback && f == Fault::Context)
            settings->logCallback(2, "No compatible SIMD level found on this processor.");
        if (settings->logCallback && f == Fault::ContextLong) settings->logCallback(2, std::string(1000, 'x').c_str());
        return 3;
    }
    *context = new FakeContext{settings->logCallback};
    ++counters->liveObjects;
    return 0;
}

__declspec(dllexport) void iplContextRelease(steam_audio::Context* context) {
    if (!context || !*context) return;
    delete static_cast<FakeContext*>(*context);
    *context = nullptr;
    --counters->liveObjects;
}

__declspec(dllexport) int iplHRTFCreate(steam_audio::Context context, steam_audio::AudioSettings* audio,
                                        steam_audio::HrtfSettings* settings, steam_audio::Hrtf* hrtf) {
    if (!context || !audio || !settings || !hrtf || audio->frameSize <= 0) return 1;
    if (fault.load() == Fault::Hrtf) {
        fault.store(Fault::None);
        return 4;
    }
    *hrtf = new FakeHrtf{audio->samplingRate};
    ++counters->liveObjects;
    return 0;
}

__declspec(dllexport) void iplHRTFRelease(steam_audio::Hrtf* hrtf) {
    if (!hrtf || !*hrtf) return;
    delete static_cast<FakeHrtf*>(*hrtf);
    *hrtf = nullptr;
    --counters->liveObjects;
}

__declspec(dllexport) int iplBinauralEffectCreate(steam_audio::Context context, steam_audio::AudioSettings* audio,
                                                  steam_audio::BinauralEffectSettings* settings,
                                                  steam_audio::BinauralEffect* effect) {
    if (!context || !audio || !settings || !settings->hrtf || !effect) return 1;
    ArmFromFile();
    if (Due(Fault::Effect)) return 5;
    *effect = new FakeEffect{audio->samplingRate};
    ++counters->liveObjects;
    ++counters->liveEffects;
    return 0;
}

__declspec(dllexport) void iplBinauralEffectRelease(steam_audio::BinauralEffect* effect) {
    if (!effect || !*effect) return;
    delete static_cast<FakeEffect*>(*effect);
    *effect = nullptr;
    --counters->liveObjects;
    --counters->liveEffects;
}

__declspec(dllexport) int iplBinauralEffectApply(steam_audio::BinauralEffect effect, steam_audio::BinauralEffectParams* params,
                                                 steam_audio::AudioBuffer* in, steam_audio::AudioBuffer* out) {
    ++counters->applyCalls;
    if (Due(Fault::Access)) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (Due(Fault::Illegal)) __builtin_trap();
    if (!effect || !params || !in || !out || in->numChannels < 1 || out->numChannels < 2) return 0;
    float x = params->direction.x;
    if (x < -1.0f) x = -1.0f;
    if (x > 1.0f) x = 1.0f;
    const float left = std::sqrt(0.5f * (1.0f - x)), right = std::sqrt(0.5f * (1.0f + x));
    const int n = in->numSamples < out->numSamples ? in->numSamples : out->numSamples;
    for (int i = 0; i < n; ++i) {
        const float s = in->data[0][i];
        out->data[0][i] = s * left;
        out->data[1][i] = s * right;
    }
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        PublishCounters();
        DWORD length = GetModuleFileNameW(instance, faultFile, MAX_PATH);
        wchar_t* slash = length && length < MAX_PATH ? wcsrchr(faultFile, L'\\') : nullptr;
        if (slash && slash - faultFile + 17 < MAX_PATH)
            wcscpy(slash + 1, L"phonon-fault.txt");
        else
            faultFile[0] = L'\0';
        char mode[64] = {};
        if (GetEnvironmentVariableA("QUAVELLE_FAKE_PHONON", mode, sizeof mode) > 0) Configure(mode);
    }
    return TRUE;
}

}  // extern "C"
