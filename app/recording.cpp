// Recording is not built yet: does nothing, nothing ever records.
#include "app/recording.h"

bool IsRecording = false;

void ToggleRecording() {}
void StopRecording() {}
