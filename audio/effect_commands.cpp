// Least bodies until the effect keys are built: the keys do nothing.
#include "audio/effect_commands.h"

void AdjustSelectedParameter(int) {}
void SelectAdjacentParameter(int) {}
void ResetSelectedParameter() {}
void MinimizeSelectedParameter() {}
void MaximizeSelectedParameter() {}
void ToggleEffect(int) {}
void ToggleStreamParameter(int) {}
