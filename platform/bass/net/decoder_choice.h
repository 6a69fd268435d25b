#pragma once
// Which decoder reads a network body of a kind (stream_sniffing.h): the one
// that reads the growing buffer front to back while it downloads, and the
// one that reopens the complete body to seek in it.
#include <memory>

#include "platform/bass/decoder.h"
#include "platform/bass/net/stream_sniffing.h"

namespace bassnet {

class NetBuffer;

// BASS_StreamCreateURL takes every format we decode; BASS_AAC_StreamCreateURL
// only AAC, MP4 and (HLS segments) MPEG-TS.
enum class NetFormats { General, AacOnly };

// On the stream's decoding thread: a decoder reading `buffer` as a pipe.
// Null with *error = BASS_ERROR_FILEFORM when the kind is none of `formats`.
std::unique_ptr<bass_standin::Decoder> OpenBodyDecoder(BodyKind kind, const std::shared_ptr<NetBuffer>& buffer,
                                                       NetFormats formats, int* error);

// Opens a seekable decoder on a complete body; null where a kind has none.
using Reopener = std::unique_ptr<bass_standin::Decoder> (*)(std::shared_ptr<bass_standin::ByteSource>, int*);
Reopener ReopenerFor(BodyKind kind, NetFormats formats);

} // namespace bassnet
