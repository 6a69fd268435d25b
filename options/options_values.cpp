// The Options dialog's value lists and acceptance rules.
#include "options/options_values.h"

#include <climits>
#include <cwchar>

#include "settings/settings_text.h"

namespace {

// Provides the drop-down lists of the Options dialog and the rules that turn field text and
// changed boxes into settings. Choices binds an item array to its length, its fallback index and
// an optional number format. ChoiceIndexFor goes from a stored value to a list position, and
// ChoiceText from a position to the text shown. The Accept functions parse and range-check a
// field, and the CurrentAfterChange functions move a selection away from a switched-off entry. The
// functions keep no state and depend on their arguments alone.
const ListItem kRememberPosItems[] = {
    {L"Off", 0},         {L"5 minutes", 5},   {L"10 minutes", 10}, {L"20 minutes", 20},
    {L"30 minutes", 30}, {L"45 minutes", 45}, {L"60 minutes", 60},
};
const ListItem kVolumeStepItems[] = {
    {L"1%", 1}, {L"2%", 2}, {L"5%", 5}, {L"10%", 10}, {L"15%", 15}, {L"20%", 20}, {L"25%", 25},
};
const ListItem kLanguageItems[] = {{L"English", 0}, {L"Fran\u00e7ais", 1}};
const ListItem kRecordingFormatItems[] = {
    {L"WAV (lossless)", 0}, {L"MP3", 1}, {L"OGG Vorbis", 2}, {L"FLAC (lossless)", 3},
};
// Null texts make ChoiceText build the label from the value and the list's format, so 192 reads
// "192 kbps".
const ListItem kBitrateItems[] = {
    {nullptr, 128}, {nullptr, 160}, {nullptr, 192}, {nullptr, 224}, {nullptr, 256}, {nullptr, 320},
};
const ListItem kRateStepItems[] = {{L"0.01x", 0}, {L"Semitone", 1}};
const ListItem kReverbItems[] = {
    {L"Off", 0}, {L"Freeverb (Musical)", 1}, {L"DX8 (DirectX)", 2}, {L"I3DL2 (Environmental)", 3},
};
const ListItem kBufferSizeItems[] = {
    {nullptr, 100}, {nullptr, 200}, {nullptr, 300}, {nullptr, 500}, {nullptr, 1000}, {nullptr, 2000},
};
const ListItem kUpdatePeriodItems[] = {
    {nullptr, 5}, {nullptr, 10}, {nullptr, 20}, {nullptr, 50}, {nullptr, 100}, {nullptr, 200},
};
const ListItem kTempoAlgorithmItems[] = {
    {L"SoundTouch (BASS_FX) - Fast, good for speech", 0},
    {L"Speedy (Google) - Nonlinear speech speedup", 1},
    {L"Signalsmith Stretch - High quality time/pitch", 2},
};
const ListItem kAAFilterLengthItems[] = {{L"8", 8}, {L"16", 16}, {L"32", 32}, {L"64", 64}, {L"128", 128}};
const ListItem kInterpolationItems[] = {{L"Linear", 0}, {L"Cubic", 1}, {L"Shannon", 2}};
const ListItem kQualityPresetItems[] = {{L"Default (higher quality)", 0}, {L"Cheaper (lower CPU)", 1}};

// The fallback is a position in the list, not a value. It must lie below N, or be -1 for no
// selection.
template <int N>
constexpr ChoiceList Choices(const ListItem (&items)[N], int fallback, const wchar_t* format = nullptr) {
    return ChoiceList{items, N, fallback, format};
}

} // namespace

const ChoiceList kRememberPosChoices = Choices(kRememberPosItems, 0);
const ChoiceList kVolumeStepChoices = Choices(kVolumeStepItems, 1);
const ChoiceList kLanguageChoices = Choices(kLanguageItems, 0);
const ChoiceList kRecordingFormatChoices = Choices(kRecordingFormatItems, -1);
// Fallback 2 is the third item, 192 kbps.
const ChoiceList kBitrateChoices = Choices(kBitrateItems, 2, L"%d kbps");
const ChoiceList kRateStepChoices = Choices(kRateStepItems, -1);
const ChoiceList kReverbChoices = Choices(kReverbItems, -1);
const ChoiceList kBufferSizeChoices = Choices(kBufferSizeItems, 3, L"%d ms");
// Fallback 4 is the fifth item, 100 ms.
const ChoiceList kUpdatePeriodChoices = Choices(kUpdatePeriodItems, 4, L"%d ms");
const ChoiceList kTempoAlgorithmChoices = Choices(kTempoAlgorithmItems, -1);
const ChoiceList kAAFilterLengthChoices = Choices(kAAFilterLengthItems, 2);
const ChoiceList kInterpolationChoices = Choices(kInterpolationItems, -1);
const ChoiceList kQualityPresetChoices = Choices(kQualityPresetItems, -1);

std::wstring ChoiceText(const ChoiceList& list, int index) {
    // Also covers the -1 that ChoiceIndexFor can return, which gives an empty text.
    if (index < 0 || index >= list.count) return std::wstring();
    const ListItem& item = list.items[index];
    if (item.text) return item.text;
    wchar_t text[32] = {};
    // A list without a format shows the bare number. The 32 characters are ample for an int with
    // the units used here.
    std::swprintf(text, 32, list.format ? list.format : L"%d", item.value);
    return text;
}

// Compares values exactly and does not look for the nearest one. A volume step of 13 is not
// listed, so it gives fallback 1, the "2%" item.
int ChoiceIndexFor(const ChoiceList& list, int value) {
    for (int i = 0; i < list.count; ++i) {
        if (list.items[i].value == value) return i;
    }
    return list.fallback;
}

// The cast cuts off the fraction, so the added half makes it round: 0.126 becomes 12.6, then 13.1,
// then 13.
int VolumeStepPercent(float fraction) { return static_cast<int>(fraction * 100.0f + 0.5f); }

int FieldInteger(const std::wstring& text) {
    long long value = std::wcstoll(text.c_str(), nullptr, 10);
    // The limits are applied before narrowing. "3000000000" becomes 2147483647 here, whereas a
    // plain cast would wrap it to a negative number that a range might accept.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Text without a number reads as 0, so an empty field is accepted when lo..hi includes 0 and
// refused otherwise.
bool AcceptInteger(const std::wstring& text, int lo, int hi, int* value) {
    int number = FieldInteger(text);
    if (number < lo || number > hi) return false;
    *value = number;
    return true;
}

bool AcceptDecimal(const std::wstring& text, double lo, double hi, float* value) {
    double number = ParseLeadingDouble(text.c_str());
    // The range is checked in double precision, before the value is narrowed to float.
    if (number < lo || number > hi) return false;
    *value = static_cast<float>(number);
    return true;
}

namespace {

// The first index whose flag is on; -1 when none is.
int FirstOn(const bool* flags, int count) {
    for (int i = 0; i < count; ++i) {
        if (flags[i]) return i;
    }
    return -1;
}

// Returns current unchanged when it is outside 0..count-1, when its flag is on, or when no flag is
// on. With current 2 switched off and flag 1 the first one on, the result is 1. The search starts
// at the beginning, not at current.
int MoveOffSwitchedOff(int current, const bool* on, int count) {
    if (current < 0 || current >= count || on[current]) return current;
    int first = FirstOn(on, count);
    return first < 0 ? current : first;
}

} // namespace

// The chapter step, 12, is outside the 12 flags, so the bounds check in MoveOffSwitchedOff lets it
// through unchanged.
int CurrentSeekAfterChange(int currentSeek, const bool stepOn[12]) {
    return MoveOffSwitchedOff(currentSeek, stepOn, 12);
}

int CurrentEffectAfterChange(int currentEffect, const bool parameterOn[4]) {
    return MoveOffSwitchedOff(currentEffect, parameterOn, 4);
}
