#pragma once
// Positions in a WAV file of a codec in blocks (ADPCM, mu-law, A-law):
// FFmpeg's time stamps there come from the header's rounded byte rate, so a
// frame's number is counted from the blocks before its packet instead.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>

namespace bassffmpeg {

class WavBlockPositions {
public:
    // From the first decoded frame: the ADPCM decoders give one block per
    // frame, the PCM ones a packet of whole blocks. False (positions unknown)
    // when the frame tells neither.
    bool Learn(const AVFrame& first, AVCodecID codec, int blockAlign);
    bool known() const { return blockFrames_ > 0; }
    // The number of a decoded frame's first sample; -1 when it tells no position.
    int64_t FrameOf(const AVFrame& frame) const;
    // Where the block that holds `frame` begins in the file, and its first frame.
    int64_t BlockOffset(int64_t frame) const { return firstPacketPos_ + frame / blockFrames_ * align_; }
    int64_t BlockFirstFrame(int64_t frame) const { return frame / blockFrames_ * blockFrames_; }

private:
    int64_t firstPacketPos_ = -1;
    int blockFrames_ = 0, align_ = 0;
};

} // namespace bassffmpeg
