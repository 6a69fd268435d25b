// Least bodies until the effects are built: the group switches are stored and
// the chain consists of the gain stage alone.
#include "audio/effect_chain.h"

#include <windows.h>

#include "audio/volume_dsp.h"

int CurrentReverbAlgorithm = 0;
bool StreamParameterEnabled[4] = {true, false, false, false};

static bool EffectGroupEnabled[8] = {};

void ApplyEffectChain() { ApplyGainStage(); }
void RemoveEffectChain() { RemoveGainStage(); }

void SetEffectGroupEnabled(int group, bool on) {
    if (group < 0 || group > 7) return;
    EffectGroupEnabled[group] = on;
}

bool IsEffectGroupEnabled(int group) {
    if (group == 0) return CurrentReverbAlgorithm > 0;
    if (group < 0 || group > 7) return false;
    return EffectGroupEnabled[group];
}

void SetReverbAlgorithm(int algorithm) {
    if (algorithm < 0 || algorithm > 3) return;
    CurrentReverbAlgorithm = algorithm;
}
