/*
 * Carries out the keys that choose, change and switch audio parameters, and speaks the outcome.
 * The keys share one selected identifier, which is checked against the list of available
 * parameters when a key acts, not when something is switched off. A change goes from that check
 * through the live stream refusal and the parameter's table row to SetEffectParameter, and the
 * announcement then reads the value back. Identifiers 0 to 3 belong to the stream, 4 to 13 to the
 * reverb algorithms, and those from 14 on to the effect groups.
 */
#include "app/effects/effect_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/playing/audio_output.h"
#include "audio/effect_chain.h"
#include "audio/effect_parameters.h"
#include "common/text_conversion.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"

int SelectedParameterId = 0;

namespace {

// The twelfth root of two: twelve steps up double the rate.
constexpr float kSemitone = 1.0594631f;

const char* const kStreamParameterNames[4] = {"Volume", "Pitch", "Tempo", "Rate"};
// Indexed by effect group, so the order must follow the group numbers; kReverbNames is likewise
// indexed by the reverb algorithm.
const char* const kGroupNames[8] = {"Reverb",        "Echo",          "EQ",          "Compressor",
                                    "Stereo Width",  "Center Cancel", "Convolution", "3D Audio"};
const char* const kReverbNames[4] = {"Off", "Freeverb", "DX8 Reverb", "I3DL2 Reverb"};

// The volume is a factor: 1.0 is spoken as 100% and 4.0 as 400%.
float VolumeCeiling() { return Playback.AllowAmplify ? 4.0f : 1.0f; }

// The selection within the current list: the list's first entry when the
// selected parameter is not available; false (nothing to act on) when the
// list is empty.
bool FixSelection() {
    const std::vector<int> available = ListAvailableParameters();
    if (available.empty()) return false;
    if (std::find(available.begin(), available.end(), SelectedParameterId) == available.end())
        SelectedParameterId = available.front();
    return true;
}

// Tempo and rate cannot change on a stream without a length.
bool RefusedForLiveStream(int id) {
    if ((id != 2 && id != 3) || !IsLiveStream) return false;
    SpeakText(TranslateUtf8("Not available for live streams"), true);
    return true;
}

// The announcement speaks the selected parameter, so id must be SelectedParameterId. It reads the
// value back, so what is spoken is what is held, not what was asked for.
void SetAndAnnounce(int id, float value) {
    SetEffectParameter(id, value);
    AnnounceSelectedParameter();
}

// Reset, minimum and maximum: the row's default, minimum or maximum.
template <typename Pick>
void SetSelectedTo(Pick pick) {
    // The selection may move to another parameter here, so the identifier is read only afterwards.
    if (!FixSelection()) return;
    const int id = SelectedParameterId;
    if (RefusedForLiveStream(id)) return;
    const EffectParameterInfo* row = FindEffectParameter(id);
    if (!row) return;
    SetAndAnnounce(id, pick(*row));
}

// "Echo enabled", "Pitch disabled": one text per name and state, since the
// French words agree with the name.
void SpeakToggled(const char* name, bool on) {
    SpeakText(TranslateUtf8(std::string(name) + (on ? " enabled" : " disabled")), true);
}

}  // namespace

// Identifiers come out in ascending order. With volume and tempo enabled, reverb algorithm 2 and
// no groups on, the result is 0, 2, 7, 8, 9.
std::vector<int> ListAvailableParameters() {
    std::vector<int> ids;
    for (int id = 0; id < 4; ++id)
        if (StreamParameterEnabled[id]) ids.push_back(id);
    // First and last identifier for each algorithm. Entry 0, reverb off, is an empty range and is
    // skipped by the check below as well.
    const int firstReverb[4] = {0, 4, 7, 10}, lastReverb[4] = {-1, 6, 9, 13};
    const int algorithm = CurrentReverbAlgorithm;
    if (algorithm >= 1 && algorithm <= 3)
        for (int id = firstReverb[algorithm]; id <= lastReverb[algorithm]; ++id) ids.push_back(id);
    for (int id = 14; id < kEffectParameterCount; ++id)
        if (IsEffectGroupEnabled(EffectParameterTable[id].group)) ids.push_back(id);
    return ids;
}

// Writes into the caller's buffer and returns it, cutting the text if it does not fit. An unknown
// id or a size of zero or less returns an empty literal and leaves the buffer untouched, so
// callers should use the returned pointer.
const char* FormatParameterAnnouncement(int id, float value, char* buffer, int size) {
    const EffectParameterInfo* row = FindEffectParameter(id);
    if (!row || size <= 0) return "";
    switch (id) {
    case 0:
        // Adding 0.5 before the cast rounds to the nearest percent: 0.756 becomes 76.1 and is
        // spoken as 76.
        std::snprintf(buffer, size, "%s %d%s", row->name, static_cast<int>(value * 100.0f + 0.5f), row->unit);
        break;
    // These values lie around zero, so the sign is always written, as in "+3".
    case 1:
    case 18:
    case 19:
    case 20: std::snprintf(buffer, size, "%s %+.0f%s", row->name, value, row->unit); break;
    case 3: std::snprintf(buffer, size, "%s %.2f%s", row->name, value, row->unit); break;
    case 33: std::snprintf(buffer, size, "3D Mode: %s", value >= 0.5f ? "5.1 Surround" : "Binaural"); break;
    case 34: std::snprintf(buffer, size, "3D Rear Speaker: %s", value >= 0.5f ? "On" : "Off"); break;
    default: std::snprintf(buffer, size, "%s %.0f%s", row->name, value, row->unit); break;
    }
    return buffer;
}

std::string TranslatedParameterAnnouncement(int id, float value) {
    const EffectParameterInfo* row = FindEffectParameter(id);
    if (!row) return std::string();
    char text[96];
    if (id == 33 || id == 34) {
        // The whole text is the key: "3D Mode: Binaural", "3D Rear Speaker: On".
        return TranslateUtf8(FormatParameterAnnouncement(id, value, text, sizeof text));
    }
    // The name and a unit spoken as a word are translated; the number and
    // its symbol stay as they are.
    const std::string name = TranslateUtf8(row->name);
    // Neither format writes decimals, so the figure is the rounded number, with or without a plus
    // sign.
    const char* number = "%.0f";
    switch (id) {
    case 0: {
        std::snprintf(text, sizeof text, "%s %d%s", name.c_str(), static_cast<int>(value * 100.0f + 0.5f), row->unit);
        return text;
    }
    case 1:
    case 18:
    case 19:
    case 20: number = "%+.0f"; break;
    // The rate's decimals are written as the language writes them ("1,25x").
    case 3: return name + " " + WideToUtf8(DecimalText(value, 2)) + row->unit;
    default: break;
    }
    char figure[32];
    std::snprintf(figure, sizeof figure, number, value);
    // A unit spoken as a word agrees with the number as it is said.
    if (row->unit[0] == ' ') return name + " " + figure + WideToUtf8(TranslateCountedUnit(row->unit, std::atof(figure)));
    return name + " " + figure + row->unit;
}

void AnnounceSelectedParameter() {
    if (!Speech.Effect || !FindEffectParameter(SelectedParameterId)) return;
    SpeakText(TranslatedParameterAnnouncement(SelectedParameterId, GetEffectParameter(SelectedParameterId)), true);
}

void SelectAdjacentParameter(int offset) { MoveParameterSelection(offset); }

void AdjustSelectedParameter(int direction) { StepSelectedParameter(direction); }

// If the selected parameter is no longer available, the first one is chosen and the offset is
// ignored. With 0, 2 and 7 available, +1 from 2 selects 7; another +1 stays on 7 and speaks it
// again.
void MoveParameterSelection(int offset) {
    const std::vector<int> available = ListAvailableParameters();
    if (available.empty()) {
        SpeakText(TranslateUtf8("No parameters available"), true);
        return;
    }
    auto found = std::find(available.begin(), available.end(), SelectedParameterId);
    int position = 0;
    if (found != available.end()) {
        position = static_cast<int>(found - available.begin()) + offset;
        position = std::clamp(position, 0, static_cast<int>(available.size()) - 1);
    }
    SelectedParameterId = available[position];
    AnnounceSelectedParameter();
}

void StepSelectedParameter(int direction) {
    if (!FixSelection()) return;
    const int id = SelectedParameterId;
    if (RefusedForLiveStream(id)) return;
    const EffectParameterInfo* row = FindEffectParameter(id);
    if (!row) return;
    // Local copies, because the volume takes its ceiling and step from the settings instead of the
    // table.
    float minimum = row->minValue, maximum = row->maxValue, step = row->step;
    if (id == 0) {
        maximum = VolumeCeiling();
        step = Playback.VolumeStep;
    }
    float value = GetEffectParameter(id);
    // In this mode the rate moves by a factor, so a step up and a step down cancel out at any
    // rate. Only the sign of direction counts here; elsewhere it multiplies the step.
    if (id == 3 && Effects.RateStepMode == 1) {
        value = direction > 0 ? value * kSemitone : value / kSemitone;
        value = std::clamp(value, 0.25f, 4.0f);
    } else {
        value = value + static_cast<float>(direction) * step;
    }
    // This value goes round a circle instead of stopping at its limits: 185 becomes -175, while
    // 180 and -180 stay as they are.
    if (id == 32) {
        while (value > 180.0f) value -= 360.0f;
        while (value < -180.0f) value += 360.0f;
    } else if (id == 33 || id == 34) {
        // Steps past one end come in at the other. For a row from 0 to 1 in steps of 1 the range
        // is 2, so 2 becomes 0 and -1 becomes 1. The range has to be positive for the loops to
        // end.
        const float range = maximum - minimum + step;
        while (value > maximum) value -= range;
        while (value < minimum) value += range;
    } else {
        value = std::clamp(value, minimum, maximum);
    }
    SetAndAnnounce(id, value);
}

void ResetSelectedParameter() {
    SetSelectedTo([](const EffectParameterInfo& row) { return row.defaultValue; });
}

void MinimizeSelectedParameter() {
    SetSelectedTo([](const EffectParameterInfo& row) { return row.minValue; });
}

void MaximizeSelectedParameter() {
    // The volume uses the same ceiling as stepping does, so both keys stop at the same value.
    SetSelectedTo([](const EffectParameterInfo& row) { return row.id == 0 ? VolumeCeiling() : row.maxValue; });
}

// Changes only whether the keys can reach the parameter; its value is not touched here. A
// selection that just became unavailable is put right by the next key that acts on it.
void ToggleStreamParameter(int index) {
    if (index < 0 || index > 3) return;
    StreamParameterEnabled[index] = !StreamParameterEnabled[index];
    SpeakToggled(kStreamParameterNames[index], StreamParameterEnabled[index]);
}

void ToggleEffect(int group) {
    if (group == EFFECT_GROUP_REVERB) {
        // Cycles 0, 1, 2, 3 and back to 0. The name is looked up from the algorithm held after the
        // call, clamped so that it stays inside the table.
        SetReverbAlgorithm((CurrentReverbAlgorithm + 1) % 4);
        SpeakText(TranslateUtf8(std::string("Reverb: ") + kReverbNames[std::clamp(CurrentReverbAlgorithm, 0, 3)]), true);
        return;
    }
    if (group < EFFECT_GROUP_ECHO || group > EFFECT_GROUP_SPATIAL) return;
    SetEffectGroupEnabled(group, !IsEffectGroupEnabled(group));
    // What the switch holds now: 3D audio that could not be prepared is off again.
    SpeakToggled(kGroupNames[group], IsEffectGroupEnabled(group));
}
