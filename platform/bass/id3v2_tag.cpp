/*
 * Measures an ID3v2 tag from its first ten bytes, for a source's start or to check and rewrite a
 * copied header.
 */
#include "platform/bass/id3v2_tag.h"

#include <algorithm>
#include <cstring>

namespace bass_standin {

uint64_t Id3v2TagSize(const unsigned char* h, size_t n, Id3v2Extent extent) {
    if (n < 10 || std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF) return 0;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
    // Each size byte carries seven bits: 00 00 02 01 is 2 * 128 + 1 = 257, so 267 with the header.
    const uint64_t body = uint64_t(h[6]) << 21 | uint64_t(h[7]) << 14 | uint64_t(h[8]) << 7 | h[9];
    const bool footer = extent == Id3v2Extent::WithFooter && (h[5] & 0x10);
    return 10 + body + (footer ? 10 : 0);
}

int64_t LeadingId3v2Bytes(ByteSource& src) {
    unsigned char h[10];
    if (!ReadAt(src, 0, h, sizeof h)) return 0;
    return int64_t(Id3v2TagSize(h, sizeof h, Id3v2Extent::WithFooter));
}

void FitId3v2Header(std::string& tag) {
    if (tag.size() < 10 || tag.compare(0, 3, "ID3") != 0) return;
    auto* h = reinterpret_cast<unsigned char*>(tag.data());
    const uint64_t whole = Id3v2TagSize(h, tag.size(), Id3v2Extent::WithFooter);
    // The footer counts here, so a 267-byte copy flagged for one measures 277 and is rewritten.
    if (whole != 0 && whole <= tag.size()) return;
    // Four seven-bit bytes hold at most 28 bits, hence the cap.
    const uint64_t body = std::min<uint64_t>(tag.size() - 10, 0x0FFFFFFF);
    h[5] &= uint8_t(~0x10);   // the footer is not in the copy
    h[6] = uint8_t(body >> 21 & 0x7F);
    h[7] = uint8_t(body >> 14 & 0x7F);
    h[8] = uint8_t(body >> 7 & 0x7F);
    h[9] = uint8_t(body & 0x7F);
}

} // namespace bass_standin
