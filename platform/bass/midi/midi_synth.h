#pragma once
// A small sample-playback synthesiser: MIDI events in, stereo float out at
// a fixed rate. Each note-on starts a voice on the matching SoundFont zone,
// played with linear interpolation at the pitch of its key, looped when the
// zone loops, with a short attack and a release after note-off. Channel 10
// uses bank 128 (percussion). Voices are allocated once; Render allocates
// nothing. Pure code.
#include <memory>
#include <vector>

#include "platform/bass/midi/midi_file.h"
#include "platform/bass/midi/soundfont.h"

namespace bassmidi {

class MidiSynth {
public:
    MidiSynth(std::shared_ptr<const MidiSong> song, int rate, int maxVoices);
    // Changes the font; the sounding voices stop (they belong to the old one).
    void SetFont(std::shared_ptr<const SoundFont> font);
    bool HasFont() const { return font_ != nullptr; }
    const std::shared_ptr<const SoundFont>& Font() const { return font_; }
    int64_t LengthFrames() const;
    // Renders up to `frames` stereo frames; 0 at the end of the song.
    int Render(float* out, int frames);
    // Restarts at a frame: earlier notes are not sounded, program changes are kept.
    void Seek(int64_t frame);

private:
    struct Voice {
        const SoundFontZone* zone = nullptr;
        double pos = 0, step = 0;
        float gain = 0, env = 0;
        int channel = 0, key = 0;
        bool releasing = false;
        uint64_t age = 0;
    };
    void Apply(const MidiEvent& e);
    void NoteOn(int channel, int key, int velocity);
    void NoteOff(int channel, int key);

    std::shared_ptr<const MidiSong> song_;
    std::shared_ptr<const SoundFont> font_;
    int rate_;
    std::vector<Voice> voices_;
    int program_[16] = {};
    size_t next_ = 0;  // next event
    int64_t frame_ = 0;
    uint64_t ages_ = 0;
    float attackStep_, releaseStep_;
};

} // namespace bassmidi
