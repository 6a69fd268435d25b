// Screen-reader output layer: detection, dispatch with fail-over, and the
// periodic re-detection. User-interface thread only.
#include "speech/speech_output.h"

#include <vector>

namespace {

constexpr ULONGLONG EngineChoiceLifetimeMs = 10000;

// Table walked by the layer; the real table unless a test replaced it.
const ScreenReaderEngine* Engines = nullptr;
// Index of the engine in use, -1 when none is chosen.
int ActiveEngine = -1;
// 1: the choice is automatic and expires; 0: fixed through SpeechSetValue.
int AutoEngineSelect = 1;
// Clock value of the last expiry (64-bit milliseconds, so no wrap-around).
ULONGLONG EngineCheckTick = 0;
// Stored by SpeechSetValue(SpeechIdStoredFlag); nothing reads it.
int StoredFlag = 1;
// Result of the last narrow/wide conversion of the narrow-text entry points.
void* ConversionScratch = nullptr;

ULONGLONG (*TickSource)() = nullptr;

const ScreenReaderEngine* Table() { return Engines ? Engines : GetScreenReaderEngines(); }

int EngineCount() {
    int n = 0;
    while (Table()[n].name) ++n;
    return n;
}

// First running engine in table order that this call has not tried yet.
int DetectSkipping(const std::vector<bool>& tried) {
    const ScreenReaderEngine* table = Table();
    for (int i = 0; table[i].name; ++i) {
        if (i < static_cast<int>(tried.size()) && tried[i]) continue;
        if (table[i].detect && table[i].detect()) return i;
    }
    return -1;
}

void ExpireEngineChoice() {
    if (AutoEngineSelect == 0) return;
    ULONGLONG now = SpeechTickNow();
    if (now - EngineCheckTick >= EngineChoiceLifetimeMs) {
        EngineCheckTick = now;
        ActiveEngine = -1;
    }
}

// Runs `op` on the active engine, falling over to other running engines when
// the active one has gone. Each engine is tried at most once per call, so a
// screen reader whose detection flips cannot keep the call going round.
template <typename Op>
int Dispatch(Op op) {
    std::vector<bool> tried(static_cast<size_t>(EngineCount()), false);
    for (;;) {
        if (ActiveEngine < 0 || ActiveEngine >= static_cast<int>(tried.size()) || tried[ActiveEngine]) {
            ActiveEngine = DetectSkipping(tried);
            if (ActiveEngine < 0) return 0;
        }
        const ScreenReaderEngine& engine = Table()[ActiveEngine];
        tried[ActiveEngine] = true;
        if (op(engine)) break;
        if (engine.detect && engine.detect()) break;  // still running: the request simply failed
        if (engine.unload) engine.unload();
        ActiveEngine = -1;
    }
    ExpireEngineChoice();
    return 1;
}

void EnsureEngineChosen() {
    if (ActiveEngine < 0) ActiveEngine = DetectScreenReader();
}

void ResetLayer() {
    ActiveEngine = -1;
    AutoEngineSelect = 1;
    EngineCheckTick = 0;
    StoredFlag = 1;
}

// Converts into a fresh scratch block, freeing the previous one.
template <typename Char>
Char* ConvertIntoScratch(Char* block) {
    free(ConversionScratch);
    ConversionScratch = block;
    return block;
}

const wchar_t* NarrowToWide(const char* text, UINT codePage) {
    if (!text) return nullptr;
    int needed = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (needed < 1) needed = 1;
    auto* block = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * (static_cast<size_t>(needed) + 1)));
    if (!block) return nullptr;
    int got = MultiByteToWideChar(codePage, 0, text, -1, block, needed);
    block[got > 0 ? got - 1 : 0] = 0;
    block[needed] = 0;
    return ConvertIntoScratch(block);
}

const char* WideToNarrow(const wchar_t* text, UINT codePage) {
    if (!text) return nullptr;
    int needed = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed < 1) needed = 1;
    auto* block = static_cast<char*>(malloc(static_cast<size_t>(needed) + 1));
    if (!block) return nullptr;
    int got = WideCharToMultiByte(codePage, 0, text, -1, block, needed, nullptr, nullptr);
    block[got > 0 ? got - 1 : 0] = 0;
    block[needed] = 0;
    return ConvertIntoScratch(block);
}

}  // namespace

ULONGLONG SpeechTickNow() { return TickSource ? TickSource() : GetTickCount64(); }

void SetScreenReaderEnginesForTesting(const ScreenReaderEngine* table) {
    Engines = table;
    ResetLayer();
}

void SetSpeechTickSourceForTesting(ULONGLONG (*tick)()) {
    TickSource = tick;
    ResetLayer();
}

int GetActiveScreenReaderEngine() { return ActiveEngine; }

int DetectScreenReader() { return DetectSkipping({}); }

int SpeechSay(const wchar_t* text, int interrupt) {
    return Dispatch([&](const ScreenReaderEngine& e) { return e.say ? e.say(text, interrupt) : 0; });
}

int SpeechStop() {
    return Dispatch([](const ScreenReaderEngine& e) { return e.stop ? e.stop() : 0; });
}

int BrailleDisplay(const wchar_t* text) {
    return Dispatch([&](const ScreenReaderEngine& e) { return e.braille ? e.braille(text) : 0; });
}

int SpeechGetValue(int id) {
    if (id == SpeechIdAutoSelect) return AutoEngineSelect;
    if (id == SpeechIdStoredFlag) return StoredFlag;
    if (id == SpeechIdActiveEngine) {
        EnsureEngineChosen();
        return ActiveEngine;
    }
    if (id >= SpeechIdEngineDetect && id < SpeechIdEngineDetect + ScreenReaderEngineCount) {
        int i = id - SpeechIdEngineDetect;
        if (i >= EngineCount() || !Table()[i].detect) return 0;
        return Table()[i].detect();
    }
    EnsureEngineChosen();
    if (ActiveEngine < 0 || !Table()[ActiveEngine].getValue) return 0;
    return Table()[ActiveEngine].getValue(id);
}

int SpeechSetValue(int id, int value) {
    if (id == SpeechIdStoredFlag) {
        StoredFlag = value ? 1 : 0;
        return StoredFlag;
    }
    if (id == SpeechIdActiveEngine) {
        if (value < 0) {
            ActiveEngine = -1;
            AutoEngineSelect = 1;
            return 1;
        }
        if (value < ScreenReaderEngineCount && value < EngineCount()) {
            AutoEngineSelect = 0;
            ActiveEngine = value;
            return 1;
        }
        return 0;
    }
    EnsureEngineChosen();
    if (ActiveEngine < 0 || !Table()[ActiveEngine].setValue) return 0;
    return Table()[ActiveEngine].setValue(id, value);
}

const wchar_t* SpeechGetString(int id) {
    if (id >= SpeechIdEngineName && id < SpeechIdEngineName + ScreenReaderEngineCount) {
        int i = id - SpeechIdEngineName;
        return i < EngineCount() ? Table()[i].name : nullptr;
    }
    EnsureEngineChosen();
    if (ActiveEngine < 0 || !Table()[ActiveEngine].getString) return nullptr;
    return Table()[ActiveEngine].getString(id);
}

int SpeechSetString(int id, const wchar_t* text) {
    EnsureEngineChosen();
    if (ActiveEngine < 0 || !Table()[ActiveEngine].setString) return 0;
    return Table()[ActiveEngine].setString(id, text);
}

int SpeechSayAnsi(const char* text, int interrupt) { return SpeechSay(NarrowToWide(text, CP_ACP), interrupt); }
int SpeechSayUtf8(const char* text, int interrupt) { return SpeechSay(NarrowToWide(text, CP_UTF8), interrupt); }
int BrailleDisplayAnsi(const char* text) { return BrailleDisplay(NarrowToWide(text, CP_ACP)); }
int BrailleDisplayUtf8(const char* text) { return BrailleDisplay(NarrowToWide(text, CP_UTF8)); }
int SpeechSetStringAnsi(int id, const char* text) { return SpeechSetString(id, NarrowToWide(text, CP_ACP)); }
int SpeechSetStringUtf8(int id, const char* text) { return SpeechSetString(id, NarrowToWide(text, CP_UTF8)); }
const char* SpeechGetStringAnsi(int id) { return WideToNarrow(SpeechGetString(id), CP_ACP); }
const char* SpeechGetStringUtf8(int id) { return WideToNarrow(SpeechGetString(id), CP_UTF8); }
