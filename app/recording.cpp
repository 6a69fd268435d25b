// Least bodies until recording is built: nothing ever records.
#include "app/recording.h"

bool IsRecording = false;

void ToggleRecording() {}
void StopRecording() {}
