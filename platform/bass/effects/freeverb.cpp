/*
 * Runs the input sum through eight parallel damped combs and then four all-pass filters in series,
 * once per side, and blends the result with the dry signal in place. Prepare lays out the delay
 * lines of both sides in one buffer, then derives the coefficients and clears the state. Process
 * picks up a posted record only at the start of a block, and returns at once if Prepare has not
 * succeeded.
 */
#include "platform/bass/effects/freeverb.h"

namespace bassfx {
namespace {

// Delay lengths in samples at 44100 Hz; the right side is 23 samples longer.
constexpr int kCombTuning[Freeverb::kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassTuning[Freeverb::kAllpasses] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
constexpr float kFixedGain = 0.015f;
constexpr float kScaleDamp = 0.4f;
// With kOffsetRoom this maps room size 0..1 to comb feedback 0.7..0.98, so outside freeze mode the
// combs always decay.
constexpr float kScaleRoom = 0.28f;
constexpr float kOffsetRoom = 0.7f;
constexpr float kAllpassFeedback = 0.5f;

int Scaled(int samplesAt44k, float sampleRate) {
    // Rounds to the nearest sample: 1116 becomes 1215 at 48000 Hz. The floor of 1 keeps a line
    // from being empty at very low rates.
    int n = int(samplesAt44k * (sampleRate / 44100.0f) + 0.5f);
    return n < 1 ? 1 : n;
}

} // namespace

bool Freeverb::Prepare(float sampleRate, int channels) {
    if (!(sampleRate > 0.0f) || channels < 1) return false;
    channels_ = channels;
    size_t total = 0;
    for (int side = 0; side < 2; ++side) {
        // Must add up the same lengths as the layout loops below, or the last lines would run past
        // the buffer.
        for (int i = 0; i < kCombs; ++i) total += Scaled(kCombTuning[i] + side * kStereoSpread, sampleRate);
        for (int i = 0; i < kAllpasses; ++i) total += Scaled(kAllpassTuning[i] + side * kStereoSpread, sampleRate);
    }
    memory_.assign(total, 0.0f);
    float* p = memory_.data();
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < kCombs; ++i) {
            combs_[side][i].line.data = p;
            combs_[side][i].line.size = Scaled(kCombTuning[i] + side * kStereoSpread, sampleRate);
            p += combs_[side][i].line.size;
        }
        for (int i = 0; i < kAllpasses; ++i) {
            allpasses_[side][i].data = p;
            allpasses_[side][i].size = Scaled(kAllpassTuning[i] + side * kStereoSpread, sampleRate);
            p += allpasses_[side][i].size;
        }
    }
    mailbox_.TryTake(params_);
    // Called whether or not a record was waiting, since the member defaults do not describe a
    // usable setting.
    UpdateCoefficients();
    Reset();
    return true;
}

void Freeverb::Reset() {
    for (int side = 0; side < 2; ++side) {
        for (auto& c : combs_[side]) {
            if (c.line.data) c.line.clear();
            c.store = 0.0f;
        }
        for (auto& a : allpasses_[side])
            if (a.data) a.clear();
    }
}

void Freeverb::UpdateCoefficients() {
    const FreeverbParams& p = params_;
    const bool freeze = p.mode == 1;
    const float room = Clamp(p.roomSize, 0.0f, 1.0f);
    const float damp = Clamp(p.damp, 0.0f, 1.0f);
    const float width = Clamp(p.width, 0.0f, 1.0f);
    // Freeze recirculates the combs unchanged: feedback 1, no damping and no new input. Otherwise
    // a room size of 0.5 gives 0.5 * 0.28 + 0.7 = 0.84.
    feedback_ = freeze ? 1.0f : room * kScaleRoom + kOffsetRoom;
    damp1_ = freeze ? 0.0f : damp * kScaleDamp;
    // The complement of damp1_, so damping leaves the level at low frequencies alone.
    damp2_ = 1.0f - damp1_;
    inputGain_ = freeze ? 0.0f : kFixedGain;
    const float wet = Clamp(p.wetMix, 0.0f, 3.0f);
    // Width 1 gives wet1_ = wet and wet2_ = 0, keeping the sides apart; width 0 gives both wet /
    // 2, so left and right get the same wet signal.
    wet1_ = wet * (width / 2.0f + 0.5f);
    wet2_ = wet * ((1.0f - width) / 2.0f);
    dry_ = Clamp(p.dryMix, 0.0f, 1.0f);
}

void Freeverb::Process(float* samples, int frames) {
    if (channels_ < 1 || memory_.empty()) return;
    if (mailbox_.TryTake(params_)) UpdateCoefficients();
    const bool stereo = channels_ >= 2;
    for (int f = 0; f < frames; ++f) {
        float* frame = samples + size_t(f) * channels_;
        const float inL = frame[0];
        const float inR = stereo ? frame[1] : frame[0];
        const float input = (inL + inR) * inputGain_;
        float out[2] = {0.0f, 0.0f};
        for (int side = 0; side < (stereo ? 2 : 1); ++side) {
            float acc = 0.0f;
            for (auto& c : combs_[side]) {
                // Tapping the full size reads the oldest sample, so it has to come before the
                // push.
                const float y = c.line.tap(c.line.size);
                c.store = FlushDenormal(y * damp2_ + c.store * damp1_);
                // The damped value is fed back, while the undamped y goes to the output sum.
                c.line.push(FlushDenormal(input + c.store * feedback_));
                acc += y;
            }
            for (auto& a : allpasses_[side]) {
                const float b = a.tap(a.size);
                a.push(FlushDenormal(acc + b * kAllpassFeedback));
                // Runs after the push, which still needs the stage's input in acc.
                acc = b - acc;
            }
            out[side] = acc;
        }
        if (stereo) {
            frame[0] = out[0] * wet1_ + out[1] * wet2_ + inL * dry_;
            frame[1] = out[1] * wet1_ + out[0] * wet2_ + inR * dry_;
        } else {
            // wet1_ + wet2_ equals wet for any width, so width has no effect in mono.
            frame[0] = out[0] * (wet1_ + wet2_) + inL * dry_;
        }
    }
}

} // namespace bassfx
