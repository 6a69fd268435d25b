#pragma once
// The screen-reader output layer: one table of engines behind SpeechSay,
// SpeechStop and BrailleDisplay, with detection in table order, fail-over to
// another running screen reader and a fresh detection at most every 10 s.
// User-interface thread only; no locks.
#include <windows.h>

// One row of the engine table; operations have no context, each engine keeps
// its own process-wide state.
struct ScreenReaderEngine {
    const wchar_t* name;                       // null ends the table
    int (*detect)();                           // nonzero: this screen reader runs now
    int (*say)(const wchar_t* text, int interrupt);
    int (*stop)();
    int (*braille)(const wchar_t* text);
    int (*setValue)(int id, int value);
    int (*getValue)(int id);
    int (*setString)(int id, const wchar_t* text);
    const wchar_t* (*getString)(int id);
    void (*unload)();
};

constexpr int ScreenReaderEngineCount = 8;

// Identifiers of SpeechGetValue / SpeechSetValue / SpeechGetString.
constexpr int SpeechIdAutoSelect = 0xFFFE;     // get: automatic choice on (1) or fixed (0)
constexpr int SpeechIdStoredFlag = 0xFFFF;     // a stored flag, initially 1
constexpr int SpeechIdActiveEngine = 0x40000;  // active engine; set: <0 auto, 0..7 fix
constexpr int SpeechIdEngineName = 0x40000;    // + i: name of engine i (string get)
constexpr int SpeechIdEngineDetect = 0x50000;  // + i: engine i's detect (value get)

int SpeechSay(const wchar_t* text, int interrupt);  // 1: an engine took it; 0: no screen reader
int SpeechStop();
int BrailleDisplay(const wchar_t* text);
int DetectScreenReader();  // index of the first running engine, or -1

int SpeechGetValue(int id);
int SpeechSetValue(int id, int value);
const wchar_t* SpeechGetString(int id);
int SpeechSetString(int id, const wchar_t* text);

// Narrow-text forms. The returned/converted texts share one scratch block,
// valid until the next narrow-text call.
int SpeechSayAnsi(const char* text, int interrupt);
int SpeechSayUtf8(const char* text, int interrupt);
int BrailleDisplayAnsi(const char* text);
int BrailleDisplayUtf8(const char* text);
int SpeechSetStringAnsi(int id, const char* text);
int SpeechSetStringUtf8(int id, const char* text);
const char* SpeechGetStringAnsi(int id);
const char* SpeechGetStringUtf8(int id);

// The table the layer walks (the eight screen readers, then a null row).
const ScreenReaderEngine* GetScreenReaderEngines();

// Test seams. A replacement table (null: the real one) and a replacement
// millisecond clock (null: GetTickCount64), used for the layer's 10 s expiry
// and Cobra's 60 s process check. Setting either resets the layer's state.
void SetScreenReaderEnginesForTesting(const ScreenReaderEngine* table);
void SetSpeechTickSourceForTesting(ULONGLONG (*tick)());
ULONGLONG SpeechTickNow();
int GetActiveScreenReaderEngine();  // ActiveEngine, -1 when none chosen
