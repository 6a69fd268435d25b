#pragma once
// A MIDI song as a Decoder, rendered by our synthesiser with the font it is
// given. The font can change while the song plays (another default, or one
// set on the stream): the change is handed over under a lock the mixing
// thread only tries, and the font left behind is let go of off the mixing
// thread. A song waits for the samples it can sound: silent on the mixing
// thread, its time standing still; any other reader waits until the font's
// thread says they are in.
#include <memory>
#include <mutex>
#include <vector>

#include "bass.h"
#include "platform/bass/decoder.h"
#include "platform/bass/midi/midi_file.h"
#include "platform/bass/midi/soundfont/sample_loader.h"
#include "platform/bass/midi/synth/midi_synth.h"

namespace bassmidi {

class MidiDecoder final : public bass_standin::Decoder {
public:
    MidiDecoder(std::shared_ptr<const MidiSong> song, int rate, int voices, bool sinc);
    // Off the mixing thread (a decoder goes with its stream); never with
    // the stream fonts' lock held.
    ~MidiDecoder() override;

    // Any thread but the mixing one: the font to play from now on, and the
    // list it came from; the samples the song needs from it are asked for
    // here. `own`: set on this stream, no longer the default's.
    void SetFont(std::shared_ptr<const SoundFont> font, const std::vector<BASS_MIDI_FONT>& list, bool own);
    bool FollowsDefault();
    std::vector<BASS_MIDI_FONT> FontList();

    int rate() const override { return rate_; }
    int channels() const override { return 2; }
    int64_t lengthFrames() const override { return synth_.LengthFrames(); }
    DWORD ctype() const override { return BASS_CTYPE_STREAM_MIDI; }
    int originalBits() const override { return 16; }   // a SoundFont's samples (its 24-bit part is left out)
    int read(float* out, int frames) override;
    bool seek(int64_t frame) override;

private:
    // A font with the request for the song's samples from it.
    struct Playing {
        std::shared_ptr<const SoundFont> font;
        std::shared_ptr<SampleRequest> samples;
    };

    std::shared_ptr<const MidiSong> song_;
    MidiSynth synth_;
    int rate_;
    std::shared_ptr<SampleRequest> samples_;  // of the synthesiser's font (the reader's side)
    int64_t position_ = 0;                     // frames rendered (the reader's side)
    // Samples a note needs are in this long before it sounds.
    static constexpr double kSampleLeadSeconds = 0.05;

    std::mutex fontLock_;     // the mixing thread only tries it
    Playing pending_, retired_;
    bool changed_ = false;
    bool followsDefault_ = true;
    std::vector<BASS_MIDI_FONT> list_;
};

} // namespace bassmidi
