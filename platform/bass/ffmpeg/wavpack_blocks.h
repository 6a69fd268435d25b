#pragma once
// WavPack's blocks as they lie in a file, read from their 32-byte headers:
// the channel count a first block's metadata gives, the sample count the
// blocks hold, and the block a seek starts from. What FFmpeg's demuxer takes
// from the first header alone (the total, the channel mask) may be damaged
// or "unassigned"; the blocks themselves say what is there. Pure code.
#include <cstdint>

#include "platform/bass/byte_source.h"

namespace bassffmpeg {

struct WavPackBlock {
    int64_t offset = 0;      // of its "wvpk" in the source
    int64_t bytes = 0;       // the whole block, header included
    int64_t index = 0;       // its first sample (40 bits)
    uint32_t samples = 0;    // per channel, 0 for a block of metadata only
    uint32_t flags = 0;
    bool final() const { return (flags & 0x1000) != 0; }   // the last block of its frame
};

// The block header at `h` (32 bytes); false when it is none of a version
// FFmpeg decodes or of an impossible size.
bool ParseWavPackBlock(const unsigned char* h, int64_t offset, WavPackBlock* block);

// The first block at or after `from` that begins a frame of samples and ends
// by `limit`; false when there is none within a few MiB.
bool NextWavPackFrame(bass_standin::ByteSource& src, int64_t from, int64_t limit, WavPackBlock* found);

// A first block's channel-info metadata: the channel count, and where it
// gives that count alone, without a channel mask ("unassigned", as the
// wavpack encoder writes for an extensible WAV of mask 0): FFmpeg refuses
// such a sub-block, so the engine hands it over as the count and a mask of
// none, these two bytes of the source changed.
struct WavPackChannelInfo {
    int channels = 0;   // 0: no channel info (a mono or stereo file)
    bool countOnly = false;
    int64_t mendAt[2] = {-1, -1};   // offsets in the source
    unsigned char mendTo[2] = {};
};
WavPackChannelInfo ReadWavPackChannelInfo(bass_standin::ByteSource& src, int64_t offset);

// In the blocks of one packet (a frame), each count-only channel info is
// made a count and a mask of 0 (its pad byte). `bytes` of `data`.
void GiveWavPackMasks(unsigned char* data, size_t bytes);

// The samples the file's blocks hold, from its first sample-carrying block
// at `first` to the last whole frame before `end` (where trailing tags
// begin): the last block's index and count, less the first's index. -1 when
// no last block is found within a few MiB of the end.
int64_t WavPackSamples(bass_standin::ByteSource& src, const WavPackBlock& first, int64_t end);

// The first block of a frame whose samples begin at or before `sample`
// (counted from `first`), found by bisection over the bytes between `first`
// and `end`; false when none is found.
bool FindWavPackBlock(bass_standin::ByteSource& src, const WavPackBlock& first, int64_t end, int64_t sample,
                      WavPackBlock* found);

} // namespace bassffmpeg
