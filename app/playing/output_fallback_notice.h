#pragma once
// Telling the user, once, that the audio engine started on no sound device.

// Called by InitAudio after the engine started (UI thread). When the engine
// found no endpoint and plays to nowhere, the notice is written to the log
// and spoken as soon as the message loop runs (the speech queue starts after
// the audio); otherwise nothing happens. At most once per process.
void NoticeOutputFallback();
