#pragma once
// The pages of one logical stream in an Ogg file, found by their headers
// (each followed by the next): where a seek starts reading, by bisection
// over the bytes rather than FFmpeg's own search, which may read most of
// the file to reach a late page. Pure code.
#include <cstddef>
#include <cstdint>

#include "platform/bass/byte_source.h"

namespace bassffmpeg {

struct OggPage {
    int64_t offset = 0;    // of its "OggS" in the source
    int64_t bytes = 0;     // header and body
    int64_t granule = -1;  // the position at the end of its last completed packet
};

// The fixed header of a page and its segment table.
struct OggPageHeader {
    int64_t bytes = 0;     // header and body
    int64_t granule = -1;
    uint32_t serial = 0, sequence = 0;
    unsigned char flags = 0;   // 1: continued packet, 2: first page, 4: last page
    int segments = 0;
};
constexpr int kOggHeaderBytes = 27;   // before the segment table
// The header at `h` (`n` bytes of it at hand); false when it is none, or its
// segment table lies beyond `n`.
bool ParseOggPageHeader(const unsigned char* h, size_t n, OggPageHeader* page);

// The serial number of the stream whose page starts the source; false when
// no page does.
bool FirstOggSerial(bass_standin::ByteSource& src, uint32_t* serial);

// The last page of the stream `serial` between `from` and `end` whose
// granule position is above 0 and at most `granule`: a decode from its start
// gives no frame past it. False when no such page is found.
bool FindOggPage(bass_standin::ByteSource& src, uint32_t serial, int64_t from, int64_t end, int64_t granule,
                 OggPage* found);

} // namespace bassffmpeg
