#pragma once
// What a network body is, told from its first bytes and its content type
// before any decoder reads it. Pure code: no Win32.
#include <string>

namespace bassnet {

enum class BodyKind { Unknown, Mp3, Ogg, Flac, Wav, Aac, Mp4, Text, Ts };

// `head`: the first bytes of the body (64 are plenty); `contentType` lower
// case without parameters. MPEG audio, possibly after an ID3v2 tag, is what
// is left: mpg123 decides.
BodyKind SniffBody(const std::string& head, const std::string& contentType);

// An HLS segment's body: MPEG-TS by its sync byte, else as any body.
BodyKind SniffHlsSegment(const std::string& head);

// Whether the answer to `url` is an HLS playlist: by its content type, or by
// an address whose path ends in ".m3u8".
bool IsHlsAddress(const std::string& url, const std::string& contentType);

} // namespace bassnet
