/*
 * Filters the mono sum of the input into one pre-delay line and reads it at several points: six
 * taps form the early reflections, and a later one feeds the shared delay network for the tail.
 * Both are added to the untouched dry signal. Prepare sizes the line for the longest delays that
 * UpdateCoefficients can produce, so the clamps there and the sizes here must change together.
 * Process needs a successful Prepare and applies posted records at the start of a block.
 */
#include "platform/bass/effects/i3dl2_reverb.h"

namespace bassfx {
namespace {

// The longest reflections delay plus the longest reverb delay, matching the clamps in
// UpdateCoefficients.
constexpr float kMaxPreDelaySeconds = 0.3f + 0.1f;
// Early reflections: offsets after the reflections delay (ms at full density)
// and gains; even taps go left, odd taps right.
constexpr float kTapMs[I3dl2Reverb::kReflectionTaps] = {0.0f, 3.1f, 5.9f, 9.7f, 13.3f, 17.9f};
constexpr float kTapGain[I3dl2Reverb::kReflectionTaps] = {1.0f, 0.9f, 0.77f, 0.66f, 0.55f, 0.44f};

} // namespace

bool I3dl2Reverb::Prepare(float sampleRate, int channels) {
    if (channels < 1 || !core_.Prepare(sampleRate)) return false;
    channels_ = channels;
    sampleRate_ = sampleRate;
    // Room for the latest reflection, 17.9 ms after the reflections delay. The 2 extra samples
    // below cover rounding and the + 1 used when tapping.
    const int kMaxTapSamples = int(0.02f * sampleRate) + 1;
    preDelayMemory_.assign(size_t(kMaxPreDelaySeconds * sampleRate) + kMaxTapSamples + 2, 0.0f);
    preDelay_.data = preDelayMemory_.data();
    preDelay_.size = int(preDelayMemory_.size());
    mailbox_.TryTake(params_);
    // Needs sampleRate_ and a prepared network, so it comes after both.
    UpdateCoefficients();
    Reset();
    return true;
}

void I3dl2Reverb::Reset() {
    core_.Reset();
    if (preDelay_.data) preDelay_.clear();
    roomState_ = 0.0f;
}

void I3dl2Reverb::UpdateCoefficients() {
    const I3dl2ReverbParams& p = params_;
    // Millibels are hundredths of a decibel: the default -1000 is -10 dB.
    roomGain_ = MilliBelToGain(Clamp(float(p.room), -10000.0f, 0.0f));
    const float hfRef = Clamp(p.hfReference, 20.0f, sampleRate_ * 0.5f);
    const float w = 2.0f * 3.14159265f * hfRef / sampleRate_;
    roomLowpass_ = OnePoleCoefficientForGain(MilliBelToGain(Clamp(float(p.roomHF), -10000.0f, 0.0f)), w);
    reflectionsGain_ = MilliBelToGain(Clamp(float(p.reflections), -10000.0f, 1000.0f));
    reverbGain_ = MilliBelToGain(Clamp(float(p.reverb), -10000.0f, 2000.0f));
    const float density = Clamp(p.density, 0.0f, 100.0f) / 100.0f;
    const float diffusion = Clamp(p.diffusion, 0.0f, 100.0f) / 100.0f;
    // Density 0..100 % maps to 0.4..1.0, which shortens both the reflection spacing and the
    // network lines, and stays above the network's own floor of 0.25.
    const float lengthScale = 0.4f + 0.6f * density;
    const int reflectionsDelay = int(Clamp(p.reflectionsDelay, 0.0f, 0.3f) * sampleRate_ + 0.5f);
    for (int i = 0; i < kReflectionTaps; ++i)
        reflectionTaps_[i] = reflectionsDelay + int(kTapMs[i] * lengthScale * 0.001f * sampleRate_ + 0.5f);
    // Counted from the reflections delay, not from the input. The defaults at 44100 Hz give 309 +
    // 485 = 794 samples.
    lateTap_ = reflectionsDelay + int(Clamp(p.reverbDelay, 0.0f, 0.1f) * sampleRate_ + 0.5f);
    // Ratios above 1 are accepted here, but the network treats them as 1.
    core_.Configure(Clamp(p.decayTime, 0.1f, 20.0f), Clamp(p.decayHFRatio, 0.1f, 2.0f), hfRef,
                    lengthScale, diffusion);
}

void I3dl2Reverb::Process(float* samples, int frames) {
    if (channels_ < 1 || preDelayMemory_.empty()) return;
    if (mailbox_.TryTake(params_)) UpdateCoefficients();
    const bool stereo = channels_ >= 2;
    for (int f = 0; f < frames; ++f) {
        float* frame = samples + size_t(f) * channels_;
        const float l = frame[0];
        const float r = stereo ? frame[1] : frame[0];
        roomState_ = FlushDenormal((1.0f - roomLowpass_) * (l + r) * 0.5f + roomLowpass_ * roomState_);
        // Pushed before the taps are read, so a delay of 0 yields the current sample.
        preDelay_.push(roomState_ * roomGain_);
        // tap(d + 1) is the sample pushed d samples before the current one.
        float el = 0.0f, er = 0.0f;
        for (int i = 0; i < kReflectionTaps; ++i) {
            const float v = preDelay_.tap(reflectionTaps_[i] + 1) * kTapGain[i];
            if (i & 1)
                er += v;
            else
                el += v;
        }
        float wl, wr;
        core_.Tick(preDelay_.tap(lateTap_ + 1), wl, wr);
        const float outL = (el * reflectionsGain_ + wl * reverbGain_);
        const float outR = (er * reflectionsGain_ + wr * reverbGain_);
        if (stereo) {
            frame[0] = l + outL;
            frame[1] = r + outR;
        } else {
            // Mono still computes both sides, then averages them so the odd reflection taps are
            // not lost.
            frame[0] = l + (outL + outR) * 0.5f;
        }
    }
}

} // namespace bassfx
