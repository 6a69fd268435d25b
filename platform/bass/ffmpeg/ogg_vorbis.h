#pragma once
// Ogg Vorbis through FFmpeg's Vorbis decoder, the Ogg pages read by us
// (ogg_vorbis_decoder.cpp).
#include <memory>

#include "platform/bass/decoder.h"

namespace bassffmpeg {

// Whether the Ogg data at the start of `src` (after an ID3v2 tag) holds a
// Vorbis stream. Leaves the source's position anywhere.
bool LooksLikeOggVorbis(bass_standin::ByteSource& src);

// Opens on the calling thread, which then reads, seeks and frees the
// decoder (FFmpeg allocates as it decodes: never the mixing thread). A
// seekable source is a whole file: chained links, length, seeks; another is
// read front to back (a network body), its links one after the other. Null
// with *error: BASS_ERROR_FILEFORM (no Vorbis stream, or damaged headers),
// BASS_ERROR_CODEC, BASS_ERROR_FILEOPEN or BASS_ERROR_MEM.
std::unique_ptr<bass_standin::Decoder> OpenOggVorbis(std::shared_ptr<bass_standin::ByteSource> src, int* error);

// A file's: told from its first pages on the calling thread, then decoded
// ahead on a thread of its own.
std::unique_ptr<bass_standin::Decoder> OpenOggVorbisFile(std::shared_ptr<bass_standin::ByteSource> src, int* error);

} // namespace bassffmpeg
