// The lost output device: one notice, and the default device taking over.
#include "app/output_device_watch.h"

#include "app/audio_output.h"
#include "app/text_helpers.h"
#include "platform/bass/include/bass_device.h"
#include "settings/settings.h"

namespace {

bool LossSaid = false;  // the device is lost and the user has heard it

}  // namespace

void WatchOutputDevice() {
    if (BASS_IsStarted() == BASS_ACTIVE_PAUSED_DEVICE) {
        if (!LossSaid) {
            LossSaid = true;
            SayTranslated("The audio device is not available. Playback goes on when it is back.");
        }
        return;
    }
    if (!LossSaid) return;
    LossSaid = false;
    // The engine opened the default device: the one chosen is gone.
    if (OutputDeviceNumber > 1 && BASS_GetDevice() == 1) {
        OutputDeviceNumber = -1;
        Playback.DeviceName.clear();
    }
}

void RetryLostOutputDevice() {
    if (BASS_IsStarted() == BASS_ACTIVE_PAUSED_DEVICE) BASS_Start();
}
