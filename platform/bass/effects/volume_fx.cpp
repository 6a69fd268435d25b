/*
 * Scales the selected channels of an interleaved block in place, using the newest settings posted
 * before that block.
 */
#include "platform/bass/effects/volume_fx.h"

#include "platform/bass/effects/dsp_util.h"

namespace bassfx {

bool VolumeFx::Prepare(float, int channels) {
    if (channels < 1) return false;
    channels_ = channels;
    mailbox_.TryTake(params_);
    return true;
}

void VolumeFx::Process(float* samples, int frames) {
    mailbox_.TryTake(params_);
    // A negative factor gives silence, not inverted phase.
    const float v = params_.volume < 0.0f ? 0.0f : params_.volume;
    const int mask = params_.channels == 0 ? -1 : params_.channels;
    // Unity gain leaves the samples untouched.
    if (v == 1.0f) return;
    for (int c = 0; c < channels_; ++c) {
        if (!ChannelSelected(mask, c)) continue;
        for (int f = 0; f < frames; ++f) samples[size_t(f) * channels_ + c] *= v;
    }
}

} // namespace bassfx
