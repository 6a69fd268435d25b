// Screen readers reached through client libraries with exported functions:
// NVDA, System Access, Supernova and ZDSR. User-interface thread only.
#include "speech/engine_support.h"
#include "speech/screen_reader_engines.h"

#include <cwchar>

namespace {

// ---- NVDA ---------------------------------------------------------------------

using NvdaNoArgFn = unsigned long(WINAPI*)();
using NvdaTextFn = unsigned long(WINAPI*)(const wchar_t*);

HMODULE NvdaLibrary = nullptr;
NvdaNoArgFn NvdaTestIfRunning = nullptr;
NvdaTextFn NvdaSpeakText = nullptr;
NvdaNoArgFn NvdaCancelSpeech = nullptr;
NvdaTextFn NvdaBrailleMessage = nullptr;

bool NvdaLoad() {
    NvdaUnload();
    static const wchar_t* const names[] = {L"nvdaControllerClient.dll", L"nvdaControllerClient64.dll",
                                           L"nvdaControllerClient32.dll"};
    for (const wchar_t* name : names)
        if (!NvdaLibrary) NvdaLibrary = LoadLibraryW(name);
    for (const wchar_t* name : names) {
        if (NvdaLibrary) break;
        const wchar_t* path = GetEngineDllPath(name);
        if (path[0]) NvdaLibrary = LoadLibraryW(path);
    }
    if (!NvdaLibrary) return false;
    NvdaTestIfRunning = EngineProc<NvdaNoArgFn>(NvdaLibrary, "nvdaController_testIfRunning");
    NvdaSpeakText = EngineProc<NvdaTextFn>(NvdaLibrary, "nvdaController_speakText");
    NvdaCancelSpeech = EngineProc<NvdaNoArgFn>(NvdaLibrary, "nvdaController_cancelSpeech");
    NvdaBrailleMessage = EngineProc<NvdaTextFn>(NvdaLibrary, "nvdaController_brailleMessage");
    if (!NvdaTestIfRunning || !NvdaSpeakText || !NvdaCancelSpeech || !NvdaBrailleMessage) {
        NvdaUnload();
        return false;
    }
    return true;
}

// ---- System Access --------------------------------------------------------------

using SaIntFn = int(WINAPI*)();
using SaWideFn = int(WINAPI*)(const wchar_t*);
using SaNarrowFn = int(WINAPI*)(const char*);

HMODULE SaLibrary = nullptr;
SaIntFn SaIsRunning = nullptr;
SaIntFn SaStopAudio = nullptr;
SaWideFn SaSayW = nullptr;
SaNarrowFn SaSayA = nullptr;
SaWideFn SaBrlShowTextW = nullptr;
SaNarrowFn SaBrlShowTextA = nullptr;

bool SaLoad() {
    SystemAccessUnload();
    SaLibrary = LoadEngineLibrary(L"SAAPI32.DLL");
    if (!SaLibrary) return false;
    SaIsRunning = EngineProc<SaIntFn>(SaLibrary, "SA_IsRunning");
    SaStopAudio = EngineProc<SaIntFn>(SaLibrary, "SA_StopAudio");
    SaSayW = EngineProc<SaWideFn>(SaLibrary, "SA_SayW");
    SaSayA = EngineProc<SaNarrowFn>(SaLibrary, "SA_SayA");
    SaBrlShowTextW = EngineProc<SaWideFn>(SaLibrary, "SA_BrlShowTextW");
    SaBrlShowTextA = EngineProc<SaNarrowFn>(SaLibrary, "SA_BrlShowTextA");
    if (!SaIsRunning || !SaStopAudio || !SaSayW || !SaSayA || !SaBrlShowTextW || !SaBrlShowTextA) {
        SystemAccessUnload();
        return false;
    }
    return true;
}

// ---- Supernova ------------------------------------------------------------------

using DolGetSystemFn = int(WINAPI*)();
using DolActionFn = int(WINAPI*)(int);
using DolCommandFn = int(WINAPI*)(const wchar_t*, int, int);

constexpr int DolActionSilence = 141;
constexpr int DolCommandSpeak = 1;

HMODULE DolLibrary = nullptr;
DolGetSystemFn DolGetSystem = nullptr;
DolActionFn DolAction = nullptr;
DolCommandFn DolCommand = nullptr;

bool DolLoad() {
    SupernovaUnload();
    DolLibrary = LoadEngineLibrary(L"dolapi.dll");
    if (!DolLibrary) return false;
    // Missing entry points leave the library loaded; the operations then report failure.
    DolGetSystem = EngineProc<DolGetSystemFn>(DolLibrary, "_DolAccess_GetSystem@0");
    DolAction = EngineProc<DolActionFn>(DolLibrary, "_DolAccess_Action@4");
    DolCommand = EngineProc<DolCommandFn>(DolLibrary, "_DolAccess_Command@12");
    return true;
}

// ---- ZDSR -------------------------------------------------------------------------

using ZdsrInitFn = int(WINAPI*)(int, int);
using ZdsrStateFn = int(WINAPI*)();
using ZdsrSpeakFn = int(WINAPI*)(const wchar_t*, int);
using ZdsrStopFn = void(WINAPI*)();

HMODULE ZdsrLibrary = nullptr;
ZdsrInitFn ZdsrInitTts = nullptr;
ZdsrStateFn ZdsrGetSpeakState = nullptr;
ZdsrSpeakFn ZdsrSpeak = nullptr;
ZdsrStopFn ZdsrStopSpeak = nullptr;

bool ZdsrLoad() {
    ZdsrUnload();
    ZdsrLibrary = LoadEngineLibrary(L"zdsrapi.dll");
    if (!ZdsrLibrary) return false;
    ZdsrInitTts = EngineProc<ZdsrInitFn>(ZdsrLibrary, "InitTTS");
    ZdsrGetSpeakState = EngineProc<ZdsrStateFn>(ZdsrLibrary, "GetSpeakState");
    ZdsrSpeak = EngineProc<ZdsrSpeakFn>(ZdsrLibrary, "Speak");
    ZdsrStopSpeak = EngineProc<ZdsrStopFn>(ZdsrLibrary, "StopSpeak");
    if (!ZdsrInitTts || !ZdsrGetSpeakState || !ZdsrSpeak || !ZdsrStopSpeak) {
        ZdsrUnload();
        return false;
    }
    // When the start-up call fails the entry points stay usable.
    return ZdsrInitTts(0, 0) == 0;
}

}  // namespace

int NvdaDetect() {
    if (!NvdaTestIfRunning) NvdaLoad();
    return NvdaTestIfRunning && NvdaTestIfRunning() == 0;
}

int NvdaStop() {
    if (!NvdaCancelSpeech) NvdaLoad();
    return NvdaCancelSpeech && NvdaCancelSpeech() == 0;
}

int NvdaSay(const wchar_t* text, int interrupt) {
    if (interrupt && !NvdaStop()) return 0;
    if (!NvdaSpeakText) NvdaLoad();
    return NvdaSpeakText && NvdaSpeakText(text) == 0;
}

int NvdaBraille(const wchar_t* text) {
    if (!NvdaBrailleMessage) NvdaLoad();
    return NvdaBrailleMessage && NvdaBrailleMessage(text) == 0;
}

void NvdaUnload() {
    NvdaTestIfRunning = nullptr;
    NvdaSpeakText = nullptr;
    NvdaCancelSpeech = nullptr;
    NvdaBrailleMessage = nullptr;
    if (NvdaLibrary) FreeLibrary(NvdaLibrary);
    NvdaLibrary = nullptr;
}

int SystemAccessDetect() {
    if (!SaIsRunning) SaLoad();
    return SaIsRunning ? SaIsRunning() : 0;
}

int SystemAccessSay(const wchar_t* text, int) {
    if (!SaSayW && !SaLoad()) return 0;
    SaSayW(text);
    return 1;
}

int SystemAccessStop() {
    if (!SaStopAudio && !SaLoad()) return 0;
    SaStopAudio();
    return 1;
}

int SystemAccessBraille(const wchar_t* text) {
    if (!SaBrlShowTextW && !SaLoad()) return 0;
    SaBrlShowTextW(text);
    return 1;
}

void SystemAccessUnload() {
    SaIsRunning = nullptr;
    SaStopAudio = nullptr;
    SaSayW = nullptr;
    SaSayA = nullptr;
    SaBrlShowTextW = nullptr;
    SaBrlShowTextA = nullptr;
    if (SaLibrary) FreeLibrary(SaLibrary);
    SaLibrary = nullptr;
}

int SupernovaDetect() {
    if (!DolGetSystem) DolLoad();
    if (!DolGetSystem) return 0;
    int system = DolGetSystem();
    return system == 1 || system == 4 || system == 8;
}

int SupernovaSay(const wchar_t* text, int) {
    if (!SupernovaDetect() || !DolCommand) return 0;
    const wchar_t* t = text ? text : L"";
    int bytes = static_cast<int>(wcslen(t)) * 2 + 2;  // terminating NUL included
    DolCommand(t, bytes, DolCommandSpeak);
    return 1;
}

int SupernovaStop() {
    if (!DolAction) DolLoad();
    if (!DolAction) return 0;
    DolAction(DolActionSilence);
    return 1;
}

void SupernovaUnload() {
    DolGetSystem = nullptr;
    DolAction = nullptr;
    DolCommand = nullptr;
    if (DolLibrary) FreeLibrary(DolLibrary);
    DolLibrary = nullptr;
}

int ZdsrDetect() {
    if (!ZdsrGetSpeakState) ZdsrLoad();
    if (!ZdsrGetSpeakState) return 0;
    int state = ZdsrGetSpeakState();
    return state == 3 || state == 4;
}

int ZdsrSay(const wchar_t* text, int interrupt) {
    if (!ZdsrSpeak) ZdsrLoad();
    return ZdsrSpeak && ZdsrSpeak(text, interrupt) == 0;
}

int ZdsrStop() {
    if (!ZdsrStopSpeak) ZdsrLoad();
    if (!ZdsrStopSpeak) return 0;
    ZdsrStopSpeak();
    return 1;
}

void ZdsrUnload() {
    ZdsrInitTts = nullptr;
    ZdsrGetSpeakState = nullptr;
    ZdsrSpeak = nullptr;
    ZdsrStopSpeak = nullptr;
    if (ZdsrLibrary) FreeLibrary(ZdsrLibrary);
    ZdsrLibrary = nullptr;
}
