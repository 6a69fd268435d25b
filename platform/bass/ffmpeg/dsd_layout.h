#pragma once
// Where the samples of a DSF or DSDIFF file lie and how many there are:
// FFmpeg's demuxers give no length for them and seek by reading every packet
// from the start, while the layout puts each sample at a known byte. Pure code.
#include <cstdint>

#include "platform/bass/byte_source.h"
#include "platform/bass/ffmpeg/container_sniff.h"

namespace bassffmpeg {

// Positions count the frames FFmpeg's DSD decoder gives: one per byte of a
// channel, eight DSD samples.
struct DsdLayout {
    int64_t dataStart = -1;    // the first byte of samples
    int64_t frames = -1;       // of one channel
    int64_t groupFrames = 0;   // frames in one group of all channels' bytes (DSF: a block each)
    int64_t groupBytes = 0;    // bytes of that group

    // The byte where the group holding `frame` begins, and that group's first frame.
    int64_t GroupOffset(int64_t frame) const { return dataStart + frame / groupFrames * groupBytes; }
    int64_t GroupFirstFrame(int64_t frame) const { return frame / groupFrames * groupFrames; }
};

// dataStart -1 when the headers say nothing sane.
DsdLayout ReadDsdLayout(bass_standin::ByteSource& src, Container container, int channels);

} // namespace bassffmpeg
