// What the Options dialog's lists open on and store, and what OK accepts
// from its fields, as tables of cases.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "options/options_values.h"

namespace {

// A stored value opens on an item of its list, which OK then stores: values
// outside the list become the list's fallback.
TEST(OptionsLists, StoredValuesOpenOnTheirItemOrTheFallback) {
    const struct {
        const char* name;
        const ChoiceList& list;
        int stored;
        int index;     // -1: nothing selected
        int afterOk;   // the value OK stores from that item
    } cases[] = {
        {"buffer 250 ms", kBufferSizeChoices, 250, 3, 500},
        {"buffer 1000 ms", kBufferSizeChoices, 1000, 4, 1000},
        {"update period 7 ms", kUpdatePeriodChoices, 7, 4, 100},
        {"update period 5 ms", kUpdatePeriodChoices, 5, 0, 5},
        {"volume step 3 %", kVolumeStepChoices, 3, 1, 2},
        {"volume step 25 %", kVolumeStepChoices, 25, 6, 25},
        {"remember position 15 min", kRememberPosChoices, 15, 0, 0},
        {"remember position -5 min", kRememberPosChoices, -5, 0, 0},
        {"remember position 45 min", kRememberPosChoices, 45, 5, 45},
        {"bitrate 200", kBitrateChoices, 200, 2, 192},
        {"bitrate 320", kBitrateChoices, 320, 5, 320},
        {"AA filter 48", kAAFilterLengthChoices, 48, 2, 32},
        {"AA filter 128", kAAFilterLengthChoices, 128, 4, 128},
        {"format FLAC", kRecordingFormatChoices, 3, 3, 3},
        {"tempo algorithm Signalsmith", kTempoAlgorithmChoices, 2, 2, 2},
        {"reverb off", kReverbChoices, 0, 0, 0},
        {"interpolation Shannon", kInterpolationChoices, 2, 2, 2},
        {"preset cheaper", kQualityPresetChoices, 1, 1, 1},
        {"rate step semitone", kRateStepChoices, 1, 1, 1},
        {"rate step 5 has no item", kRateStepChoices, 5, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int index = ChoiceIndexFor(c.list, c.stored);
        EXPECT_EQ(index, c.index);
        if (index >= 0) {
            EXPECT_EQ(c.list.items[index].value, c.afterOk);
        }
    }
}

TEST(OptionsLists, ItemTexts) {
    const struct {
        const ChoiceList& list;
        int index;
        const wchar_t* text;
    } cases[] = {
        {kBitrateChoices, 0, L"128 kbps"},   {kBufferSizeChoices, 5, L"2000 ms"},
        {kUpdatePeriodChoices, 0, L"5 ms"},  {kVolumeStepChoices, 0, L"1%"},
        {kLanguageChoices, 1, L"Fran\u00e7ais"}, {kRememberPosChoices, 0, L"Off"},
        {kAAFilterLengthChoices, 0, L"8"},   {kRecordingFormatChoices, 2, L"OGG Vorbis"},
        {kTempoAlgorithmChoices, 1, L"Speedy (Google) - Nonlinear speech speedup"},
        {kBitrateChoices, 6, L""},
    };
    for (const auto& c : cases) EXPECT_EQ(ChoiceText(c.list, c.index), c.text);
    EXPECT_EQ(kVolumeStepChoices.count, 7);
    EXPECT_EQ(kAAFilterLengthChoices.count, 5);
    // Every listed AA filter length lies in the range OK accepts.
    for (int i = 0; i < kAAFilterLengthChoices.count; ++i) {
        int value = 0;
        EXPECT_TRUE(AcceptInteger(ChoiceText(kAAFilterLengthChoices, i), 8, 128, &value));
    }
}

TEST(OptionsLists, VolumeStepPercentRoundsTheFraction) {
    const struct {
        float fraction;
        int percent;
    } cases[] = {{0.01f, 1}, {0.02f, 2}, {0.05f, 5}, {0.15f, 15}, {0.25f, 25}, {0.034f, 3}, {0.035f, 4}};
    for (const auto& c : cases) EXPECT_EQ(VolumeStepPercent(c.fraction), c.percent) << c.fraction;
}

// Out-of-range texts leave the setting as it was; the bounds are accepted.
TEST(OptionsFields, IntegersAndDecimalsInTheirRanges) {
    const struct {
        const wchar_t* text;
        int lo, hi;
        bool accepted;
        int value;
    } integers[] = {
        {L"40", 0, 200, true, 40},          {L"", 0, 200, true, 0},  // emptied: automatic
        {L"", 1, 1000, false, 0},           {L"0", 1, 1000, false, 0},
        {L"1000", 1, 1000, true, 1000},     {L"1001", 1, 1000, false, 0},
        {L"-5", 0, 50, false, 0},           {L"42abc", 0, 50, true, 42},
        {L"  7", 0, 50, true, 7},           {L"abc", 0, 50, true, 0},
        {L"99999999999", 0, 20000, false, 0}, {L"20000", 0, 20000, true, 20000},
        {L"4294967336", 0, 100, false, 0},  // does not wrap around into the range
    };
    for (const auto& c : integers) {
        SCOPED_TRACE(testing::Message() << std::wstring(c.text).size() << " chars, " << c.lo << ".." << c.hi);
        int value = -123;
        EXPECT_EQ(AcceptInteger(c.text, c.lo, c.hi, &value), c.accepted);
        EXPECT_EQ(value, c.accepted ? c.value : -123);
    }
    const struct {
        const wchar_t* text;
        double lo, hi;
        bool accepted;
        float value;
    } decimals[] = {
        {L"600", 20, 500, false, 0},   {L"20", 20, 500, true, 20},    {L"500", 20, 500, true, 500},
        {L"19.9", 20, 500, false, 0},  {L"120.5", 20, 500, true, 120.5f}, {L"", 20, 500, false, 0},
        {L"5000", 200, 5000, true, 5000}, {L"2k", 2000, 20000, false, 0}, {L"20000", 2000, 20000, true, 20000},
    };
    for (const auto& c : decimals) {
        float value = -1.0f;
        EXPECT_EQ(AcceptDecimal(c.text, c.lo, c.hi, &value), c.accepted) << testing::PrintToString(c.value);
        EXPECT_EQ(value, c.accepted ? c.value : -1.0f);
    }
    EXPECT_EQ(FieldInteger(L"-99999999999"), INT_MIN);
}

// The current seek step and effect follow their boxes: a choice whose box
// was cleared moves to the first one on; with none on it stays.
TEST(OptionsFields, CurrentChoicesFollowTheirBoxes) {
    bool steps[12] = {};
    steps[1] = true;  // 5 seconds
    steps[4] = true;  // 1 minute
    EXPECT_EQ(CurrentSeekAfterChange(3, steps), 1) << "30 seconds cleared";
    EXPECT_EQ(CurrentSeekAfterChange(4, steps), 4) << "still on";
    EXPECT_EQ(CurrentSeekAfterChange(12, steps), 12) << "the chapter step stays";
    bool none[12] = {};
    EXPECT_EQ(CurrentSeekAfterChange(3, none), 3);

    const struct {
        bool on[4];
        int current, after;
    } effects[] = {
        {{true, false, false, false}, 2, 0},
        {{false, false, false, true}, 2, 3},
        {{false, false, false, false}, 2, 2},
        {{true, true, true, true}, 2, 2},
    };
    for (const auto& c : effects) EXPECT_EQ(CurrentEffectAfterChange(c.current, c.on), c.after);
}

} // namespace
