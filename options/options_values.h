#pragma once
// The Options dialog's fixed value lists and the rules by which OK accepts
// what the fields hold. No window work: the dialog fills and reads its
// controls with these, and the tests check them as tables.
#include <string>

// One entry of a drop-down list: the text shown (English, never translated)
// and the value stored. A null text is built from the list's format.
struct ListItem {
    const wchar_t* text;
    int value;
};

struct ChoiceList {
    const ListItem* items;
    int count;
    // The item a value outside the list opens on; -1: no selection.
    int fallback;
    // For items without text: "%d ms", "%d kbps".
    const wchar_t* format;
};

extern const ChoiceList kRememberPosChoices;      // [Playback] RememberPosMinutes
extern const ChoiceList kVolumeStepChoices;       // [Playback] VolumeStep, percent
extern const ChoiceList kLanguageChoices;         // [General] Language: 0 English, 1 French
extern const ChoiceList kRecordingFormatChoices;  // [Recording] Format
extern const ChoiceList kBitrateChoices;          // [Recording] Bitrate, kbit/s
extern const ChoiceList kRateStepChoices;         // [Effects] RateStepMode
extern const ChoiceList kReverbChoices;           // CurrentReverbAlgorithm
extern const ChoiceList kBufferSizeChoices;       // [Advanced] BufferSize, ms
extern const ChoiceList kUpdatePeriodChoices;     // [Advanced] UpdatePeriod, ms
extern const ChoiceList kTempoAlgorithmChoices;   // [Advanced] TempoAlgorithm
extern const ChoiceList kAAFilterLengthChoices;   // [SoundTouch] AAFilterLength
extern const ChoiceList kInterpolationChoices;    // [SoundTouch] Algorithm
extern const ChoiceList kQualityPresetChoices;    // [Signalsmith] Preset

// The text of item `index`.
std::wstring ChoiceText(const ChoiceList& list, int index);
// The index of the first item holding `value`, else the list's fallback.
int ChoiceIndexFor(const ChoiceList& list, int value);

// The list value of [Playback] VolumeStep (a fraction): percent rounded down
// after adding a half.
int VolumeStepPercent(float fraction);

// The leading integer of a field's text as the C library's wide
// text-to-integer conversion reads it (0 when there is none), held in 32
// bits so that huge numbers stay outside every range.
int FieldInteger(const std::wstring& text);

// The field's integer when it lies in lo..hi (bounds included); false
// leaves *value as it was.
bool AcceptInteger(const std::wstring& text, int lo, int hi, int* value);
// The same for a decimal number (the leading number, 0 when there is none).
bool AcceptDecimal(const std::wstring& text, double lo, double hi, float* value);

// [Movement] CurrentSeek after the step boxes changed: a time or track step
// that is now off moves to the first step that is on (unchanged when none
// is); the chapter step (12) stays.
int CurrentSeekAfterChange(int currentSeek, const bool stepOn[12]);
// [Effects] CurrentEffect after the stream-parameter boxes changed: a
// parameter that is now off moves to the first one on (unchanged when none).
int CurrentEffectAfterChange(int currentEffect, const bool parameterOn[4]);
