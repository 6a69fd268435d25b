#include "platform/bass/decoders/flac_frames.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/bass/byte_readers.h"

namespace bass_standin {
namespace {

constexpr size_t kStreamInfoBytes = 34;
// Tail windows searched for the last frame: most frames are a few KiB; the
// largest possible (65535 samples of 8 channels of 32 bits) about 2 MiB.
constexpr int64_t kTailWindows[] = {256 * 1024, 4 * 1024 * 1024};
constexpr int kMaxTailHeaders = 8;   // headers whose CRC-16 is tried before the search gives up

uint8_t Crc8(const unsigned char* p, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t Crc16(const unsigned char* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i]) << 8;
        for (int b = 0; b < 8; ++b) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// A frame header that could belong to this stream: its fields agree with STREAMINFO.
bool FitsStream(const FlacFrameHeader& h, const FlacStreamInfo& info) {
    return h.channels == info.channels && (h.bits == 0 || h.bits == info.bits) && (h.rate == 0 || h.rate == info.rate) &&
           (info.maxBlock == 0 || h.blockSize <= info.maxBlock);
}

} // namespace

bool ParseFlacStreamInfo(const unsigned char* p, size_t n, FlacStreamInfo* info) {
    if (n < kStreamInfoBytes) return false;
    info->minBlock = Be16(p);
    info->maxBlock = Be16(p + 2);
    info->rate = Be24(p + 10) >> 4;
    info->channels = ((p[12] >> 1) & 0x07) + 1;
    info->bits = ((p[12] & 0x01) << 4 | p[13] >> 4) + 1;
    info->totalSamples = uint64_t(p[13] & 0x0F) << 32 | Be32(p + 14);
    return info->rate > 0 && info->maxBlock >= 16;
}

bool ReadFlacLayout(ByteSource& src, int64_t start, FlacLayout* layout) {
    unsigned char head[8 + kStreamInfoBytes];
    if (!ReadAt(src, start, head, sizeof head) || std::memcmp(head, "fLaC", 4) != 0) return false;
    if ((head[4] & 0x7F) != 0 || Be24(head + 5) < kStreamInfoBytes) return false;
    if (!ParseFlacStreamInfo(head + 8, kStreamInfoBytes, &layout->info)) return false;
    // Each block: a last-block flag and type, a 24-bit length.
    int64_t at = start + 4;
    const int64_t size = src.size();
    for (int blocks = 0; blocks < 1 << 16; ++blocks) {
        unsigned char h[4];
        if (!ReadAt(src, at, h, 4)) return false;
        at += 4 + int64_t(Be24(h + 1));
        if (size >= 0 && at > size) return false;
        if (h[0] & 0x80) {
            layout->audioStart = at;
            return true;
        }
    }
    return false;
}

bool ParseFlacFrameHeader(const unsigned char* p, size_t n, FlacFrameHeader* h) {
    static const uint32_t kRates[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    static const int kBits[8] = {0, 8, 12, -1, 16, 20, 24, 32};
    if (n < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
    h->variable = (p[1] & 0x01) != 0;
    const int blockCode = p[2] >> 4, rateCode = p[2] & 0x0F;
    const int assignment = p[3] >> 4, bitsCode = (p[3] >> 1) & 0x07;
    if (blockCode == 0 || rateCode == 15 || assignment > 10 || kBits[bitsCode] < 0 || (p[3] & 0x01)) return false;
    h->channels = assignment < 8 ? assignment + 1 : 2;
    h->bits = kBits[bitsCode];
    // The number, UTF-8 coded: up to 36 bits in seven bytes.
    size_t at = 4;
    int more = 0;
    uint64_t v = p[at];
    if (v < 0x80) more = 0;
    else if ((v & 0xE0) == 0xC0) { more = 1; v &= 0x1F; }
    else if ((v & 0xF0) == 0xE0) { more = 2; v &= 0x0F; }
    else if ((v & 0xF8) == 0xF0) { more = 3; v &= 0x07; }
    else if ((v & 0xFC) == 0xF8) { more = 4; v &= 0x03; }
    else if ((v & 0xFE) == 0xFC) { more = 5; v &= 0x01; }
    else if (v == 0xFE && h->variable) { more = 6; v = 0; }
    else return false;
    ++at;
    for (int i = 0; i < more; ++i, ++at) {
        if (at >= n || (p[at] & 0xC0) != 0x80) return false;
        v = v << 6 | (p[at] & 0x3F);
    }
    h->number = v;
    if (blockCode == 1) h->blockSize = 192;
    else if (blockCode <= 5) h->blockSize = 576u << (blockCode - 2);
    else if (blockCode == 6) { if (at + 1 > n) return false; h->blockSize = p[at] + 1u; at += 1; }
    else if (blockCode == 7) { if (at + 2 > n) return false; h->blockSize = Be16(p + at) + 1u; at += 2; }
    else h->blockSize = 256u << (blockCode - 8);
    if (rateCode < 12) h->rate = kRates[rateCode];
    else if (rateCode == 12) { if (at + 1 > n) return false; h->rate = p[at] * 1000u; at += 1; }
    else { if (at + 2 > n) return false; h->rate = Be16(p + at) * (rateCode == 13 ? 1u : 10u); at += 2; }
    if (at + 1 > n || Crc8(p, at) != p[at]) return false;
    h->headerBytes = at + 1;
    return true;
}

int64_t FlacSamplesByLastFrame(ByteSource& src, const FlacLayout& layout, int64_t audioEnd) {
    std::vector<unsigned char> tail;
    for (const int64_t window : kTailWindows) {
        const int64_t from = std::max(layout.audioStart, audioEnd - window);
        if (audioEnd - from < 16) return -1;
        tail.resize(size_t(audioEnd - from));
        if (!ReadAt(src, from, tail.data(), int64_t(tail.size()))) return -1;
        const uint16_t stored = Be16(&tail[tail.size() - 2]);
        // From the end back: the first header whose frame runs to the end with
        // its CRC-16 right is the last frame's. A few headers that fail it may
        // lie inside the last frame's data; past those, the frames do not run
        // to the end (cut short, or junk after them).
        int checked = 0;
        for (size_t at = tail.size() - 2; at-- > 0 && checked < kMaxTailHeaders;) {
            if (tail[at] != 0xFF) continue;
            FlacFrameHeader h;
            if (!ParseFlacFrameHeader(&tail[at], tail.size() - 2 - at, &h) || !FitsStream(h, layout.info)) continue;
            if (Crc16(&tail[at], tail.size() - 2 - at) == stored)
                return int64_t(h.FirstSample(layout.info.maxBlock) + h.blockSize);
            ++checked;
        }
        if (checked > 0 || from == layout.audioStart) break;
    }
    return -1;
}

} // namespace bass_standin
