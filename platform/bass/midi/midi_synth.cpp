/*
 * Plays a parsed song by mixing SoundFont samples through a fixed set of voices. Render goes frame
 * by frame: events that are due pass through Apply, which starts or releases voices, then the
 * sounding voices add one interpolated sample each to the mix. A voice is free when its zone is
 * null, so clearing that pointer is what stops it. Nothing here locks: SetFont, Seek and Render
 * must not overlap.
 */
#include "platform/bass/midi/midi_synth.h"

#include <cmath>
#include <cstring>

namespace bassmidi {

namespace {
constexpr float kAttackSeconds = 0.005f;
constexpr float kReleaseSeconds = 0.15f;
constexpr float kMasterGain = 0.3f;  // headroom for several voices
}

// At least one voice exists, since NoteOn takes voices_[0] without asking. The envelope steps are
// per frame: at 44100 Hz the attack takes about 221 frames and a full release about 6615.
MidiSynth::MidiSynth(std::shared_ptr<const MidiSong> song, int rate, int maxVoices)
    : song_(std::move(song)), rate_(rate), voices_(size_t(maxVoices < 1 ? 1 : maxVoices)),
      attackStep_(1.0f / (kAttackSeconds * float(rate))), releaseStep_(1.0f / (kReleaseSeconds * float(rate))) {}

void MidiSynth::SetFont(std::shared_ptr<const SoundFont> font) {
    // Voices point straight into the old font's zones, so none may outlive the reference dropped
    // below.
    for (Voice& v : voices_) v.zone = nullptr;
    font_ = std::move(font);
}

int64_t MidiSynth::LengthFrames() const { return int64_t(std::ceil(song_->lengthSeconds * rate_)); }

void MidiSynth::NoteOn(int channel, int key, int velocity) {
    if (!font_) return;
    const int bank = channel == 9 ? 128 : 0;
    const auto* zones = font_->Find(bank, channel == 9 ? 0 : program_[channel]);
    if (!zones) return;
    // Each zone that matches takes a voice of its own, so layered zones sound together.
    for (const SoundFontZone& z : *zones) {
        if (key < z.keyLo || key > z.keyHi || velocity < z.velLo || velocity > z.velHi) continue;
        // A free voice, else the oldest one.
        Voice* v = &voices_[0];
        for (Voice& c : voices_) {
            if (!c.zone) {
                v = &c;
                break;
            }
            if (c.age < v->age) v = &c;
        }
        v->zone = &z;
        v->pos = z.start;
        const double semitones = key - z.rootKey + z.tuneCents / 100.0;
        // Samples to advance per output frame: a key 12 semitones above the root, sampled at 44100
        // Hz and played at 22050, steps 2 * 2 = 4.
        v->step = std::pow(2.0, semitones / 12.0) * z.sampleRate / rate_;
        const float vel = float(velocity) / 127.0f;
        v->gain = vel * vel * z.gain * kMasterGain;
        v->env = 0;
        v->channel = channel;
        v->key = key;
        v->releasing = false;
        v->age = ++ages_;
    }
}

void MidiSynth::NoteOff(int channel, int key) {
    for (Voice& v : voices_)
        if (v.zone && v.channel == channel && v.key == key) v.releasing = true;
}

void MidiSynth::Apply(const MidiEvent& e) {
    const int channel = e.status & 0x0F;
    switch (e.status & 0xF0) {
    case 0x90:
        // A note-on with velocity 0 counts as a note-off.
        if (e.data2 > 0) {
            NoteOn(channel, e.data1, e.data2);
            break;
        }
        [[fallthrough]];
    case 0x80: NoteOff(channel, e.data1); break;
    case 0xC0: program_[channel] = e.data1; break;
    case 0xB0:
        if (e.data1 == 120 || e.data1 == 123) {  // all sound off, all notes off
            for (Voice& v : voices_)
                if (v.channel == channel) v.releasing = true;
        }
        break;
    default: break;
    }
}

int MidiSynth::Render(float* out, int frames) {
    const int64_t length = LengthFrames();
    if (frame_ >= length) return 0;
    if (frames > length - frame_) frames = int(length - frame_);
    memset(out, 0, size_t(frames) * 2 * sizeof(float));
    const auto& events = song_->events;
    const int16_t* pool = font_ ? font_->samples.data() : nullptr;
    // Events are applied even without a font, so program changes already hold when one is set
    // later.
    for (int f = 0; f < frames; ++f, ++frame_) {
        while (next_ < events.size() && int64_t(events[next_].seconds * rate_) <= frame_) Apply(events[next_++]);
        if (!pool) continue;
        float mix = 0;
        for (Voice& v : voices_) {
            if (!v.zone) continue;
            const SoundFontZone& z = *v.zone;
            const uint32_t i = uint32_t(v.pos);
            const double frac = v.pos - i;
            // In a loop, the neighbour of the last sample is the loop's first, so interpolation
            // runs across the seam.
            const uint32_t j = (i + 1 < z.loopEnd || !z.loop) ? i + 1 : z.loopStart;
            const float a = pool[i] / 32768.0f, b = (j < z.end ? pool[j] : 0) / 32768.0f;
            if (v.releasing) {
                // The fade starts from the level reached: released at 0.5, a note ends in half the
                // time.
                v.env -= releaseStep_;
                if (v.env <= 0) {
                    v.zone = nullptr;
                    continue;
                }
            } else if (v.env < 1.0f) {
                v.env = std::min(1.0f, v.env + attackStep_);
            }
            mix += (a + float(frac) * (b - a)) * v.gain * v.env;
            v.pos += v.step;
            if (z.loop) {
                while (v.pos >= z.loopEnd) v.pos -= double(z.loopEnd - z.loopStart);
            } else if (v.pos >= z.end - 1) {
                v.zone = nullptr;
            }
        }
        out[2 * f] = out[2 * f + 1] = mix;
    }
    return frames;
}

void MidiSynth::Seek(int64_t frame) {
    for (Voice& v : voices_) v.zone = nullptr;
    next_ = 0;
    frame_ = 0;
    for (int& p : program_) p = 0;
    const auto& events = song_->events;
    // Events due exactly at `frame` are left for Render: a note at frame 1000 still sounds after
    // Seek(1000).
    while (next_ < events.size() && int64_t(events[next_].seconds * rate_) < frame) {
        const MidiEvent& e = events[next_++];
        if ((e.status & 0xF0) == 0xC0) program_[e.status & 0x0F] = e.data1;
    }
    frame_ = frame;
}

} // namespace bassmidi
