// MPEG audio frame headers: fields, frame lengths, and the search for two
// frames in a row.
#include "platform/bass/decoders/mpeg_frames.h"

namespace bass_standin {

namespace {

struct FrameHeader {
    int version;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1 (as coded; 1 is reserved)
    int layer;    // 1 to 3
    int rate;     // Hz
    std::size_t length;  // bytes, header included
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
    out = {version, layer, rate, length};
    return length > 4;
}

} // namespace

bool FindsMpegFrames(const unsigned char* data, std::size_t size) {
    const std::size_t last = size < kMpegSearchBytes ? size : kMpegSearchBytes;
    for (std::size_t at = 0; at + 4 <= last; ++at) {
        FrameHeader first, second;
        if (!ReadHeader(data + at, first)) continue;
        const std::size_t next = at + first.length;
        if (next + 4 <= size && ReadHeader(data + next, second) && second.version == first.version &&
            second.layer == first.layer && second.rate == first.rate)
            return true;
    }
    return false;
}

} // namespace bass_standin
