#pragma once
// MPEG audio frame headers (layers 1 to 3, MPEG 1, 2 and 2.5): telling MPEG
// audio from other data by a bounded look at its start, as the vendor's
// library verifies a format on a bounded amount of data before it opens a
// stream. No Win32 here.
#include <cstddef>
#include <cstdint>

namespace bass_standin {

// How far into the audio data (after an ID3v2 tag) the first frame may start.
constexpr std::size_t kMpegSearchBytes = 64 * 1024;
// The most bytes FindsMpegFrames looks at: the search stretch, the longest
// frame (MPEG 2.5 layer 2 at 160 kbit/s and 8000 Hz with padding) and the
// header after it.
constexpr std::size_t kMpegLookBytes = kMpegSearchBytes + 2881 + 4;

// True when a frame header starts within the first kMpegSearchBytes of
// `data` and the frame it announces is followed by a header of the same
// version, layer and sample rate. Free-format frames, whose length no header
// gives, do not count.
bool FindsMpegFrames(const unsigned char* data, std::size_t size);

// The count of audio frames that a Xing or Info header in the first frame
// found as above announces (the encoder's, after the header's own frame);
// -1 when that frame holds no such header or no count.
int64_t InfoHeaderFrames(const unsigned char* data, std::size_t size);

} // namespace bass_standin
