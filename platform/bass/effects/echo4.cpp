/*
 * Runs a feedback echo over interleaved blocks, in place, with one ring buffer of frames shared by
 * the channels. Prepare allocates the ring, and Process does nothing while it is empty. Each block
 * first takes any posted record, then derives delay and gains from it, so a change never lands
 * mid-block.
 */
#include "platform/bass/effects/echo4.h"

namespace bassfx {

bool Echo4::Prepare(float sampleRate, int channels) {
    // Written as a negated test so that a NaN rate is rejected too.
    if (!(sampleRate > 0.0f) || channels < 1) return false;
    sampleRate_ = sampleRate;
    channels_ = channels;
    // One frame beyond the longest delay: 6 s at 44100 Hz gives 264601 frames.
    capacityFrames_ = int(kMaxDelaySeconds * sampleRate) + 1;
    memory_.assign(size_t(capacityFrames_) * channels, 0.0f);
    pos_ = 0;
    mailbox_.TryTake(params_);
    return true;
}

void Echo4::Reset() {
    for (float& v : memory_) v = 0.0f;
    pos_ = 0;
}

void Echo4::Process(float* samples, int frames) {
    if (memory_.empty()) return;
    mailbox_.TryTake(params_);
    const Echo4Params& p = params_;
    int delay = int(Clamp(p.delay, 0.001f, kMaxDelaySeconds) * sampleRate_ + 0.5f);
    if (delay < 1) delay = 1;
    if (delay > capacityFrames_) delay = capacityFrames_;
    const float dry = Clamp(p.dryMix, -2.0f, 2.0f);
    const float wet = Clamp(p.wetMix, -2.0f, 2.0f);
    const float fb = Clamp(p.feedback, -1.0f, 1.0f);
    for (int f = 0; f < frames; ++f) {
        int readFrame = pos_ - delay;
        // Wraps a negative index once, which is enough because delay never exceeds the capacity.
        if (readFrame < 0) readFrame += capacityFrames_;
        const float* delayed = &memory_[size_t(readFrame) * channels_];
        float* line = &memory_[size_t(pos_) * channels_];
        float* frame = samples + size_t(f) * channels_;
        // The delayed values are read before this frame's line values are
        // written; with delay == capacity both are the same slot.
        float d[8];
        const int n = channels_ < 8 ? channels_ : 8;
        for (int c = 0; c < n; ++c) d[c] = delayed[c];
        for (int c = 0; c < channels_; ++c) {
            // Skipped channels keep their dry samples. Writing silence to the line means the time
            // spent unselected yields no echo once the channel is selected again.
            if (c >= 8 || !ChannelSelected(p.channels, c)) {
                line[c] = 0.0f;
                continue;
            }
            // c ^ 1 pairs 0 with 1 and 2 with 3. A channel without a partner, such as channel 2 of
            // three, feeds back into itself.
            const int partner = (p.stereo && (c ^ 1) < n) ? (c ^ 1) : c;
            const float x = frame[c];
            line[c] = FlushDenormal(x + fb * d[partner]);
            frame[c] = dry * x + wet * d[c];
        }
        if (++pos_ >= capacityFrames_) pos_ = 0;
    }
}

} // namespace bassfx
