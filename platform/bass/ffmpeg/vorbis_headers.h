#pragma once
// The three header packets of a Vorbis stream: what the identification
// header says, the comment list, and the headers laced together as FFmpeg's
// decoder takes them. Pure code.
#include <cstddef>
#include <cstdint>
#include <string>

namespace bassffmpeg {

struct VorbisIdentification {
    int channels = 0;
    int rate = 0;
    int32_t bitrateMax = 0, bitrateNominal = 0, bitrateMin = 0;   // bit/s, 0 or less: not said
};

// False when `packet` is no Vorbis identification header, or a damaged one
// (no channels or rate, block sizes out of the format's range).
bool ParseVorbisIdentification(const unsigned char* packet, size_t bytes, VorbisIdentification* id);
// Whether `packet` is a Vorbis header of that type (1, 3 or 5).
bool IsVorbisHeader(const unsigned char* packet, size_t bytes, unsigned char type);

// The comment header as "NAME=value\0...\0\0" and the vendor; false when it
// is damaged (a length beyond the packet).
bool ParseVorbisComments(const unsigned char* packet, size_t bytes, std::string* list, std::string* vendor);

// The identification and setup headers, with an empty comment header
// between them (the decoder reads none of it), in Xiph lacing.
std::string LacedVorbisHeaders(const std::string& identification, const std::string& setup);

} // namespace bassffmpeg
