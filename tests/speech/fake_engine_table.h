#pragma once
// An engine table of eight programmable rows for testing the output layer
// and the queue without real screen readers. Each row counts its calls and
// answers as its fields say.
#include "speech/speech_output.h"

#include <functional>
#include <string>
#include <vector>

struct FakeEngineRow {
    bool running = false;               // what detect answers
    std::function<int()> detectAnswer;  // when set, overrides `running`
    int sayResult = 1;
    int stopResult = 1;
    int detects = 0, says = 0, stops = 0, brailles = 0, unloads = 0;
    std::vector<std::wstring> texts;    // texts given to say and braille
    std::vector<int> interrupts;        // interrupt flags given to say
};

inline FakeEngineRow FakeRows[8];
inline std::vector<std::string> FakeCallOrder;  // "say:<row>", "stop:<row>"

template <int I>
struct FakeRowOps {
    static int Detect() {
        FakeEngineRow& r = FakeRows[I];
        ++r.detects;
        return r.detectAnswer ? r.detectAnswer() : (r.running ? 1 : 0);
    }
    static int Say(const wchar_t* text, int interrupt) {
        FakeEngineRow& r = FakeRows[I];
        ++r.says;
        r.texts.push_back(text ? text : L"(null)");
        r.interrupts.push_back(interrupt);
        FakeCallOrder.push_back("say:" + std::to_string(I));
        return r.sayResult;
    }
    static int Stop() {
        ++FakeRows[I].stops;
        FakeCallOrder.push_back("stop:" + std::to_string(I));
        return FakeRows[I].stopResult;
    }
    static int Braille(const wchar_t* text) {
        ++FakeRows[I].brailles;
        FakeRows[I].texts.push_back(text ? text : L"(null)");
        return 1;
    }
    static void Unload() { ++FakeRows[I].unloads; }
};

#define QUAVELLE_FAKE_ROW(i, name)                                                                     \
    { name, FakeRowOps<i>::Detect, FakeRowOps<i>::Say, FakeRowOps<i>::Stop, FakeRowOps<i>::Braille, \
      nullptr, nullptr, nullptr, nullptr, FakeRowOps<i>::Unload }

inline const ScreenReaderEngine FakeEngineTable[] = {
    QUAVELLE_FAKE_ROW(0, L"Fake0"), QUAVELLE_FAKE_ROW(1, L"Fake1"), QUAVELLE_FAKE_ROW(2, L"Fake2"),
    QUAVELLE_FAKE_ROW(3, L"Fake3"), QUAVELLE_FAKE_ROW(4, L"Fake4"), QUAVELLE_FAKE_ROW(5, L"Fake5"),
    QUAVELLE_FAKE_ROW(6, L"Fake6"), QUAVELLE_FAKE_ROW(7, L"Fake7"),
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

#undef QUAVELLE_FAKE_ROW

// A clock the tests move by hand (milliseconds).
inline ULONGLONG FakeClockNow = 0;
inline ULONGLONG FakeClock() { return FakeClockNow; }

// Fresh rows, the fake table and the fake clock installed.
inline void ResetFakeEngines(ULONGLONG clockStart = 1000000) {
    for (auto& r : FakeRows) r = FakeEngineRow{};
    FakeCallOrder.clear();
    FakeClockNow = clockStart;
    SetScreenReaderEnginesForTesting(FakeEngineTable);
    SetSpeechTickSourceForTesting(FakeClock);
}
