#pragma once
// Tells the containers that FFmpeg decodes for us from a file's first bytes.
// Pure code: no Win32, no FFmpeg.
#include <cstddef>
#include <cstdint>

namespace bassffmpeg {

enum class Container { None, Mp4, Adts, Asf, Ape, WavPack, Aiff, RiffWave, Dsf, Dff, Tta, OggFlac, OggOther,
                       MpegTs };   // never sniffed: only HLS segments are opened as MPEG-TS

// `head` holds the first bytes of the file (a few KiB is plenty); an ID3v2
// tag at the start is stepped over when the head reaches past it.
Container SniffContainer(const unsigned char* head, size_t size);

// The size of an ID3v2 tag at the start of `head` (header and footer
// included), 0 when there is none.
size_t LeadingId3v2Size(const unsigned char* head, size_t size);

// True when the data begins with the signature of a container (RIFF, Ogg,
// MP4, ASF, IFF, Matroska and the others above): no MPEG audio stream,
// whatever frames its payload may hold.
bool IsContainerSignature(const unsigned char* head, size_t size);

} // namespace bassffmpeg
