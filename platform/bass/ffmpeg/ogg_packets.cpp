#include "platform/bass/ffmpeg/ogg_packets.h"

#include <algorithm>
#include <cstring>

#include "platform/bass/byte_readers.h"
#include "platform/bass/ffmpeg/ogg_pages.h"

namespace bassffmpeg {
namespace {

constexpr size_t kHeaderBytes = kOggHeaderBytes;
// The largest page (65307 bytes) twice, so a page is always whole in it.
constexpr size_t kBufferBytes = 2 * 65536;
constexpr size_t kReadBytes = 16 * 1024;

// Ogg's CRC-32: polynomial 0x04C11DB7, not reflected, starting at 0.
struct CrcTable {
    uint32_t v[256];
    CrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            v[i] = r;
        }
    }
};

uint32_t PageCrc(const unsigned char* page, size_t bytes) {
    static const CrcTable table;
    uint32_t crc = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned char b = (i >= 22 && i < 26) ? 0 : page[i];   // the checksum's own field as zeros
        crc = (crc << 8) ^ table.v[((crc >> 24) ^ b) & 0xFF];
    }
    return crc;
}

} // namespace

OggPageReader::OggPageReader(bass_standin::ByteSource& src) : src_(src), buf_(kBufferBytes) {}

bool OggPageReader::StartAt(int64_t offset) {
    begin_ = end_ = 0;
    bufOffset_ = offset;
    ended_ = false;
    return src_.tell() == offset || src_.seek(offset);
}

bool OggPageReader::StartsWithPage(int64_t offset) {
    return StartAt(offset) && Fill(4) && std::memcmp(buf_.data() + begin_, "OggS", 4) == 0;
}

bool OggPageReader::Fill(size_t bytes) {
    while (end_ - begin_ < bytes) {
        if (ended_) return false;
        if (begin_ > 0 && end_ == buf_.size()) {
            std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
            bufOffset_ += int64_t(begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        // What the page needs, at least a block: a seek reads little past its page.
        const size_t want = std::min(buf_.size() - end_, std::max(bytes - (end_ - begin_), kReadBytes));
        const int64_t n = src_.read(buf_.data() + end_, int64_t(want));
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        end_ += size_t(n);
    }
    return true;
}

bool OggPageReader::Next(OggPageView* page) {
    bool gap = false;
    for (;;) {
        if (!Fill(kHeaderBytes)) return false;
        const unsigned char* h = buf_.data() + begin_;
        if (std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) {
            // Not a page here: on to the next "OggS" in what is at hand.
            const unsigned char* to = buf_.data() + end_;
            const unsigned char* found = std::search(h + 1, to, "OggS", "OggS" + 4);
            begin_ = found == to ? std::max(begin_ + 1, end_ - 3) : size_t(found - buf_.data());
            gap = true;
            continue;
        }
        if (!Fill(kHeaderBytes + h[26])) return false;
        h = buf_.data() + begin_;
        OggPageHeader head;
        ParseOggPageHeader(h, end_ - begin_, &head);
        const size_t bytes = size_t(head.bytes);
        if (!Fill(bytes)) {
            // The data ends inside this page: perhaps a false "OggS"; look on
            // in what is at hand.
            if (!ended_ || end_ - begin_ <= 4) return false;
            ++begin_;
            gap = true;
            continue;
        }
        h = buf_.data() + begin_;
        if (PageCrc(h, bytes) != bass_standin::Le32(h + 22)) {
            ++begin_;
            gap = true;
            continue;
        }
        page->offset = bufOffset_ + int64_t(begin_);
        page->bytes = head.bytes;
        page->continued = (head.flags & 1) != 0;
        page->first = (head.flags & 2) != 0;
        page->last = (head.flags & 4) != 0;
        page->granule = head.granule;
        page->serial = head.serial;
        page->sequence = head.sequence;
        page->segments = head.segments;
        page->lacing = h + kHeaderBytes;
        page->body = h + kHeaderBytes + head.segments;
        page->afterGap = gap;
        begin_ += bytes;
        return true;
    }
}

void OggPacketAssembler::Reset() {
    partial_.clear();
    joined_.clear();
    done_.clear();
    inPacket_ = dropping_ = haveSequence_ = false;
    gap_ = false;
}

void OggPacketAssembler::Add(const OggPageView& page) {
    done_.clear();
    gap_ = page.afterGap || (haveSequence_ && page.sequence != sequence_ + 1);
    haveSequence_ = true;
    sequence_ = page.sequence;
    if (gap_ || !page.continued) {
        if (inPacket_) gap_ = true;   // a packet's rest is missing
        partial_.clear();
        inPacket_ = false;
        dropping_ = false;
    }
    // A page going on with a packet whose start we never had: its rest goes.
    if (page.continued && !inPacket_) dropping_ = true;
    if (!page.continued) dropping_ = false;
    joined_.clear();
    size_t at = 0, start = 0;
    for (int i = 0; i < page.segments; ++i) {
        const size_t len = page.lacing[i];
        at += len;
        if (len == 255) continue;
        // A packet ends with this segment.
        if (dropping_) {
            dropping_ = false;
        } else if (inPacket_) {
            if (partial_.size() + (at - start) <= kMaxPacketBytes) {
                partial_.insert(partial_.end(), page.body + start, page.body + at);
                joined_.swap(partial_);
                done_.push_back({joined_.data(), joined_.size()});
            }
        } else {
            done_.push_back({page.body + start, at - start});
        }
        partial_.clear();
        inPacket_ = false;
        start = at;
    }
    if (start < at || (page.segments > 0 && page.lacing[page.segments - 1] == 255)) {
        // A packet goes on onto the next page.
        if (!dropping_) {
            if (partial_.size() + (at - start) > kMaxPacketBytes) {
                partial_.clear();
                dropping_ = true;
            } else {
                partial_.insert(partial_.end(), page.body + start, page.body + at);
            }
        }
        inPacket_ = !dropping_;
    }
}

} // namespace bassffmpeg
