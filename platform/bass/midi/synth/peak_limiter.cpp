#include "platform/bass/midi/synth/peak_limiter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace bassmidi {

namespace {
constexpr double kRecoverSeconds = 0.2;
}

PeakLimiter::PeakLimiter(int rate, double ceiling)
    : ceiling_(ceiling), recover_(1.0 - std::exp(-1.0 / (kRecoverSeconds * rate))) {
    Reset();
}

void PeakLimiter::Reset() {
    for (auto& d : delay_) d[0] = d[1] = 0;
    std::fill(std::begin(needed_), std::end(needed_), 1.0);
    std::fill(std::begin(held_), std::end(held_), 1.0);
    heldSum_ = kWindow;
    lastHeld_ = 1;
    t_ = 0;
    windowAt_ = 0;
    lastOver_ = -kWindow;
}

// The gain at output frame n is the mean of the held values of frames
// n - L .. n, and each of those is at most the gain that frame n itself
// asks for (each held value is the lowest asked for in the L frames after
// it). So every output frame stays under the ceiling, and the gain moves by
// ramps, never by a jump.
void PeakLimiter::Process(float* frames, int count) {
    for (int i = 0; i < count; ++i, ++t_) {
        float* f = frames + 2 * i;
        const double peak = std::max(std::fabs(f[0]), std::fabs(f[1]));
        const double needed = peak > ceiling_ ? ceiling_ / peak : 1.0;
        needed_[windowAt_] = needed;
        if (needed < 1.0) lastOver_ = t_;
        // Music mostly stays under the ceiling: with no frame over it in the
        // window, every gain asked for there is 1 and none needs looking at.
        double lowest = 1.0;
        if (t_ - lastOver_ < kWindow)
            for (double g : needed_) lowest = std::min(lowest, g);
        const double held = std::min(lowest, lastHeld_ + (1.0 - lastHeld_) * recover_);
        lastHeld_ = held;
        double& slot = held_[windowAt_];
        heldSum_ += held - slot;
        slot = held;
        if (++windowAt_ == kWindow) windowAt_ = 0;
        const double gain = std::min(1.0, heldSum_ / kWindow);
        float* d = delay_[t_ & (kLookahead - 1)];
        const float l = d[0], r = d[1];
        d[0] = f[0];
        d[1] = f[1];
        f[0] = float(l * gain);
        f[1] = float(r * gain);
    }
}

} // namespace bassmidi
