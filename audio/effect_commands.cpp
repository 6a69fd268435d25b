// The effect keys are not built yet: they do nothing.
#include "audio/effect_commands.h"

void AdjustSelectedParameter(int) {}
void SelectAdjacentParameter(int) {}
void ResetSelectedParameter() {}
void MinimizeSelectedParameter() {}
void MaximizeSelectedParameter() {}
void ToggleEffect(int) {}
void ToggleStreamParameter(int) {}
