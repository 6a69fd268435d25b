// MPEG audio frame headers: fields, frame lengths, the search for two
// frames in a row, and the frame count of an encoder's Info header.
#include "platform/bass/decoders/mpeg_frames.h"

#include <cstring>

#include "platform/bass/byte_readers.h"

namespace bass_standin {

namespace {

struct FrameHeader {
    int version;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1 (as coded; 1 is reserved)
    int layer;    // 1 to 3
    int rate;     // Hz
    std::size_t length;  // bytes, header included
    bool mono;
    bool crc;     // a 16-bit check follows the header
};

// kbit/s by bit-rate index 1 to 14; index 0 (free format) and 15 are refused.
const int kMpeg1Rates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // layer 1
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // layer 2
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // layer 3
};
const int kMpeg2Rates[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // layer 1
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // layers 2 and 3
};
const int kSampleRates[3] = {44100, 48000, 32000};  // MPEG 1; halved for 2, quartered for 2.5

bool ReadHeader(const unsigned char* h, FrameHeader& out) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
    const int version = (h[1] >> 3) & 3, layerBits = (h[1] >> 1) & 3;
    const int rateIndex = h[2] >> 4, sampleIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
    if (version == 1 || layerBits == 0 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3) return false;
    const int layer = 4 - layerBits;
    const int kbps = version == 3 ? kMpeg1Rates[layer - 1][rateIndex] : kMpeg2Rates[layer == 1 ? 0 : 1][rateIndex];
    const int rate = kSampleRates[sampleIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const long bits = long(kbps) * 1000;
    std::size_t length;
    if (layer == 1) length = std::size_t((12 * bits / rate + padding) * 4);
    else if (layer == 3 && version != 3) length = std::size_t(72 * bits / rate + padding);
    else length = std::size_t(144 * bits / rate + padding);
    out = {version, layer, rate, length, (h[3] >> 6) == 3, (h[1] & 1) == 0};
    return length > 4;
}

// Where the first frame starts: a header followed by one of the same
// version, layer and rate; -1 when none does within kMpegSearchBytes.
int64_t FirstFrame(const unsigned char* data, std::size_t size, FrameHeader& first) {
    const std::size_t last = size < kMpegSearchBytes ? size : kMpegSearchBytes;
    for (std::size_t at = 0; at + 4 <= last; ++at) {
        FrameHeader second;
        if (!ReadHeader(data + at, first)) continue;
        const std::size_t next = at + first.length;
        if (next + 4 <= size && ReadHeader(data + next, second) && second.version == first.version &&
            second.layer == first.layer && second.rate == first.rate)
            return int64_t(at);
    }
    return -1;
}

} // namespace

bool FindsMpegFrames(const unsigned char* data, std::size_t size) {
    FrameHeader first;
    return FirstFrame(data, size, first) >= 0;
}

int64_t InfoHeaderFrames(const unsigned char* data, std::size_t size) {
    FrameHeader h;
    const int64_t at = FirstFrame(data, size, h);
    if (at < 0 || h.layer != 3) return -1;
    // After the header (and its check) the side information, then the tag,
    // four bytes of flags, and the frame count when the flags' bit 0 is set.
    const std::size_t side = h.version == 3 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    const std::size_t tag = std::size_t(at) + 4 + (h.crc ? 2 : 0) + side;
    if (tag + 12 > size || tag + 12 > std::size_t(at) + h.length) return -1;
    const unsigned char* p = data + tag;
    if (std::memcmp(p, "Xing", 4) != 0 && std::memcmp(p, "Info", 4) != 0) return -1;
    if (!(p[7] & 1)) return -1;
    return Be32(p + 8);
}

} // namespace bass_standin
