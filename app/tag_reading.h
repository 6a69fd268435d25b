#pragma once
// Tags and stream titles of the current item.
#include <windows.h>

#include <string>

// UTF-8 value of a tag of `channel` (name compared without regard to case);
// empty when absent or when the channel is 0.
std::string GetTag(DWORD channel, const char* name);
// Normalised current stream title (UTF-8), empty when none.
std::string GetStreamTitle(DWORD channel);
// "icy-name" of a network stream, empty when none.
std::string GetStationName(DWORD channel);
// "icy-br" in kbit/s, 0 when none or channel 0.
int GetIcyBitrate(DWORD channel);

// MSG_STREAM_TITLE_CHANGED on the UI thread: take up the new stream title.
void OnStreamTitleChanged();
