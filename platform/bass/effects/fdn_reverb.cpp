/*
 * Turns one mono input sample into a reverberant stereo pair. Prepare carves every delay line out
 * of one buffer; Configure then picks active lengths, loop gains and damping within those sizes,
 * and does nothing before Prepare. Tick sends the sample through the all-pass chain, reads the
 * eight lines, damps and mixes them, and writes the mix plus the new input back. Configure and
 * Tick share these values without a lock, so callers must not run them at the same time.
 */
#include "platform/bass/effects/fdn_reverb.h"

#include <cmath>

namespace bassfx {
namespace {

// Line lengths in milliseconds at full length, chosen to be mutually
// incommensurate so that the modes of the lines do not pile up.
constexpr float kLineMs[FdnReverb::kLines] = {29.71f, 33.17f, 37.13f, 41.11f,
                                              43.73f, 47.29f, 53.03f, 57.37f};
constexpr float kDiffuserMs[FdnReverb::kDiffusers] = {4.77f, 3.59f, 12.73f, 9.31f};
// Keeps the all-pass feedback below 1 even at full diffusion, so the diffusers decay.
constexpr float kMaxDiffuserGain = 0.7f;
constexpr float kOutputGain = 0.35f;

int MsToSamples(float ms, float sampleRate) {
    int n = int(ms * 0.001f * sampleRate + 0.5f);
    return n < 1 ? 1 : n;
}

// In-place fast Walsh-Hadamard transform of 8 values, scaled to be
// orthonormal (energy preserving).
void Hadamard8(float* v) {
    // Three butterfly passes, with h = 1, 2 and 4, let every output combine all eight inputs.
    for (int h = 1; h < 8; h <<= 1)
        for (int i = 0; i < 8; i += h << 1)
            for (int j = i; j < i + h; ++j) {
                const float a = v[j], b = v[j + h];
                v[j] = a + b;
                v[j + h] = a - b;
            }
    // Each pass doubles the energy, 8 times in all, so the amplitude is divided by sqrt(8).
    const float s = 0.35355339f;  // 1 / sqrt(8)
    for (int i = 0; i < 8; ++i) v[i] *= s;
}

} // namespace

bool FdnReverb::Prepare(float sampleRate) {
    if (!(sampleRate > 0.0f)) return false;
    sampleRate_ = sampleRate;
    size_t total = 0;
    // Uses the same rounding as the loops below, so the lines fill the buffer exactly.
    for (float ms : kLineMs) total += MsToSamples(ms, sampleRate);
    for (float ms : kDiffuserMs) total += MsToSamples(ms, sampleRate);
    // This may move the buffer, so the line pointers must be set again on every Prepare.
    memory_.assign(total, 0.0f);
    float* p = memory_.data();
    for (int i = 0; i < kLines; ++i) {
        lines_[i].data = p;
        lines_[i].size = MsToSamples(kLineMs[i], sampleRate);
        lengths_[i] = lines_[i].size;
        p += lines_[i].size;
    }
    for (int i = 0; i < kDiffusers; ++i) {
        diffusers_[i].data = p;
        diffusers_[i].size = MsToSamples(kDiffuserMs[i], sampleRate);
        diffuserLengths_[i] = diffusers_[i].size;
        p += diffusers_[i].size;
    }
    Configure(1.0f, 0.5f, sampleRate * 0.5f, 1.0f, 1.0f);
    Reset();
    return true;
}

void FdnReverb::Configure(float decaySeconds, float hfRatio, float hfReferenceHz, float lengthScale,
                          float diffusion) {
    if (memory_.empty()) return;
    lengthScale = Clamp(lengthScale, 0.25f, 1.0f);
    hfRatio = Clamp(hfRatio, 0.001f, 1.0f);
    const float nyquist = sampleRate_ * 0.5f;
    hfReferenceHz = Clamp(hfReferenceHz, 1.0f, nyquist);
    const float w = 2.0f * 3.14159265f * hfReferenceHz / sampleRate_;
    for (int i = 0; i < kLines; ++i) {
        // Scales the allocated size, not the current length, so repeated calls do not shrink the
        // line further. A 29.71 ms line at 44100 Hz has 1310 samples; a scale of 0.4 uses 524 of
        // them.
        int len = int(lines_[i].size * lengthScale + 0.5f);
        lengths_[i] = len < 1 ? 1 : (len > lines_[i].size ? lines_[i].size : len);
        // Both gains use the scaled length, so the decay time holds when the lines are shortened.
        const float gDc = DecayGainForDelay(float(lengths_[i]), sampleRate_, decaySeconds);
        const float gHf = DecayGainForDelay(float(lengths_[i]), sampleRate_, decaySeconds * hfRatio);
        gains_[i] = gDc;
        // Guard 0/0: a loop that is already silent needs no damping.
        lowpass_[i] = gDc > 0.0f ? OnePoleCoefficientForGain(gHf / gDc, w) : 0.0f;
    }
    for (int i = 0; i < kDiffusers; ++i) {
        int len = int(diffusers_[i].size * lengthScale + 0.5f);
        diffuserLengths_[i] = len < 1 ? 1 : (len > diffusers_[i].size ? diffusers_[i].size : len);
    }
    diffusion_ = Clamp(diffusion, 0.0f, 1.0f) * kMaxDiffuserGain;
}

void FdnReverb::Reset() {
    for (auto& l : lines_)
        if (l.data) l.clear();
    for (auto& d : diffusers_)
        if (d.data) d.clear();
    for (float& s : lowpassState_) s = 0.0f;
}

void FdnReverb::Tick(float input, float& outL, float& outR) {
    // Input diffusion: Schroeder all-passes (delay in the loop, gain g).
    float x = input;
    for (int i = 0; i < kDiffusers; ++i) {
        DelayLine& d = diffusers_[i];
        // Read before the push: at full length this is the oldest sample held, which the push
        // replaces.
        const float delayed = d.tap(diffuserLengths_[i]);
        const float v = FlushDenormal(x + delayed * diffusion_);
        d.push(v);
        // With diffusion_ at 0 the stage is a plain delay.
        x = delayed - v * diffusion_;
    }
    float v[kLines];
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < kLines; ++i) {
        // The output is taken here, ahead of damping and gain: even lines go left, odd lines
        // right.
        const float y = lines_[i].tap(lengths_[i]);
        if (i & 1)
            r += y;
        else
            l += y;
        // The two weights add up to 1, so low frequencies pass unchanged and gains_ alone sets
        // their decay.
        lowpassState_[i] = FlushDenormal((1.0f - lowpass_[i]) * y + lowpass_[i] * lowpassState_[i]);
        v[i] = lowpassState_[i] * gains_[i];
    }
    // The mixing keeps the energy, so it adds no gain to the loop. It needs all eight values,
    // hence the separate write loop.
    Hadamard8(v);
    for (int i = 0; i < kLines; ++i) {
        const float in = (i & 2) ? -x : x;
        lines_[i].push(FlushDenormal(v[i] + in));
    }
    outL = l * kOutputGain;
    outR = r * kOutputGain;
}

} // namespace bassfx
