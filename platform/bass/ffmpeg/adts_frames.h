#pragma once
// The frames of a raw AAC (ADTS) file, read from their 7-byte headers alone:
// how many samples they hold (each raw data block 1024 at the header's rate)
// and where a seek may start. FFmpeg's raw demuxer knows neither: it counts
// no length and seeks by reading every packet from the start. Pure code.
#include <cstdint>
#include <vector>

#include "platform/bass/byte_source.h"

namespace bassffmpeg {

struct AdtsSeekPoint {
    int64_t offset;   // of a frame header in the source
    int64_t sample;   // the frame's first sample, at the header's rate
};

struct AdtsFrames {
    int64_t samples = -1;   // at the header's rate; -1 when no frames run from the start
    int headerRate = 0;     // Hz; HE-AAC decodes at twice this
    std::vector<AdtsSeekPoint> points;   // every kAdtsSeekSpacing frames, the first frame's first
};

constexpr int kAdtsSeekSpacing = 8;   // frames (8192 samples at most) between seek points

// Walks the frames from `start` (the first header, after any ID3v2 tag) to
// the first byte that is no frame header (a trailing tag) or the source's end.
AdtsFrames ScanAdtsFrames(bass_standin::ByteSource& src, int64_t start);

// The last seek point whose sample lies at or before `sample`.
AdtsSeekPoint AdtsSeekPointBefore(const AdtsFrames& frames, int64_t sample);

} // namespace bassffmpeg
