#pragma once
// The effect keys: each command applies its change and speaks the result.
// UI thread only.

void AdjustSelectedParameter(int direction);  // +1 one step up, -1 down
void SelectAdjacentParameter(int offset);     // -1 previous, +1 next
void ResetSelectedParameter();
void MinimizeSelectedParameter();
void MaximizeSelectedParameter();
void ToggleEffect(int group);                 // 0 cycles the reverb kind, 1-7 switch a group
void ToggleStreamParameter(int index);        // 0-3 volume, pitch, tempo, rate
