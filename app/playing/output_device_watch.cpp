// The lost output device: one notice, the default device standing in for the
// one chosen while it is away, and the way back to it.
#include "app/playing/output_device_watch.h"

#include "app/playing/audio_output.h"
#include "app/playing/output_devices.h"
#include "app/program/text_helpers.h"
#include "platform/bass/include/bass_device.h"

namespace {

bool LossSaid = false;  // the device is lost and the user has heard it
// The device chosen that the default device plays for, once said; 0 when none.
int AwaySaidFor = 0;

}  // namespace

void WatchOutputDevice() {
    if (BASS_IsStarted() == BASS_ACTIVE_PAUSED_DEVICE) {
        if (!LossSaid) {
            LossSaid = true;
            SayTranslated("The audio device is not available. Playback goes on when it is back.");
        }
        return;
    }
    LossSaid = false;
    // The choice stays: OutputDeviceNumber and [Playback] DeviceName still
    // name the device, and the engine goes back to it once it is there.
    if (OutputDeviceNumber > 1 && BASS_GetDevice() == 1) {
        if (AwaySaidFor != OutputDeviceNumber) {
            AwaySaidFor = OutputDeviceNumber;
            SayTranslated("The audio device is not available. Playing on the default device until it is back.");
        }
        return;
    }
    // Back on the device chosen (not on one the user has switched to since).
    if (AwaySaidFor && AwaySaidFor == OutputDeviceNumber && BASS_GetDevice() == DWORD(AwaySaidFor))
        SaySwitchedTo(GetDeviceName(AwaySaidFor));
    AwaySaidFor = 0;
}

bool ChosenOutputDeviceAway() { return AwaySaidFor != 0; }

void RetryLostOutputDevice() {
    if (BASS_IsStarted() == BASS_ACTIVE_PAUSED_DEVICE) BASS_Start();
}
