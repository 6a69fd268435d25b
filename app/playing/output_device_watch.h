#pragma once
// The output device going away while the player runs (unplugged, its sound
// server stopped): said once, and followed when it comes back. The audio
// engine keeps every position while nothing can play and opens the device
// again by itself; while only the device chosen stays away, the default
// device plays in its place until it is back. The choice is kept
// throughout. UI thread only.

// Called every status refresh: says once that the device was lost, once
// that the default device plays while the one chosen is away, and that
// playback is on the chosen device again when it is back.
void WatchOutputDevice();
// The default device plays for the one chosen, and its return is watched for.
bool ChosenOutputDeviceAway();
// A play command: a lost device is tried again at once.
void RetryLostOutputDevice();
