#include "platform/bass/ffmpeg/wavpack_blocks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/bass/byte_readers.h"

namespace bassffmpeg {
namespace {

using bass_standin::ByteSource;
using bass_standin::Le24;
using bass_standin::Le32;

constexpr int kHeaderBytes = 32;
constexpr int64_t kBlockLimit = 1 << 20;          // FFmpeg's bound on a block's size
constexpr uint32_t kInitialBlock = 0x800;
constexpr int kIdChannelInfo = 0x0D;
// How far a search for a block runs: a frame of eight channels' blocks.
constexpr int64_t kSearchBytes = 8 * kBlockLimit;
constexpr int64_t kChunkBytes = 16 * 1024;   // a search's reads: a block is found within a few

constexpr int kOddSize = 0x40;   // a sub-block id's flag: one byte fewer than its words hold
constexpr int kLargeSize = 0x80;

// The byte size of the metadata sub-block at `p` (its data, pad byte excluded).
size_t SubBlockSize(const unsigned char* p) {
    size_t size = (p[0] & kLargeSize) ? size_t(Le24(p + 1)) * 2 : size_t(p[1]) * 2;
    return (p[0] & kOddSize) ? size - 1 : size;
}

// The offset in a block (its header first) of its channel-info sub-block,
// with the whole of it inside the block; -1 when there is none.
int64_t ChannelInfoAt(const unsigned char* block, size_t bytes) {
    // Metadata sub-blocks: an id byte, a size in 16-bit words (one byte, or
    // three with the id's 0x80).
    for (size_t at = kHeaderBytes; at + 2 <= bytes;) {
        const int id = block[at];
        const size_t header = (id & kLargeSize) ? 4 : 2;
        if (at + header > bytes) break;
        const size_t size = SubBlockSize(block + at);
        const size_t stored = (size + 1) & ~size_t(1);
        if (at + header + stored > bytes) break;
        if ((id & 0x3F) == kIdChannelInfo) return size >= 1 && header == 2 ? int64_t(at) : -1;
        at += header + stored;
    }
    return -1;
}

bool ReadBlockAt(ByteSource& src, int64_t at, WavPackBlock* block) {
    unsigned char h[kHeaderBytes];
    return bass_standin::ReadAt(src, at, h, kHeaderBytes) && ParseWavPackBlock(h, at, block);
}

} // namespace

bool NextWavPackFrame(ByteSource& src, int64_t from, int64_t limit, WavPackBlock* found) {
    std::vector<unsigned char> chunk(size_t(kChunkBytes + kHeaderBytes));
    const int64_t stop = std::min(limit, from + kSearchBytes);
    for (int64_t at = from; at < stop; at += kChunkBytes) {
        const int64_t want = std::min<int64_t>(int64_t(chunk.size()), limit - at);
        if (want < kHeaderBytes || !bass_standin::ReadAt(src, at, chunk.data(), want)) return false;
        for (int64_t i = 0; i + kHeaderBytes <= want && i < kChunkBytes; ++i) {
            if (chunk[size_t(i)] != 'w' || std::memcmp(&chunk[size_t(i)], "wvpk", 4) != 0) continue;
            WavPackBlock b;
            if (ParseWavPackBlock(&chunk[size_t(i)], at + i, &b) && b.samples > 0 && (b.flags & kInitialBlock) &&
                b.offset + b.bytes <= limit) {
                *found = b;
                return true;
            }
        }
    }
    return false;
}

bool ParseWavPackBlock(const unsigned char* h, int64_t offset, WavPackBlock* block) {
    if (std::memcmp(h, "wvpk", 4) != 0) return false;
    const uint32_t size = Le32(h + 4);
    const unsigned version = unsigned(h[8] | h[9] << 8);
    if (size < 24 || size > kBlockLimit || version < 0x402 || version > 0x410) return false;
    block->offset = offset;
    block->bytes = int64_t(size) + 8;
    block->index = int64_t(Le32(h + 16)) | int64_t(h[10]) << 32;
    block->samples = Le32(h + 20);
    block->flags = Le32(h + 24);
    return true;
}

WavPackChannelInfo ReadWavPackChannelInfo(ByteSource& src, int64_t offset) {
    WavPackChannelInfo info;
    WavPackBlock block;
    if (!ReadBlockAt(src, offset, &block)) return info;
    std::vector<unsigned char> b(size_t(std::min<int64_t>(block.bytes, kChunkBytes)));
    if (!bass_standin::ReadAt(src, offset, b.data(), int64_t(b.size()))) return info;
    const int64_t at = ChannelInfoAt(b.data(), b.size());
    if (at < 0) return info;
    const size_t size = SubBlockSize(&b[size_t(at)]);
    const unsigned char* body = &b[size_t(at) + 2];
    // The count, then the mask; a 12-bit count (less one) in the long forms.
    info.channels = size >= 6 ? (body[0] | (body[2] & 0x0F) << 8) + 1 : body[0];
    if (size == 1) {
        // Its id without the odd-size flag holds two bytes: the count, then
        // the pad byte as the mask.
        info.countOnly = true;
        info.mendAt[0] = offset + at;
        info.mendTo[0] = uint8_t(b[size_t(at)] & ~kOddSize);
        info.mendAt[1] = offset + at + 3;
        info.mendTo[1] = 0;
    }
    return info;
}

void GiveWavPackMasks(unsigned char* data, size_t bytes) {
    for (size_t at = 0; at + kHeaderBytes <= bytes;) {
        WavPackBlock block;
        if (!ParseWavPackBlock(data + at, 0, &block) || uint64_t(block.bytes) > bytes - at) return;
        const int64_t info = ChannelInfoAt(data + at, size_t(block.bytes));
        if (info >= 0 && SubBlockSize(data + at + info) == 1) {
            data[at + size_t(info)] &= uint8_t(~kOddSize);   // two bytes now: the count and the pad
            data[at + size_t(info) + 3] = 0;                 // the pad as mask: no speakers named
        }
        at += size_t(block.bytes);
    }
}

int64_t WavPackSamples(ByteSource& src, const WavPackBlock& first, int64_t end) {
    // From the end back: the last final block that ends where the data ends
    // or where another block begins (a last frame cut short does not count).
    std::vector<unsigned char> chunk(size_t(kChunkBytes + kHeaderBytes));
    const int64_t floor = std::max(first.offset, end - kSearchBytes);
    for (int64_t top = end; top > floor;) {
        const int64_t at = std::max(floor, top - kChunkBytes);
        const int64_t want = std::min<int64_t>(end - at, int64_t(chunk.size()));
        if (want < kHeaderBytes || !bass_standin::ReadAt(src, at, chunk.data(), want)) return -1;
        for (int64_t i = std::min<int64_t>(top - at, want - kHeaderBytes); i >= 0; --i) {
            if (chunk[size_t(i)] != 'w' || std::memcmp(&chunk[size_t(i)], "wvpk", 4) != 0) continue;
            WavPackBlock b, next;
            if (!ParseWavPackBlock(&chunk[size_t(i)], at + i, &b) || !b.final() || b.samples == 0) continue;
            const int64_t blockEnd = b.offset + b.bytes;
            if (blockEnd > end) continue;
            if (blockEnd != end && !ReadBlockAt(src, blockEnd, &next)) continue;
            return std::max<int64_t>(b.index + b.samples - first.index, 0);
        }
        top = at;
    }
    return -1;
}

bool FindWavPackBlock(ByteSource& src, const WavPackBlock& first, int64_t end, int64_t sample, WavPackBlock* found) {
    WavPackBlock best = first;
    const int64_t target = first.index + sample;
    if (target < first.index + int64_t(first.samples)) {
        *found = first;
        return true;
    }
    int64_t lo = first.offset + first.bytes, hi = end;
    // Bisection over the bytes: each probe reads the first frame's block at
    // or after the middle; the range shrinks to a block or two.
    while (hi - lo > 2 * kChunkBytes) {
        const int64_t mid = lo + (hi - lo) / 2;
        WavPackBlock b;
        if (!NextWavPackFrame(src, mid, end, &b) || b.offset >= hi || b.index > target) {
            hi = mid;
            continue;
        }
        best = b;
        lo = b.offset + b.bytes;
    }
    // Then block by block to the last one that begins at or before the target.
    for (int steps = 0; steps < 256; ++steps) {
        WavPackBlock next;
        if (!NextWavPackFrame(src, best.offset + best.bytes, end, &next) || next.index > target) break;
        best = next;
    }
    *found = best;
    return true;
}

} // namespace bassffmpeg
