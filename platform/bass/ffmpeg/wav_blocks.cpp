/*
 * Learns from the first decoded frame how many sample frames a block holds, then turns packet byte
 * positions into frame numbers.
 */
#include "platform/bass/ffmpeg/wav_blocks.h"

namespace bassffmpeg {

bool WavBlockPositions::Learn(const AVFrame& first, AVCodecID codec, int blockAlign) {
    if (blockAlign <= 0 || first.pkt_pos < 0 || first.pkt_size <= 0) return false;
    const bool adpcm = codec >= AV_CODEC_ID_FIRST_AUDIO + 0x1000 && codec < AV_CODEC_ID_FIRST_AUDIO + 0x2000;
    // For PCM, 4096 bytes in 2-byte blocks with 2048 samples give 1; a packet shorter than a block
    // fails the first remainder test, before a division by zero.
    if (adpcm) blockFrames_ = first.nb_samples;
    else if (first.pkt_size % blockAlign == 0 && first.nb_samples % (first.pkt_size / blockAlign) == 0)
        blockFrames_ = first.nb_samples / (first.pkt_size / blockAlign);
    if (blockFrames_ <= 0) return false;
    firstPacketPos_ = first.pkt_pos;
    align_ = blockAlign;
    return true;
}

int64_t WavBlockPositions::FrameOf(const AVFrame& frame) const {
    if (!known() || frame.pkt_pos < firstPacketPos_) return -1;
    return (frame.pkt_pos - firstPacketPos_) / align_ * blockFrames_;
}

} // namespace bassffmpeg
