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
constexpr uint32_t kMonoBlock = 0x4;
constexpr int kIdChannelInfo = 0x0D;
// How far a search for a block runs: a frame of eight channels' blocks.
constexpr int64_t kSearchBytes = 8 * kBlockLimit;
constexpr int64_t kChunkBytes = 64 * 1024;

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

int WavPackChannelCount(ByteSource& src, int64_t offset) {
    WavPackBlock block;
    if (!ReadBlockAt(src, offset, &block)) return 0;
    std::vector<unsigned char> b(size_t(std::min<int64_t>(block.bytes, kChunkBytes)));
    if (!bass_standin::ReadAt(src, offset, b.data(), int64_t(b.size()))) return 0;
    // Metadata sub-blocks: an id byte, a size in 16-bit words (one byte, or
    // three with the id's 0x80), one pad byte less with the id's 0x40.
    for (size_t at = kHeaderBytes; at + 2 <= b.size();) {
        const int id = b[at];
        size_t size = 0;
        if (id & 0x80) {
            if (at + 4 > b.size()) break;
            size = size_t(Le24(&b[at + 1])) * 2;
            at += 4;
        } else {
            size = size_t(b[at + 1]) * 2;
            at += 2;
        }
        const size_t stored = size;
        if (id & 0x40) --size;
        if ((id & 0x3F) == kIdChannelInfo && size >= 2 && at + size <= b.size()) {
            // The count, then the mask; a 12-bit count (less one) in the long forms.
            const int count = size >= 6 ? (b[at] | (b[at + 2] & 0x0F) << 8) + 1 : b[at];
            return count;
        }
        at += stored;
    }
    // No channel info: each block of the first frame carries one or two channels.
    if (block.final()) return 0;
    int channels = 0;
    for (int64_t at = offset; channels <= 16; at += block.bytes) {
        if (!ReadBlockAt(src, at, &block)) return 0;
        channels += (block.flags & kMonoBlock) ? 1 : 2;
        if (block.final()) return channels;
    }
    return 0;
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
