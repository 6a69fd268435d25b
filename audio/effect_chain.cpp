// The effects themselves are not built yet: the group switches are only
// stored, and the chain is the gain stage alone.
#include "audio/effect_chain.h"

#include <windows.h>

#include "audio/volume_dsp.h"

int CurrentReverbAlgorithm = 0;
bool StreamParameterEnabled[4] = {true, false, false, false};

static bool EffectGroupEnabled[8] = {};

void ApplyEffectChain(DWORD outputStream) { ApplyGainStage(outputStream); }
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
