/*
 * Works out where DSD samples lie from the headers alone. DSF gives it in fmt fields at fixed
 * offsets, DSDIFF through a walk to its sample chunk, and both describe the data as equal groups
 * so that a frame number converts to a byte offset. The layout is filled only after the checks
 * pass, so an early return leaves dataStart at -1.
 */
#include "platform/bass/ffmpeg/dsd_layout.h"

#include <algorithm>
#include <cstring>

#include "platform/bass/byte_readers.h"

namespace bassffmpeg {

DsdLayout ReadDsdLayout(bass_standin::ByteSource& src, Container container, int channels) {
    DsdLayout out;
    const int64_t total = src.size();
    if (channels < 1 || total < 0) return out;
    unsigned char b[12];
    if (container == Container::Dsf) {
        // "DSD " (28 bytes), "fmt " (its size at 32): the sample count per
        // channel at 64, the block size per channel at 72; then "data".
        unsigned char fmt[48];
        if (!bass_standin::ReadAt(src, 28, fmt, sizeof fmt)) return out;
        const uint64_t fmtSize = bass_standin::Le64(fmt + 4);
        const uint64_t count = bass_standin::Le64(fmt + 36);
        const uint32_t block = bass_standin::Le32(fmt + 44);
        if (fmtSize < 52 || fmtSize > 4096 || block == 0 || block > (1u << 20)) return out;
        if (count == 0 || count >= (uint64_t(1) << 50)) return out;
        const int64_t data = 28 + int64_t(fmtSize);
        if (!bass_standin::ReadAt(src, data, b, 12) || std::memcmp(b, "data", 4) != 0) return out;
        out.dataStart = data + 12;
        // One second of DSD64, 2822400 samples, makes 352800 frames.
        out.frames = int64_t(count / 8);
        out.groupFrames = block;
        // Stereo with blocks of 4096 has groups of 8192 bytes, so frame 5000 lies in the group at
        // dataStart + 8192.
        out.groupBytes = int64_t(block) * channels;
        return out;
    }
    if (container != Container::Dff) return out;
    // DSDIFF: top-level chunks after the 16-byte FRM8 header, 64-bit sizes.
    for (int64_t at = 16; at + 12 <= total;) {
        if (!bass_standin::ReadAt(src, at, b, 12)) return out;
        const uint64_t size = bass_standin::Be64(b + 4);
        if (std::memcmp(b, "DSD ", 4) == 0) {
            // A chunk claiming more than the file holds is cut to what is there; the loop
            // condition keeps the remainder from going negative.
            const uint64_t bytes = std::min<uint64_t>(size, uint64_t(total - at - 12));
            out.dataStart = at + 12;
            out.frames = int64_t(bytes / uint64_t(channels));
            // DSDIFF interleaves the channels byte by byte, so each frame is a group of its own.
            out.groupFrames = 1;
            out.groupBytes = channels;
            return out;
        }
        if (size > uint64_t(total)) return out;
        at += 12 + int64_t(size) + int64_t(size & 1);
    }
    return out;
}

} // namespace bassffmpeg
