#include "platform/bass/midi/synth/reverb.h"

#include <algorithm>
#include <cmath>

namespace bassmidi {
namespace {

// Delays at 44.1 kHz (the right side's each 23 samples longer): mutually
// prime lengths, so the combs' echoes do not pile up on one another.
constexpr int kCombTuning[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassTuning[] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
constexpr double kDecaySeconds = 1.0;   // to fall by 60 dB: FluidSynth's default room
constexpr float kAllpassFeedback = 0.5f;
// Measured against FluidSynth's default rendering of a noise send: its
// reverb gives back 1.36 dB less than it is sent (both sides together).
constexpr float kOutputGain = 0.157f;
// FluidSynth's default width of 0.5: each side takes a quarter of the other.
constexpr float kWetSame = 0.75f, kWetOther = 0.25f;
constexpr float kDenormal = 1e-15f;

} // namespace

Reverb::Reverb(int rate) {
    const double scale = rate / 44100.0;
    for (int side = 0; side < 2; ++side) {
        for (int c = 0; c < kCombs; ++c) {
            const int length = int((kCombTuning[c] + side * kStereoSpread) * scale) + 1;
            combs_[side][c].line.assign(size_t(length), 0.0f);
            // Each comb falls by 60 dB in the same time, whatever its length.
            combs_[side][c].feedback = float(std::pow(10.0, -3.0 * length / (kDecaySeconds * rate)));
        }
        for (int a = 0; a < kAllpasses; ++a) {
            allpasses_[side][a].line.assign(size_t(int((kAllpassTuning[a] + side * kStereoSpread) * scale) + 1), 0.0f);
            allpasses_[side][a].feedback = kAllpassFeedback;
        }
    }
    for (const auto& side : combs_)
        for (const Delay& d : side) chunk_ = std::min(chunk_, int(d.line.size()));
    for (const auto& side : allpasses_)
        for (const Delay& d : side) chunk_ = std::min(chunk_, int(d.line.size()));
    // Silent once fallen by far more than the 16-bit range (and its allpasses emptied).
    tail_ = EffectTail(int(kDecaySeconds * rate * 2.5));
}

void Reverb::Reset() {
    for (auto& side : combs_)
        for (Delay& d : side) d.line.assign(d.line.size(), 0.0f), d.at = 0;
    for (auto& side : allpasses_)
        for (Delay& d : side) d.line.assign(d.line.size(), 0.0f), d.at = 0;
    tail_.Empty();
}

void Reverb::Idle(int n) {
    tail_.Pass(n, false);
}

void Reverb::Process(const float* send, float* out, int n) {
    bool fed = false;
    for (int done = 0; done < n;) {
        const int m = std::min(n - done, chunk_);
        fed = ProcessChunk(send + done, out + 2 * done, m) || fed;
        done += m;
    }
    tail_.Pass(n, fed);
}

template <class Body>
void Reverb::EachRun(Delay& d, int n, Body body) {
    for (int f = 0; f < n;) {
        const int run = std::min(n - f, int(d.line.size()) - d.at);
        body(d.line.data() + d.at, f, run);
        f += run;
        d.at += run;
        if (d.at == int(d.line.size())) d.at = 0;
    }
}

// Delay by delay over the chunk rather than frame by frame: no delay is
// shorter than a chunk, so no frame of it reads what another frame of the
// same chunk wrote, and each line's loop is plain arithmetic over arrays.
bool Reverb::ProcessChunk(const float* send, float* out, int n) {
    float in[kChunk], wet[2][kChunk];
    bool fed = false;
    for (int f = 0; f < n; ++f) {
        in[f] = send[f] * kOutputGain;
        fed = fed || in[f] != 0.0f;
    }
    for (int side = 0; side < 2; ++side) {
        float* sum = wet[side];
        std::fill(sum, sum + n, 0.0f);
        for (Delay& d : combs_[side]) {
            const float feedback = d.feedback;
            EachRun(d, n, [&](float* line, int f, int run) {
                for (int k = 0; k < run; ++k) {
                    const float y = line[k];
                    float next = in[f + k] + y * feedback;
                    next = std::fabs(next) < kDenormal ? 0.0f : next;  // a dying tail never turns denormal
                    line[k] = next;
                    sum[f + k] += y;
                }
            });
        }
        for (Delay& d : allpasses_[side]) {
            const float feedback = d.feedback;
            EachRun(d, n, [&](float* line, int f, int run) {
                for (int k = 0; k < run; ++k) {
                    const float delayed = line[k];
                    float next = sum[f + k] + delayed * feedback;
                    next = std::fabs(next) < kDenormal ? 0.0f : next;
                    line[k] = next;
                    sum[f + k] = delayed - next * feedback;
                }
            });
        }
    }
    for (int f = 0; f < n; ++f) {
        out[2 * f] += kWetSame * wet[0][f] + kWetOther * wet[1][f];
        out[2 * f + 1] += kWetSame * wet[1][f] + kWetOther * wet[0][f];
    }
    return fed;
}

} // namespace bassmidi
