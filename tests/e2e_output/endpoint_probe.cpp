// Test helper: starts the audio engine on the default device the way the
// player does and exits with the device it got (1 the default endpoint,
// 0 nowhere), or 100 when the engine did not start.
#include <windows.h>

#include "bass.h"

int main() {
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) return 100;
    const int device = int(BASS_GetDevice());
    BASS_Free();
    return device;
}
