// Screen readers reached through client libraries with exported functions:
// NVDA, System Access, Supernova and ZDSR. User-interface thread only.
#include "speech/engine_support.h"
#include "speech/screen_reader_engines.h"

#include <cwchar>

namespace {

// ---- Shared shape -----------------------------------------------------------------

// A loaded client library and the entry points resolved from it. `Exports` is
// a struct of typed function pointers, all null while the library is unloaded.
template <typename Exports>
struct ClientLibrary {
    HMODULE module = nullptr;
    Exports fn{};
};

// Forgets the entry points, then frees the library.
template <typename Exports>
void UnloadClient(ClientLibrary<Exports>& client) {
    client.fn = Exports{};
    if (client.module) FreeLibrary(client.module);
    client.module = nullptr;
}

// Resolves `name` into `slot`; false when the export is missing. The loads
// join these with `&`, so every export is looked up even after a missing one.
template <typename Fn>
bool Resolve(HMODULE module, Fn& slot, const char* name) {
    slot = EngineProc<Fn>(module, name);
    return slot != nullptr;
}

// The entry point, after one load attempt when it is not resolved yet; null
// when it is still missing.
template <typename Fn>
Fn Loaded(Fn& slot, bool (*load)()) {
    if (!slot) load();
    return slot;
}

// Calls an entry point that answers 0 for success.
template <typename Fn, typename... Args>
int SucceedsWithZero(Fn fn, Args... args) {
    return fn && fn(args...) == 0;
}

// Calls an entry point whose answer tells nothing: 1 when there was one to call.
template <typename Fn, typename... Args>
int CallIgnoringAnswer(Fn fn, Args... args) {
    if (!fn) return 0;
    fn(args...);
    return 1;
}

// ---- NVDA ---------------------------------------------------------------------

using NvdaNoArgFn = unsigned long(WINAPI*)();
using NvdaTextFn = unsigned long(WINAPI*)(const wchar_t*);

struct NvdaExports {
    NvdaNoArgFn testIfRunning;
    NvdaTextFn speakText;
    NvdaNoArgFn cancelSpeech;
    NvdaTextFn brailleMessage;
};
ClientLibrary<NvdaExports> Nvda;

bool NvdaLoad() {
    NvdaUnload();
    static const wchar_t* const names[] = {L"nvdaControllerClient.dll", L"nvdaControllerClient64.dll",
                                           L"nvdaControllerClient32.dll"};
    for (const wchar_t* name : names)
        if (!Nvda.module) Nvda.module = LoadLibraryW(name);
    for (const wchar_t* name : names) {
        if (Nvda.module) break;
        const wchar_t* path = GetEngineDllPath(name);
        if (path[0]) Nvda.module = LoadLibraryW(path);
    }
    if (!Nvda.module) return false;
    const bool complete = Resolve(Nvda.module, Nvda.fn.testIfRunning, "nvdaController_testIfRunning") &
                          Resolve(Nvda.module, Nvda.fn.speakText, "nvdaController_speakText") &
                          Resolve(Nvda.module, Nvda.fn.cancelSpeech, "nvdaController_cancelSpeech") &
                          Resolve(Nvda.module, Nvda.fn.brailleMessage, "nvdaController_brailleMessage");
    if (!complete) NvdaUnload();
    return complete;
}

// ---- System Access --------------------------------------------------------------

using SaIntFn = int(WINAPI*)();
using SaWideFn = int(WINAPI*)(const wchar_t*);
using SaNarrowFn = int(WINAPI*)(const char*);

// The narrow entry points are never called, but a library without them is not
// taken for System Access.
struct SaExports {
    SaIntFn isRunning;
    SaIntFn stopAudio;
    SaWideFn sayW;
    SaNarrowFn sayA;
    SaWideFn brlShowTextW;
    SaNarrowFn brlShowTextA;
};
ClientLibrary<SaExports> Sa;

bool SaLoad() {
    SystemAccessUnload();
    Sa.module = LoadEngineLibrary(L"SAAPI32.DLL");
    if (!Sa.module) return false;
    const bool complete = Resolve(Sa.module, Sa.fn.isRunning, "SA_IsRunning") &
                          Resolve(Sa.module, Sa.fn.stopAudio, "SA_StopAudio") &
                          Resolve(Sa.module, Sa.fn.sayW, "SA_SayW") &
                          Resolve(Sa.module, Sa.fn.sayA, "SA_SayA") &
                          Resolve(Sa.module, Sa.fn.brlShowTextW, "SA_BrlShowTextW") &
                          Resolve(Sa.module, Sa.fn.brlShowTextA, "SA_BrlShowTextA");
    if (!complete) SystemAccessUnload();
    return complete;
}

// ---- Supernova ------------------------------------------------------------------

using DolGetSystemFn = int(WINAPI*)();
using DolActionFn = int(WINAPI*)(int);
using DolCommandFn = int(WINAPI*)(const wchar_t*, int, int);

constexpr int DolActionSilence = 141;
constexpr int DolCommandSpeak = 1;

struct DolExports {
    DolGetSystemFn getSystem;
    DolActionFn action;
    DolCommandFn command;
};
ClientLibrary<DolExports> Dol;

bool DolLoad() {
    SupernovaUnload();
    Dol.module = LoadEngineLibrary(L"dolapi.dll");
    if (!Dol.module) return false;
    // Missing entry points leave the library loaded; the operations then report failure.
    Resolve(Dol.module, Dol.fn.getSystem, "_DolAccess_GetSystem@0");
    Resolve(Dol.module, Dol.fn.action, "_DolAccess_Action@4");
    Resolve(Dol.module, Dol.fn.command, "_DolAccess_Command@12");
    return true;
}

// ---- ZDSR -------------------------------------------------------------------------

using ZdsrInitFn = int(WINAPI*)(int, int);
using ZdsrStateFn = int(WINAPI*)();
using ZdsrSpeakFn = int(WINAPI*)(const wchar_t*, int);
using ZdsrStopFn = void(WINAPI*)();

struct ZdsrExports {
    ZdsrInitFn initTts;
    ZdsrStateFn getSpeakState;
    ZdsrSpeakFn speak;
    ZdsrStopFn stopSpeak;
};
ClientLibrary<ZdsrExports> Zdsr;

bool ZdsrLoad() {
    ZdsrUnload();
    Zdsr.module = LoadEngineLibrary(L"zdsrapi.dll");
    if (!Zdsr.module) return false;
    const bool complete = Resolve(Zdsr.module, Zdsr.fn.initTts, "InitTTS") &
                          Resolve(Zdsr.module, Zdsr.fn.getSpeakState, "GetSpeakState") &
                          Resolve(Zdsr.module, Zdsr.fn.speak, "Speak") &
                          Resolve(Zdsr.module, Zdsr.fn.stopSpeak, "StopSpeak");
    if (!complete) {
        ZdsrUnload();
        return false;
    }
    // When the start-up call fails the entry points stay usable.
    return Zdsr.fn.initTts(0, 0) == 0;
}

}  // namespace

int NvdaDetect() { return SucceedsWithZero(Loaded(Nvda.fn.testIfRunning, NvdaLoad)); }

int NvdaStop() { return SucceedsWithZero(Loaded(Nvda.fn.cancelSpeech, NvdaLoad)); }

int NvdaSay(const wchar_t* text, int interrupt) {
    if (interrupt && !NvdaStop()) return 0;
    return SucceedsWithZero(Loaded(Nvda.fn.speakText, NvdaLoad), text);
}

int NvdaBraille(const wchar_t* text) { return SucceedsWithZero(Loaded(Nvda.fn.brailleMessage, NvdaLoad), text); }

void NvdaUnload() { UnloadClient(Nvda); }

int SystemAccessDetect() {
    SaIntFn isRunning = Loaded(Sa.fn.isRunning, SaLoad);
    return isRunning ? isRunning() : 0;
}

int SystemAccessSay(const wchar_t* text, int) { return CallIgnoringAnswer(Loaded(Sa.fn.sayW, SaLoad), text); }

int SystemAccessStop() { return CallIgnoringAnswer(Loaded(Sa.fn.stopAudio, SaLoad)); }

int SystemAccessBraille(const wchar_t* text) { return CallIgnoringAnswer(Loaded(Sa.fn.brlShowTextW, SaLoad), text); }

void SystemAccessUnload() { UnloadClient(Sa); }

int SupernovaDetect() {
    DolGetSystemFn getSystem = Loaded(Dol.fn.getSystem, DolLoad);
    if (!getSystem) return 0;
    int system = getSystem();
    return system == 1 || system == 4 || system == 8;
}

int SupernovaSay(const wchar_t* text, int) {
    if (!SupernovaDetect()) return 0;
    const wchar_t* t = text ? text : L"";
    int bytes = static_cast<int>(wcslen(t)) * 2 + 2;  // terminating NUL included
    return CallIgnoringAnswer(Dol.fn.command, t, bytes, DolCommandSpeak);
}

int SupernovaStop() { return CallIgnoringAnswer(Loaded(Dol.fn.action, DolLoad), DolActionSilence); }

void SupernovaUnload() { UnloadClient(Dol); }

int ZdsrDetect() {
    ZdsrStateFn getSpeakState = Loaded(Zdsr.fn.getSpeakState, ZdsrLoad);
    if (!getSpeakState) return 0;
    int state = getSpeakState();
    return state == 3 || state == 4;
}

int ZdsrSay(const wchar_t* text, int interrupt) {
    return SucceedsWithZero(Loaded(Zdsr.fn.speak, ZdsrLoad), text, interrupt);
}

int ZdsrStop() { return CallIgnoringAnswer(Loaded(Zdsr.fn.stopSpeak, ZdsrLoad)); }

void ZdsrUnload() { UnloadClient(Zdsr); }
