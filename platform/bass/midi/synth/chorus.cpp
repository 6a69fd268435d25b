#include "platform/bass/midi/synth/chorus.h"

#include <cmath>

namespace bassmidi {
namespace {

constexpr double kSweepHz = 0.3;
constexpr double kDepthSeconds = 0.008;
constexpr double kPi = 3.14159265358979323846;
// Level 2 spread at width 10: a copy's own side takes level x 5.5, the
// other side level x -4.5; the copy in the middle takes the level on both.
constexpr float kLevel = 2.0f, kWidth = 10.0f;
constexpr float kOwnSide = kLevel * (kWidth / 2 + 0.5f), kOtherSide = kLevel * (1 - kWidth) / 2;
constexpr float kCopyGain = 1.0f / 3;  // each copy a third of the send

} // namespace

Chorus::Chorus(int rate) {
    depth_ = kDepthSeconds * rate;
    line_.assign(size_t(depth_) + 4, 0.0f);
    step_ = kSweepHz / rate;
    tail_ = EffectTail(int(line_.size()));
}

void Chorus::Reset() {
    line_.assign(line_.size(), 0.0f);
    for (float& y : last_) y = 0;
    at_ = 0;
    phase_ = 0;
    tail_.Empty();
}

void Chorus::Idle(int n) {
    tail_.Pass(n, false);
    phase_ += step_ * n;
    phase_ -= std::floor(phase_);
}

void Chorus::Process(const float* send, float* out, int n) {
    const int size = int(line_.size());
    // Each copy's delay moves from where it stands now to where it stands
    // after the block: the sweep is slow enough to go in a line in between.
    double from[kCopies], slope[kCopies];
    for (int c = 0; c < kCopies; ++c) {
        const double turn = 2 * kPi * (phase_ + double(c) / kCopies);
        from[c] = 1 + depth_ * 0.5 * (1 + std::sin(turn));
        const double to = 1 + depth_ * 0.5 * (1 + std::sin(turn + 2 * kPi * step_ * n));
        slope[c] = (to - from[c]) / n;
    }
    bool fed = false;
    for (int f = 0; f < n; ++f) {
        line_[size_t(at_)] = send[f];
        fed = fed || send[f] != 0.0f;
        float copy[kCopies];
        for (int c = 0; c < kCopies; ++c) {
            // An allpass between two frames reads the line at the fractional
            // delay with every frequency kept whole (a linear mix of the two
            // would dull the highs). Its fraction stays in [0.5, 1.5).
            const double delay = from[c] + slope[c] * f;
            const int whole = int(delay - 0.5);
            const float frac = float(delay - whole);
            const float eta = (1.0f - frac) / (1.0f + frac);
            int a = at_ - whole, b = a - 1;
            if (a < 0) a += size;
            if (b < 0) b += size;
            float y = eta * line_[size_t(a)] + line_[size_t(b)] - eta * last_[c];
            if (std::fabs(y) < 1e-15f) y = 0.0f;
            last_[c] = y;
            copy[c] = kCopyGain * y;
        }
        out[2 * f] += kOwnSide * copy[0] + kOtherSide * copy[1] + kLevel * copy[2];
        out[2 * f + 1] += kOtherSide * copy[0] + kOwnSide * copy[1] + kLevel * copy[2];
        if (++at_ == size) at_ = 0;
    }
    phase_ += step_ * n;
    phase_ -= std::floor(phase_);
    tail_.Pass(n, fed);
}

} // namespace bassmidi
