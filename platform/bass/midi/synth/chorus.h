#pragma once
// The chorus that the channels' chorus sends (controller 93) feed, set as
// FluidSynth's default: three copies of the send, each delayed by 0 to 8 ms
// as a sine of 0.3 Hz sweeps it (a third of a turn apart), at level 2 and
// stereo width 10: the first copy goes mostly left, the second mostly right,
// each with the other side in antiphase, the third to both. Buffers made
// with it: Process allocates nothing. Pure code.
#include <vector>

#include "platform/bass/midi/synth/effect_tail.h"

namespace bassmidi {

class Chorus {
public:
    explicit Chorus(int rate);
    // Adds the chorus of the mono `send` (n frames, at most the block the
    // synthesiser renders) to the interleaved stereo `out`.
    void Process(const float* send, float* out, int n);
    bool Ringing() const { return tail_.Ringing(); }
    void Idle(int n);
    void Reset();

private:
    static constexpr int kCopies = 3;
    std::vector<float> line_;
    int at_ = 0;
    float last_[kCopies] = {};     // each copy's last output (its allpass)
    double phase_ = 0, step_ = 0;  // the sweep's turns, and per frame
    double depth_ = 0;             // frames
    EffectTail tail_;
};

} // namespace bassmidi
