#pragma once
// DSD comes out of FFmpeg's decoder as PCM at an eighth of the bit rate
// (352.8 kHz for DSD64), far above what the tempo stage and most devices
// take, and full of the modulator's noise above 20 kHz. This low-pass
// decimator brings it to 88.2 kHz, the rate the vendor's DSD add-on gives by
// default. Linear phase; each output frame is numbered on the 88.2 kHz time
// line, its filter centred on input frame number * factor. Pure code.
#include <cstdint>
#include <vector>

namespace bassffmpeg {

class DsdDecimator {
public:
    DsdDecimator(int factor, int channels);
    int factor() const { return factor_; }
    // Forgets the history; the next input frame has number `inputFrame`.
    void reset(int64_t inputFrame);
    // Takes `frames` interleaved input frames; appends each finished output
    // frame to `out` and returns the number of the first one appended, -1
    // when none was.
    int64_t push(const float* in, int frames, std::vector<float>& out);
    // Feeds silence so the last input frames' outputs come out.
    int64_t flush(std::vector<float>& out);

private:
    int factor_, channels_, half_;      // the filter spans 2 * half_ + 1 input frames
    std::vector<float> taps_;
    std::vector<float> history_;        // ring of the last taps_.size() input frames
    size_t at_ = 0;
    int64_t next_ = 0;                  // number of the next input frame
};

} // namespace bassffmpeg
