/*
 * Adds a stereo tail from the shared delay network to interleaved samples, in place. Prepare sizes
 * the network and stores the channel count; until it has succeeded once, Process returns without
 * touching the samples. Posted records wait in the mailbox until a block starts, and are then
 * turned into gains and a decay time.
 */
#include "platform/bass/effects/dx8_reverb.h"

namespace bassfx {

bool Dx8Reverb::Prepare(float sampleRate, int channels) {
    if (channels < 1 || !core_.Prepare(sampleRate)) return false;
    channels_ = channels;
    // The result is ignored because the coefficients must be computed even when nothing was
    // posted.
    mailbox_.TryTake(params_);
    UpdateCoefficients();
    return true;
}

void Dx8Reverb::UpdateCoefficients() {
    inGain_ = DbToGain(Clamp(params_.inGain, -96.0f, 0.0f));
    mix_ = DbToGain(Clamp(params_.reverbMix, -96.0f, 0.0f));
    const float seconds = Clamp(params_.reverbTime, 0.001f, 3000.0f) * 0.001f;
    const float ratio = Clamp(params_.highFreqRtRatio, 0.001f, 0.999f);
    // The high-frequency ratio applies at the top of the band.
    core_.Configure(seconds, ratio, core_.SampleRate() * 0.5f, 1.0f, 0.8f);
}

void Dx8Reverb::Process(float* samples, int frames) {
    if (channels_ < 1) return;
    if (mailbox_.TryTake(params_)) UpdateCoefficients();
    const bool stereo = channels_ >= 2;
    for (int f = 0; f < frames; ++f) {
        float* frame = samples + size_t(f) * channels_;
        const float l = frame[0] * inGain_;
        const float r = (stereo ? frame[1] : frame[0]) * inGain_;
        float wl, wr;
        core_.Tick((l + r) * 0.5f, wl, wr);
        if (stereo) {
            frame[0] = l + wl * mix_;
            frame[1] = r + wr * mix_;
        } else {
            // In mono l equals r, so the network is fed l itself and its two outputs are averaged.
            frame[0] = l + (wl + wr) * 0.5f * mix_;
        }
    }
}

} // namespace bassfx
