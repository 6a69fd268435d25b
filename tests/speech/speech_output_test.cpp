// The output layer against a table of programmable engines: priority,
// fail-over, re-detection every 10 s and the value/string identifiers.
#include "speech/speech_output.h"

#include <gtest/gtest.h>

#include "tests/speech/fake_engine_table.h"

namespace {

// Drives the output layer with fake rows whose answers the tests set and whose counters they read.
// A test marks rows as running, sends a request, and then checks which rows were asked, spoken to
// or unloaded. The chosen engine, the engine table and the tick source outlive a single call, so
// SetUp resets the fakes and TearDown puts the real table and clock back. Expiry is tested by
// moving FakeClockNow by hand.
class SpeechOutput : public ::testing::Test {
protected:
    void SetUp() override { ResetFakeEngines(); }
    void TearDown() override {
        SetScreenReaderEnginesForTesting(nullptr);
        SetSpeechTickSourceForTesting(nullptr);
    }
};

TEST_F(SpeechOutput, EarlierRowWinsWhenTwoScreenReadersRun) {
    FakeRows[0].running = true;
    FakeRows[2].running = true;
    EXPECT_EQ(SpeechSay(L"hello", 0), 1);
    EXPECT_EQ(FakeRows[0].says, 1);
    EXPECT_EQ(FakeRows[2].says, 0);
    EXPECT_EQ(FakeRows[0].texts.at(0), L"hello");
}

TEST_F(SpeechOutput, NoScreenReaderReturnsZeroAndDetectsAgainNextTime) {
    EXPECT_EQ(SpeechSay(L"a", 0), 0);
    EXPECT_EQ(SpeechStop(), 0);
    EXPECT_EQ(BrailleDisplay(L"b"), 0);
    // Each of the three calls went through the whole table once: finding nobody is not remembered,
    // so a screen reader started later is noticed by the next request.
    for (auto& r : FakeRows) EXPECT_EQ(r.detects, 3);
    FakeRows[4].running = true;
    EXPECT_EQ(SpeechSay(L"c", 1), 1);
    EXPECT_EQ(FakeRows[4].texts.back(), L"c");
    EXPECT_EQ(FakeRows[4].interrupts.back(), 1);
}

TEST_F(SpeechOutput, GoneScreenReaderIsUnloadedAndTheNextOneTakesTheSameRequest) {
    FakeRows[2].running = true;
    FakeRows[5].running = true;
    FakeClockNow = 5000;  // keep the choice from expiring
    SetSpeechTickSourceForTesting(FakeClock);
    ASSERT_EQ(SpeechSay(L"one", 0), 1);
    ASSERT_EQ(GetActiveScreenReaderEngine(), 2);
    // Both settings are needed to look gone. A failed request alone is not enough, as the layer
    // asks detection again before it gives the engine up.
    FakeRows[2].running = false;
    FakeRows[2].sayResult = 0;
    EXPECT_EQ(SpeechSay(L"two", 0), 1);
    EXPECT_EQ(FakeRows[2].unloads, 1);
    ASSERT_EQ(FakeRows[5].texts.size(), 1u);
    EXPECT_EQ(FakeRows[5].texts[0], L"two");
    FakeRows[5].running = false;
    FakeRows[5].sayResult = 0;
    // Nobody is left to take the request, so the caller gets 0, and the engine that failed is
    // unloaded all the same.
    EXPECT_EQ(SpeechSay(L"three", 0), 0);
    EXPECT_EQ(FakeRows[5].unloads, 1);
}

TEST_F(SpeechOutput, RunningScreenReaderThatRefusesCountsAsDoneWithoutRetry) {
    FakeRows[3].running = true;
    FakeRows[3].sayResult = 0;
    FakeRows[6].running = true;
    // Row 3 still answers detection, so its refusal counts as handled. Passing the text on to row
    // 6 would make two screen readers take the same request.
    EXPECT_EQ(SpeechSay(L"x", 0), 1);
    EXPECT_EQ(FakeRows[3].says, 1);
    EXPECT_EQ(FakeRows[3].unloads, 0);
    EXPECT_EQ(FakeRows[6].says, 0);
}

TEST_F(SpeechOutput, FlippingDetectionCannotKeepOneCallGoingRound) {
    // Detection answers yes, no, yes, no ... while every request fails: each
    // engine may be tried once per call, so the call ends.
    int calls = 0;
    // The counter is captured by reference and runs on across the requests below, so this answer
    // is usable only while the test body runs.
    FakeRows[1].detectAnswer = [&] { return (calls++ % 2) == 0 ? 1 : 0; };
    FakeRows[1].sayResult = 0;
    FakeRows[1].stopResult = 0;
    EXPECT_EQ(SpeechSay(L"x", 0), 0);
    EXPECT_EQ(FakeRows[1].says, 1);
    EXPECT_EQ(SpeechStop(), 0);
    EXPECT_EQ(FakeRows[1].stops, 1);
    // A second running engine still gets the request after the flapping one.
    FakeRows[7].running = true;
    EXPECT_EQ(SpeechSay(L"y", 0), 1);
    EXPECT_EQ(FakeRows[7].texts.back(), L"y");
}

TEST_F(SpeechOutput, ChoiceExpiresTenSecondsAfterTheLastExpiry) {
    FakeRows[2].running = true;
    FakeClockNow = 100000;
    SpeechSay(L"1", 0);  // first success: the last expiry was at 0, so it expires now
    EXPECT_EQ(GetActiveScreenReaderEngine(), -1);
    // The previous call spoke first and then dropped its choice, moving the last expiry to 100000.
    // This one detects again and keeps row 2.
    SpeechSay(L"2", 0);
    EXPECT_EQ(GetActiveScreenReaderEngine(), 2);
    FakeRows[0].running = true;  // a screen reader earlier in the table starts
    FakeClockNow = 109999;
    // 109999 is 9999 ms after that expiry, one short of the limit, so row 2 is used without a look
    // at the table and row 0 goes unnoticed.
    SpeechSay(L"3", 0);
    EXPECT_EQ(FakeRows[0].says, 0);
    FakeClockNow = 110000;
    SpeechSay(L"4", 0);  // still the old choice, which then expires
    EXPECT_EQ(FakeRows[2].texts.back(), L"4");
    // The call at 110000 reached the limit and cleared the choice, so this one detects from the
    // top and finds row 0.
    SpeechSay(L"5", 0);
    EXPECT_EQ(FakeRows[0].texts.back(), L"5");
    EXPECT_EQ(FakeRows[2].unloads, 0);  // the old engine stays loaded
}

TEST_F(SpeechOutput, ExpiryKeepsWorkingPastTheSignedThirtyTwoBitTickRange) {
    // 24.9 days after boot a signed 32-bit difference against the initial 0
    // turns negative; the choice must still expire.
    const ULONGLONG starts[] = {0x80000000ULL + 5000, 0xFFFFFFFFULL - 2000, 0x100000000ULL * 3 + 7};
    // The starts lie just above 2^31, 2000 below the 32-bit maximum, so that the added 10000
    // crosses it, and beyond 3 * 2^32.
    for (ULONGLONG start : starts) {
        ResetFakeEngines(start);
        FakeRows[2].running = true;
        SpeechSay(L"a", 0);
        EXPECT_EQ(GetActiveScreenReaderEngine(), -1) << start;
        SpeechSay(L"b", 0);
        EXPECT_EQ(GetActiveScreenReaderEngine(), 2) << start;
        // Exactly the limit after the expiry made by "a", so "c" is spoken and the choice is
        // dropped again.
        FakeClockNow += 10000;
        SpeechSay(L"c", 0);
        EXPECT_EQ(GetActiveScreenReaderEngine(), -1) << start;
    }
}

TEST_F(SpeechOutput, FixedEngineIsUsedUntestedAndNeverExpires) {
    // Choosing a row by hand also switches automatic selection off. Row 3 is not marked as
    // running, which shows that it is used without a detection call.
    EXPECT_EQ(SpeechSetValue(SpeechIdActiveEngine, 3), 1);
    EXPECT_EQ(SpeechGetValue(SpeechIdAutoSelect), 0);
    FakeRows[3].sayResult = 1;
    EXPECT_EQ(SpeechSay(L"fixed", 0), 1);
    EXPECT_EQ(FakeRows[3].detects, 0);
    FakeClockNow += 60000;
    SpeechSay(L"later", 0);
    EXPECT_EQ(GetActiveScreenReaderEngine(), 3);

    // Rows run from 0 to 7, so 8 is refused and the earlier choice stays. -1 is accepted and means
    // automatic selection.
    EXPECT_EQ(SpeechSetValue(SpeechIdActiveEngine, 8), 0);
    EXPECT_EQ(GetActiveScreenReaderEngine(), 3);
    EXPECT_EQ(SpeechSetValue(SpeechIdActiveEngine, -1), 1);
    EXPECT_EQ(SpeechGetValue(SpeechIdAutoSelect), 1);
    EXPECT_EQ(GetActiveScreenReaderEngine(), -1);
}

TEST_F(SpeechOutput, FixedEngineThatIsGoneFallsBackToDetection) {
    SpeechSetValue(SpeechIdActiveEngine, 1);
    FakeRows[1].sayResult = 0;
    FakeRows[6].running = true;
    EXPECT_EQ(SpeechSay(L"x", 0), 1);
    EXPECT_EQ(FakeRows[1].unloads, 1);
    EXPECT_EQ(FakeRows[6].texts.back(), L"x");
    // The fallback served the request but did not switch automatic selection back on.
    EXPECT_EQ(SpeechGetValue(SpeechIdAutoSelect), 0);
}

TEST_F(SpeechOutput, ValueAndStringIdentifiers) {
    FakeRows[5].running = true;
    EXPECT_EQ(SpeechGetValue(SpeechIdStoredFlag), 1);
    // The setter returns the new flag, not a success code: 7 is reduced to 1, and the 0 returned
    // for 0 is no failure.
    EXPECT_EQ(SpeechSetValue(SpeechIdStoredFlag, 7), 1);
    EXPECT_EQ(SpeechSetValue(SpeechIdStoredFlag, 0), 0);
    EXPECT_EQ(SpeechGetValue(SpeechIdStoredFlag), 0);

    EXPECT_EQ(SpeechGetValue(SpeechIdEngineDetect + 5), 1);
    EXPECT_EQ(SpeechGetValue(SpeechIdEngineDetect + 4), 0);
    EXPECT_EQ(GetActiveScreenReaderEngine(), -1);  // a row's detect does not choose it
    // Unlike GetActiveScreenReaderEngine, reading this value runs detection when nothing is
    // chosen, so the answer goes from -1 to 5.
    EXPECT_EQ(SpeechGetValue(SpeechIdActiveEngine), 5);
    EXPECT_STREQ(SpeechGetString(SpeechIdEngineName + 2), L"Fake2");
    EXPECT_EQ(SpeechGetString(SpeechIdEngineName + 8), nullptr);  // the active row has no getString
    EXPECT_EQ(SpeechGetValue(0x1234), 0);
    EXPECT_EQ(SpeechSetString(0x1234, L"x"), 0);

    FakeRows[5].running = false;
    // Row 5 is still the stored choice although it has stopped; -1 clears it so that the next read
    // has to detect.
    SpeechSetValue(SpeechIdActiveEngine, -1);
    EXPECT_EQ(SpeechGetValue(SpeechIdActiveEngine), -1);
}

TEST_F(SpeechOutput, NarrowFormsConvertByTheirCodePage) {
    FakeRows[0].running = true;
    SpeechSayUtf8("caf\xC3\xA9", 0);
    EXPECT_EQ(FakeRows[0].texts.back(), L"caf\u00e9");
    // Three UTF-8 bytes become the single character U+20AC. The fakes keep braille and speech in
    // the same list, so texts.back() shows either.
    BrailleDisplayUtf8("\xE2\x82\xAC");
    EXPECT_EQ(FakeRows[0].texts.back(), L"\u20ac");
    SpeechSayAnsi("plain", 1);
    EXPECT_EQ(FakeRows[0].texts.back(), L"plain");

    SetScreenReaderEnginesForTesting(nullptr);  // the real table's names
    const char* first = SpeechGetStringUtf8(SpeechIdEngineName + 2);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "NVDA");
    EXPECT_STREQ(SpeechGetStringAnsi(SpeechIdEngineName + 1), "Window eyes");
    EXPECT_EQ(SpeechGetStringUtf8(SpeechIdEngineName + 9), nullptr);
}

TEST(SpeechEngineTable, EightScreenReadersInPriorityOrder) {
    const wchar_t* const names[] = {L"JAWS", L"Window eyes", L"NVDA", L"System access",
                                    L"Supernova", L"ZoomText", L"ZDSR", L"Cobra"};
    const ScreenReaderEngine* table = GetScreenReaderEngines();
    for (int i = 0; i < ScreenReaderEngineCount; ++i) {
        EXPECT_STREQ(table[i].name, names[i]);
        EXPECT_TRUE(table[i].detect && table[i].say && table[i].stop && table[i].braille && table[i].unload);
        // The four value and string operations are optional and empty in each real row, so the
        // layer must check them before a call.
        EXPECT_FALSE(table[i].setValue || table[i].getValue || table[i].setString || table[i].getString);
    }
    // A row without a name follows the eight, so the table can also be walked until the name is
    // null.
    EXPECT_EQ(table[ScreenReaderEngineCount].name, nullptr);
    // Supernova, ZoomText and ZDSR share the braille operation that does nothing.
    EXPECT_EQ(table[4].braille, table[5].braille);
    EXPECT_EQ(table[5].braille, table[6].braille);
    // The shared operation reports 1, so braille sent to these screen readers does not look like a
    // failed engine.
    EXPECT_EQ(table[4].braille(L"x"), 1);
}

}  // namespace
