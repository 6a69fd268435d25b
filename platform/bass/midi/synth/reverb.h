#pragma once
// The reverb that the channels' reverb sends (controller 91) feed, set as
// FluidSynth's default: a room of about a second to fall by 60 dB, undamped,
// its stereo half wide. Eight parallel feedback combs and four allpasses in
// series for each side (the right side's delays a little longer), from one
// mono send. Buffers made with it: Process allocates nothing. Pure code.
#include <vector>

#include "platform/bass/midi/synth/effect_tail.h"

namespace bassmidi {

class Reverb {
public:
    explicit Reverb(int rate);
    // Adds the reverb of the mono `send` (n frames) to the interleaved stereo `out`.
    void Process(const float* send, float* out, int n);
    // Whether any sound is left in it (a block fed silence since then
    // changes nothing it has not already faded to nothing).
    bool Ringing() const { return tail_.Ringing(); }
    // Notes n frames of silence sent without processing them.
    void Idle(int n);
    void Reset();

private:
    static constexpr int kCombs = 8, kAllpasses = 4;
    static constexpr int kChunk = 64;  // frames processed delay by delay
    // Up to chunk_ frames (no longer than the shortest delay); whether any was fed.
    bool ProcessChunk(const float* send, float* out, int n);
    struct Delay {
        std::vector<float> line;
        int at = 0;
        float feedback = 0;
    };
    Delay combs_[2][kCombs], allpasses_[2][kAllpasses];
    // The n frames from where a delay line stands, in at most two runs (its
    // end wraps to its start): body(line at the run, first frame, frames).
    template <class Body>
    static void EachRun(Delay& d, int n, Body body);
    int chunk_ = kChunk;
    EffectTail tail_;
};

} // namespace bassmidi
