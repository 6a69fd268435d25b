#pragma once
// FLAC's stream header and frame headers as they lie in a file: STREAMINFO
// and where the frames begin; each frame's header, which numbers the frame
// (or its first sample) and checks itself with a CRC-8; and the sample count
// the frames hold, read from the last frame, which STREAMINFO's total may not
// tell right (a damaged or never-filled header). Pure code.
#include <cstddef>
#include <cstdint>

#include "platform/bass/byte_source.h"

namespace bass_standin {

struct FlacStreamInfo {
    uint32_t minBlock = 0, maxBlock = 0;   // samples per frame (the last frame may be shorter)
    uint32_t rate = 0;
    int channels = 0, bits = 0;
    uint64_t totalSamples = 0;             // 0: not known
};

// Parses the 34 bytes of a STREAMINFO block.
bool ParseFlacStreamInfo(const unsigned char* p, size_t n, FlacStreamInfo* info);

struct FlacLayout {
    FlacStreamInfo info;
    int64_t audioStart = 0;   // the first frame, after every metadata block
};

// Reads "fLaC" at `start` and the metadata blocks after it. False when it is
// no FLAC stream or its first block is no STREAMINFO.
bool ReadFlacLayout(ByteSource& src, int64_t start, FlacLayout* layout);

struct FlacFrameHeader {
    uint64_t number = 0;      // the frame's number (fixed block size) or its first sample (variable)
    bool variable = false;
    uint32_t blockSize = 0;
    int channels = 0;
    int bits = 0;             // 0: STREAMINFO's
    uint32_t rate = 0;        // 0: STREAMINFO's
    size_t headerBytes = 0;   // CRC-8 included

    // The frame's first sample; `fixedBlock`: STREAMINFO's largest block size.
    uint64_t FirstSample(uint32_t fixedBlock) const { return variable ? number : number * fixedBlock; }
};

// The frame header at `p` (`n` bytes there); false when it is none (no sync
// code, a reserved value, a bad CRC-8).
bool ParseFlacFrameHeader(const unsigned char* p, size_t n, FlacFrameHeader* header);

// The samples the frames hold, from the first to the last frame, that which
// ends at `audioEnd` (where trailing tags begin) with a CRC-16 that checks;
// -1 when none is found near the end (a file cut short, trailing junk).
int64_t FlacSamplesByLastFrame(ByteSource& src, const FlacLayout& layout, int64_t audioEnd);

} // namespace bass_standin
