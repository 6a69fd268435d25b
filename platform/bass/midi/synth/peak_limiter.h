#pragma once
// Keeps a stereo signal's peaks below a ceiling without clipping it: the
// gain comes down smoothly ahead of a peak (the output runs a short
// lookahead behind the input) and recovers slowly after it. Fixed buffers:
// Process allocates nothing. Pure code.

namespace bassmidi {

class PeakLimiter {
public:
    PeakLimiter(int rate, double ceiling);
    // In place, interleaved stereo; the output lags the input by kLookahead frames.
    void Process(float* frames, int count);
    void Reset();
    static constexpr int kLookahead = 64;
    static_assert((kLookahead & (kLookahead - 1)) == 0, "the delay's index wraps by a mask");

private:
    static constexpr int kWindow = kLookahead + 1;
    double ceiling_, recover_;
    float delay_[kLookahead][2] = {};
    double needed_[kWindow];  // the gain each of the last frames asks for
    double held_[kWindow];    // their lowest ahead, recovering slowly
    double heldSum_ = kWindow, lastHeld_ = 1;
    long long t_ = 0;
    int windowAt_ = 0;            // t_ % kWindow
    long long lastOver_ = -kWindow;  // the last frame over the ceiling
};

} // namespace bassmidi
