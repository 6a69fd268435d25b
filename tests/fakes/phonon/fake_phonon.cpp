// Imitates Steam Audio's phonon.dll for the player's 3D audio: the seven
// functions the renderer binds, with a plain equal-power panner in place of
// the HRTF (left gain sqrt((1 - x) / 2), right gain sqrt((1 + x) / 2) for the
// direction's x), so a test can predict every sample.
//
// Fault modes, from QUAVELLE_FAKE_PHONON when the library loads or from
// FakePhononConfigure:
//   context          context creation fails with status 3 after logging an error
//   context-silent   the same without a log message
//   context-long     the same with a log message of 1000 characters
//   hrtf             HRTF creation fails with status 4
//   effect:K         the (K+1)-th effect creation from now fails with status 5
//   access[:N]       the (N+1)-th apply call from now writes through a null pointer
//   illegal[:N]      the (N+1)-th apply call from now executes an undefined instruction
// A fault happens once; afterwards the fake works normally again.
#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/steam_audio_api.h"

namespace {

enum class Fault { None, Context, ContextSilent, ContextLong, Hrtf, Effect, Access, Illegal };

std::atomic<Fault> fault{Fault::None};
std::atomic<long> faultCountdown{0};
std::atomic<long> applyCalls{0};
std::atomic<long> liveObjects{0};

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
__declspec(dllexport) long FakePhononApplyCount() { return applyCalls.load(); }
__declspec(dllexport) long FakePhononLiveObjects() { return liveObjects.load(); }

__declspec(dllexport) int iplContextCreate(steam_audio::ContextSettings* settings, steam_audio::Context* context) {
    if (!settings || !context || settings->version != steam_audio::kVersion) return 1;
    const Fault f = fault.load();
    if (f == Fault::Context || f == Fault::ContextSilent || f == Fault::ContextLong) {
        fault.store(Fault::None);
        if (settings->logCallback && f == Fault::Context)
            settings->logCallback(2, "No compatible SIMD level found on this processor.");
        if (settings->logCallback && f == Fault::ContextLong) settings->logCallback(2, std::string(1000, 'x').c_str());
        return 3;
    }
    *context = new FakeContext{settings->logCallback};
    ++liveObjects;
    return 0;
}

__declspec(dllexport) void iplContextRelease(steam_audio::Context* context) {
    if (!context || !*context) return;
    delete static_cast<FakeContext*>(*context);
    *context = nullptr;
    --liveObjects;
}

__declspec(dllexport) int iplHRTFCreate(steam_audio::Context context, steam_audio::AudioSettings* audio,
                                        steam_audio::HrtfSettings* settings, steam_audio::Hrtf* hrtf) {
    if (!context || !audio || !settings || !hrtf || audio->frameSize <= 0) return 1;
    if (fault.load() == Fault::Hrtf) {
        fault.store(Fault::None);
        return 4;
    }
    *hrtf = new FakeHrtf{audio->samplingRate};
    ++liveObjects;
    return 0;
}

__declspec(dllexport) void iplHRTFRelease(steam_audio::Hrtf* hrtf) {
    if (!hrtf || !*hrtf) return;
    delete static_cast<FakeHrtf*>(*hrtf);
    *hrtf = nullptr;
    --liveObjects;
}

__declspec(dllexport) int iplBinauralEffectCreate(steam_audio::Context context, steam_audio::AudioSettings* audio,
                                                  steam_audio::BinauralEffectSettings* settings,
                                                  steam_audio::BinauralEffect* effect) {
    if (!context || !audio || !settings || !settings->hrtf || !effect) return 1;
    if (Due(Fault::Effect)) return 5;
    *effect = new FakeEffect{audio->samplingRate};
    ++liveObjects;
    return 0;
}

__declspec(dllexport) void iplBinauralEffectRelease(steam_audio::BinauralEffect* effect) {
    if (!effect || !*effect) return;
    delete static_cast<FakeEffect*>(*effect);
    *effect = nullptr;
    --liveObjects;
}

__declspec(dllexport) int iplBinauralEffectApply(steam_audio::BinauralEffect effect, steam_audio::BinauralEffectParams* params,
                                                 steam_audio::AudioBuffer* in, steam_audio::AudioBuffer* out) {
    ++applyCalls;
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

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        char mode[64] = {};
        if (GetEnvironmentVariableA("QUAVELLE_FAKE_PHONON", mode, sizeof mode) > 0) Configure(mode);
    }
    return TRUE;
}

}  // extern "C"
