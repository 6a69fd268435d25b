#pragma once
// The output device's own state, for the few callers that follow it (the
// player's device watch): whether the output runs or its device is lost, and
// starting it again.
#include "bass.h"

#ifdef __cplusplus
extern "C" {
#endif

// The output: BASS_ACTIVE_PLAYING, or BASS_ACTIVE_PAUSED_DEVICE while the
// device is lost (unplugged, its sound server gone; nothing plays and no
// position moves until it is back); BASS_ACTIVE_STOPPED before BASS_Init.
DWORD WINAPI BASS_IsStarted(void);
// Starts the output; a lost device is tried again at once (it is also
// tried about once a second by itself). While only the device chosen stays
// away the default device plays instead, and BASS_GetDevice reports 1 until
// the chosen one is back and plays again.
BOOL WINAPI BASS_Start(void);

#ifdef __cplusplus
}
#endif
