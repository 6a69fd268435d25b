#pragma once
// A decoded FFmpeg frame, in whatever sample format its codec gives (8 to
// 64-bit integers, float, double; planar or interleaved), as interleaved
// 32-bit float samples.
extern "C" {
#include <libavutil/frame.h>
}

#include <vector>

namespace bassffmpeg {

// Frames [from, from + count) of the frame's `channels` channels,
// interleaved, straight into `out` (count * channels floats).
void FramesToFloat(const AVFrame& frame, int channels, int from, int count, float* out);

// Replaces `out` with the frame's `channels` channels, interleaved.
void FrameToFloat(const AVFrame& frame, int channels, std::vector<float>& out);

} // namespace bassffmpeg
