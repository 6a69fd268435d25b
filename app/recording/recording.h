#pragma once
// Recording of the playing output to a file. UI thread only.
#include <string>

// A recording runs: its encoder is still writing. False as soon as the
// output stream it sat on was freed (next item, stop, device switch).
bool IsRecording();

// Starts a recording of OutputStream when none runs, else stops it; a
// stopped stream has nothing to record. Does nothing while a call of its own
// is still showing a message box.
void ToggleRecording();
// Stops the running recording, speaking "Recording stopped"; nothing when
// none runs. A recording that took in nothing leaves no file.
void StopRecording();
// The output stream is about to be freed, or was (then the encoder went
// with it): ends the recording on it, saying "Recording stopped" when one
// ran (the next track, a station stopped, a device switch). Called wherever
// OutputStream is released, before the free where it can be.
void EndRecordingWithStream();
// Called every status refresh: a recording whose encoder ended by itself
// (a write failed: a full disk, a lost drive) is said to have stopped, with
// the folder it could not write to.
void WatchRecording();

// The name (no folder) for a recording started now in `format`, from
// [Recording] Template.
std::wstring BuildRecordingFileName(int format);
