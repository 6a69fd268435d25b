#pragma once
// A WAV decoder that reads its source front to back (a network body): the
// header up to the data chunk, then PCM (8/16/24/32-bit integer or 32-bit
// float, also in the extensible layout) converted to float. The length comes
// from the data chunk's size; 0 or 0xFFFFFFFF there means an endless stream.
#include <memory>

#include "platform/bass/decoder.h"

namespace bassnet {

// Null when the source does not start with a RIFF/WAVE header this reads
// (*error = BASS_ERROR_FILEFORM).
std::unique_ptr<bass_standin::Decoder> OpenStreamingWavDecoder(std::shared_ptr<bass_standin::ByteSource> src,
                                                               int* error);

} // namespace bassnet
