#pragma once
// Tells the containers that FFmpeg decodes for us from a file's first bytes.
// Pure code: no Win32, no FFmpeg.
#include <cstddef>
#include <cstdint>

#include "platform/bass/byte_source.h"

namespace bassffmpeg {

enum class Container { None, Mp4, Adts, Asf, Ape, WavPack, Aiff, RiffWave, Dsf, Dff, Tta, OggFlac, OggOther,
                       MpegTs };   // never sniffed: only HLS segments are opened as MPEG-TS

// `head` holds the first bytes of the data (a few KiB is plenty). After an
// ID3v2 tag (`afterId3v2`: `head` starts where the tag ends) only the formats
// that may carry one in front are taken: APE, TTA, WavPack and ADTS.
Container SniffContainer(const unsigned char* head, size_t size, bool afterId3v2 = false);

// The container of a whole source, read from its start or, past an ID3v2 tag
// at the start of any size, from where the tag ends. The source's position is
// left anywhere.
Container SniffSource(bass_standin::ByteSource& src);

// True when the data begins with the signature of a container (RIFF, Ogg,
// MP4, ASF, IFF, Matroska and the others above): no MPEG audio stream,
// whatever frames its payload may hold.
bool IsContainerSignature(const unsigned char* head, size_t size);

} // namespace bassffmpeg
