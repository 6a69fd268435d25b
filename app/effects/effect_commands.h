#pragma once
// The effect keys. A few keys reach every parameter by acting on one
// selected at a time, and only on what is switched on, so the list stays
// short; every change is spoken, since it cannot be seen. UI thread only.
#include <string>
#include <vector>

void AdjustSelectedParameter(int direction);  // +1 one step up, -1 down
void SelectAdjacentParameter(int offset);     // -1 previous, +1 next (no wrap-around)
void ResetSelectedParameter();
void MinimizeSelectedParameter();
void MaximizeSelectedParameter();
void ToggleEffect(int group);                 // 0 cycles the reverb kind, 1-7 switch a group
void ToggleStreamParameter(int index);        // 0-3 volume, pitch, tempo, rate

// The selection moved by offset within the available parameters (clamped,
// no wrap-around), then announced; "No parameters available" when none.
void MoveParameterSelection(int offset);
// One step of the selected parameter (see effect_commands.cpp), then announced.
void StepSelectedParameter(int direction);
// Speaks the selected parameter and its value when [Speech] Effect is on.
void AnnounceSelectedParameter();
// The identifiers the keys can select now, in table order: the enabled
// stream parameters, the current reverb algorithm's rows, the rows of every
// switched-on group 1-7.
std::vector<int> ListAvailableParameters();
// The parameter the keys act on; 0 (Volume) at start.
extern int SelectedParameterId;
// The spoken text of a parameter at a value ("Volume 100%", "Rate 1.25x").
const char* FormatParameterAnnouncement(int id, float value, char* buffer, int size);
// The same announcement in the active language (UTF-8): the name, and a unit
// spoken as a word, translated.
std::string TranslatedParameterAnnouncement(int id, float value);
