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

// The channel count of the frame whose first block is at `offset`: what its
// channel-info metadata says, else the sum of its blocks' channels (ffmpeg
// writes none for a multichannel file without a channel mask); 0 for a
// frame of one block, which tells mono or stereo by its flags.
int WavPackChannelCount(bass_standin::ByteSource& src, int64_t offset);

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
