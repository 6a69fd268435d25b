#pragma once
// Ogg read front to back: pages whose checksum holds, and the packets of one
// logical stream put together from their segments. Our own reading, so the
// engine keeps the positions, seeks and chained streams in its hands and
// hands FFmpeg only the codec's packets. Pure code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bass/byte_source.h"

namespace bassffmpeg {

struct OggPageView {
    int64_t offset = 0;        // of its "OggS" in the source
    int64_t bytes = 0;         // header and body
    uint32_t serial = 0;
    uint32_t sequence = 0;
    int64_t granule = -1;      // -1: no packet ends on it
    bool continued = false;    // its first segment goes on a packet begun before
    bool first = false;        // the first page of its logical stream
    bool last = false;         // the last page of its logical stream
    bool afterGap = false;     // bytes before it were no page (damage, or a start inside a page)
    const unsigned char* lacing = nullptr;
    int segments = 0;
    const unsigned char* body = nullptr;   // valid until the next read
};

class OggPageReader {
public:
    explicit OggPageReader(bass_standin::ByteSource& src);
    // Reads on from `offset` (a page's start, else the next page after it).
    bool StartAt(int64_t offset);
    // StartAt(offset), true when a page's signature is right there (so a
    // look at data that is no Ogg reads no more than a block).
    bool StartsWithPage(int64_t offset);
    // The next page whose checksum holds; false at the end of the data or on
    // a read error.
    bool Next(OggPageView* page);

private:
    bool Fill(size_t bytes);   // at least `bytes` after begin_, false when the data ends first

    bass_standin::ByteSource& src_;
    std::vector<unsigned char> buf_;
    size_t begin_ = 0, end_ = 0;
    int64_t bufOffset_ = 0;    // of buf_[0] in the source
    bool ended_ = false;
};

// The packets of one logical stream, from its pages in order. A page lost
// (a sequence number skipped, a packet's rest missing) drops the packet it
// cut and is told by gap().
class OggPacketAssembler {
public:
    // No packet grows beyond this (a comment with a cover picture may take
    // megabytes); a longer one is dropped.
    static constexpr size_t kMaxPacketBytes = 48u << 20;

    void Reset();   // before reading on elsewhere
    // Takes a page of the stream; the packets that end on it are then
    // packets(), in order (each valid until the next page).
    void Add(const OggPageView& page);
    struct Packet {
        const unsigned char* data;
        size_t bytes;
    };
    const std::vector<Packet>& packets() const { return done_; }
    bool gap() const { return gap_; }   // of the last page added

private:
    std::vector<unsigned char> partial_;   // a packet begun on an earlier page
    std::vector<unsigned char> joined_;    // one that ended on the last page added
    bool inPacket_ = false, dropping_ = false, haveSequence_ = false;
    uint32_t sequence_ = 0;
    std::vector<Packet> done_;   // into joined_ or the page's body
    bool gap_ = false;
};

} // namespace bassffmpeg
