#pragma once
// Recording of the playing output to a file. UI thread only.

// A recording runs.
extern bool IsRecording;

void ToggleRecording();
void StopRecording();
