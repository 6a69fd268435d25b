#include "platform/bass/midi/midi_decoder.h"

#include "platform/bass/mixer.h"
#include "platform/bass/midi/soundfont/song_samples.h"
#include "platform/bass/midi/stream_fonts.h"

namespace bassmidi {

MidiDecoder::MidiDecoder(std::shared_ptr<const MidiSong> song, int rate, int voices, bool sinc)
    : song_(song), synth_(std::move(song), rate, voices, sinc), rate_(rate) {}

MidiDecoder::~MidiDecoder() { ForgetDecoder(this); }

void MidiDecoder::SetFont(std::shared_ptr<const SoundFont> font, const std::vector<BASS_MIDI_FONT>& list, bool own) {
    std::shared_ptr<SampleRequest> samples;
    if (font) {
        SongSamples song = SamplesForSong(*song_, *font);
        samples = font->Request(std::move(song.samples), std::move(song.firstUse));
    }
    std::lock_guard<std::mutex> l(fontLock_);
    retired_ = {};  // here, not on the mixing thread, a font's memory is given back
    pending_ = {std::move(font), std::move(samples)};
    changed_ = true;
    list_ = list;
    if (own) followsDefault_ = false;
}

bool MidiDecoder::FollowsDefault() {
    std::lock_guard<std::mutex> l(fontLock_);
    return followsDefault_;
}

std::vector<BASS_MIDI_FONT> MidiDecoder::FontList() {
    std::lock_guard<std::mutex> l(fontLock_);
    return list_;
}

int MidiDecoder::read(float* out, int frames) {
    const bool mixing = bass_standin::OnMixingThread();
    std::unique_lock<std::mutex> l(fontLock_, std::defer_lock);
    if (mixing ? l.try_lock() : (l.lock(), true)) {
        if (changed_) {
            // What is left behind may hold the last reference to a font: it
            // waits in retired_ for the next change or the decoder's end.
            retired_ = {synth_.Font(), std::move(samples_)};
            synth_.SetFont(pending_.font);
            samples_ = std::move(pending_.samples);
            pending_ = {};
            changed_ = false;
        }
        l.unlock();
    }
    // The song waits for the samples of the notes it is about to sound rather
    // than sounding without them; the later ones load meanwhile, in the order
    // it needs them, so it starts once its first notes' are in.
    const double until = double(position_ + frames) / rate_ + kSampleLeadSeconds;
    if (samples_ && !samples_->ReadyUntil(until)) {
        if (mixing) return bass_standin::kDecoderStalled;
        synth_.Font()->WaitUntil(*samples_, until);
    }
    const int rendered = synth_.Render(out, frames);
    if (rendered > 0) position_ += rendered;
    return rendered;
}

bool MidiDecoder::seek(int64_t frame) {
    synth_.Seek(frame);
    position_ = frame;
    return true;
}

} // namespace bassmidi
