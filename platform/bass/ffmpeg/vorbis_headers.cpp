/*
 * Checks and reads Vorbis header packets held in memory, and laces two of them together for the
 * decoder. Both parsers go through IsVorbisHeader first, so at least seven bytes are there before
 * any later offset is used. Their outputs may be partly written when a parse fails.
 */
#include "platform/bass/ffmpeg/vorbis_headers.h"

#include <cstring>

#include "platform/bass/byte_readers.h"

namespace bassffmpeg {

bool IsVorbisHeader(const unsigned char* packet, size_t bytes, unsigned char type) {
    return bytes >= 7 && packet[0] == type && std::memcmp(packet + 1, "vorbis", 6) == 0;
}

bool ParseVorbisIdentification(const unsigned char* p, size_t bytes, VorbisIdentification* id) {
    if (bytes < 30 || !IsVorbisHeader(p, bytes, 1) || bass_standin::Le32(p + 7) != 0) return false;
    id->channels = p[11];
    const uint32_t rate = bass_standin::Le32(p + 12);
    id->bitrateMax = int32_t(bass_standin::Le32(p + 16));
    id->bitrateNominal = int32_t(bass_standin::Le32(p + 20));
    id->bitrateMin = int32_t(bass_standin::Le32(p + 24));
    // Two powers of two share this byte: 0xB8 gives small 8 (256 samples) and large 11 (2048).
    const int small = p[28] & 15, large = p[28] >> 4;
    if (id->channels == 0 || rate == 0 || rate > 1000000 || small < 6 || large > 13 || small > large ||
        !(p[29] & 1))
        return false;
    id->rate = int(rate);
    return true;
}

bool ParseVorbisComments(const unsigned char* p, size_t bytes, std::string* list, std::string* vendor) {
    if (!IsVorbisHeader(p, bytes, 3)) return false;
    size_t at = 7;
    auto field = [&](std::string* into) {
        // `at` never passes `bytes`, so this subtraction cannot wrap.
        if (bytes - at < 4) return false;
        const size_t n = bass_standin::Le32(p + at);
        at += 4;
        if (bytes - at < n) return false;
        into->assign(reinterpret_cast<const char*>(p + at), n);
        at += n;
        return true;
    };
    if (!field(vendor) || bytes - at < 4) return false;
    uint32_t count = bass_standin::Le32(p + at);
    at += 4;
    list->clear();
    std::string entry;
    // A huge count is harmless: each entry uses up at least its four length bytes, so the packet's
    // end stops the loop.
    for (; count > 0; --count) {
        if (!field(&entry)) return false;
        list->append(entry);
        list->push_back('\0');
    }
    list->push_back('\0');
    return true;
}

std::string LacedVorbisHeaders(const std::string& identification, const std::string& setup) {
    static const char kEmptyComments[] = "\x03vorbis\0\0\0\0\0\0\0\0\x01";
    const std::string comments(kEmptyComments, sizeof kEmptyComments - 1);
    std::string laced(1, '\x02');
    // A size of 255 becomes FF 00, as a byte below 255 ends it; the setup header's size is not
    // stored, being what remains.
    for (const std::string* h : {&identification, &comments}) {
        size_t n = h->size();
        for (; n >= 255; n -= 255) laced.push_back('\xFF');
        laced.push_back(char(n));
    }
    return laced + identification + comments + setup;
}

} // namespace bassffmpeg
