#pragma once
// The output device going away while the player runs (unplugged, its sound
// server stopped): said once, and followed when it comes back. The audio
// engine keeps every position while nothing can play and opens the device
// again by itself (or the default device, when the one chosen is gone for
// good). UI thread only.

// Called every status refresh: says once that the device was lost; once
// sound plays again, a device gone for good is forgotten for the default
// device, as the device menu does when a device fails.
void WatchOutputDevice();
// A play command: a lost device is tried again at once.
void RetryLostOutputDevice();
