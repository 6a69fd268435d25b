#pragma once
// Network streams: BASS_StreamCreateURL and BASS_AAC_StreamCreateURL share
// this opener; they differ in the formats they accept.
#include <windows.h>

#include "bass.h"
#include "platform/bass/net/decoder_choice.h"

namespace bassnet {

// Connects, detects the format from the first bytes of the body, opens a
// decoder on the growing buffer and makes a stream of it. 0 with the BASS
// error set on failure.
HSTREAM OpenNetStream(const void* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user,
                      NetFormats formats);

} // namespace bassnet
