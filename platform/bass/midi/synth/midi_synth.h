#pragma once
// Our General MIDI synthesiser: MIDI events in, stereo float out at a fixed
// rate, played with a SoundFont's presets (program change and bank select,
// the drum kit of bank 128 on channel 10), their zones and generators, the
// volume and modulation envelopes and both LFOs, a resonant low-pass filter,
// and the SoundFont default modulators (note-on velocity to attenuation and
// filter cutoff, channel volume and expression, pan, pitch bend with its
// RPN 0 range, modulation wheel and channel pressure to vibrato, reverb and
// chorus sends). Sustain, all-notes-off, all-sound-off and
// reset-all-controllers act as in General MIDI. Voices are allocated once
// (the polyphony given); when all sound, a new note takes the oldest
// released voice, else the quietest. A voice plays only a sample its font
// has loaded.
//
// It renders in blocks of kBlock frames, whatever the caller asks for at a
// time, and applies the events that are due at a block's start (so an event
// sounds up to 1.5 ms late, as in FluidSynth). A block applies at most a
// block's worth of event work, whatever a damaged song piles on one
// instant; the rest waits for the next block.
// Render allocates nothing, takes no lock and never waits. Pure code.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bass/midi/midi_file.h"
#include "platform/bass/midi/soundfont/soundfont.h"
#include "platform/bass/midi/synth/chorus.h"
#include "platform/bass/midi/synth/peak_limiter.h"
#include "platform/bass/midi/synth/reverb.h"

namespace bassmidi {

class MidiSynth {
public:
    static constexpr int kBlock = 64;  // frames between control updates and event times

    MidiSynth(std::shared_ptr<const MidiSong> song, int rate, int maxVoices, bool sinc);
    // Changes the font; the sounding voices stop (they belong to the old one).
    void SetFont(std::shared_ptr<const SoundFont> font);
    const std::shared_ptr<const SoundFont>& Font() const { return font_; }
    int64_t LengthFrames() const;
    // Renders up to `frames` stereo frames; 0 at the end of the song.
    int Render(float* out, int frames);
    // Restarts at a frame: earlier notes are not sounded, the programs,
    // controllers and pitch bend they set are kept.
    void Seek(int64_t frame);
    // Voices sounding now, and the song's events applied so far (tests).
    int ActiveVoices() const;
    size_t EventsApplied() const { return next_; }

private:
    struct Channel {
        int program = 0;
        int programMsb = 0, programLsb = 0;  // bank select as it stood at the program change
        int bankMsb = 0, bankLsb = 0;        // bank select as it stands
        int volume = 100, expression = 127, pan = 64, modWheel = 0, pressure = 0;
        int reverb = 0, chorus = 0;          // controllers 91 and 93: none until a song sets them, as in FluidSynth
        int bend = 8192, bendRangeCents = 200, tuningCents = 0;
        int rpnMsb = 127, rpnLsb = 127, dataMsb = 0;
        bool sustain = false;
    };
    // An envelope in stages; the volume envelope runs in centibels of
    // attenuation after its linear attack, the modulation envelope linearly.
    struct Envelope {
        int stage = 0;  // 0 delay, 1 attack, 2 hold, 3 decay, 4 sustain, 5 release, 6 done
        double left = 0;
        double delay = 0, attack = 0, hold = 0;  // samples
        double decayRate = 0, releaseRate = 0;   // per sample: centibels (volume) or level (modulation)
        double sustain = 0;                      // centibels (volume) or level (modulation)
        double value = 0;                        // attack: linear level; later: centibels or level
        bool volume = false;
        void Advance(int n);
        double Level() const;
        void Release(double releaseSamples);
    };
    struct Lfo {
        double delay = 0, phase = 0, step = 0;
        double Advance(int n);  // the value at the end, -1..1
    };
    struct Voice {
        bool active = false;
        uint64_t id = 0, note = 0;      // id: start order; note: the note-on that made it
        int channel = 0, key = 0, velocity = 0;
        uint16_t exclusiveClass = 0;
        bool released = false, sustained = false;
        const int16_t* data = nullptr;  // the sample's own frames
        double pos = 0;
        uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;  // in those frames
        int loopMode = 0;               // 0 none, 1 always, 3 until released
        double baseCents = 0, rateRatio = 1;
        double staticCb = 0;            // attenuation, velocity
        double pan = 0;                 // -500..500 from the zones
        double reverbSend = 0, chorusSend = 0;  // the zones' sends, in tenths of a percent
        double fcCents = 13500, qCb = 0;
        double modLfoToPitch = 0, vibLfoToPitch = 0, modEnvToPitch = 0;
        double modLfoToFc = 0, modEnvToFc = 0, modLfoToVolume = 0;
        Envelope volEnv, modEnv;
        Lfo modLfo, vibLfo;
        double gainL = 0, gainR = 0;    // at the end of the last block
        double reverbGain = 0, chorusGain = 0;
        double level = 0;               // its loudness, for stealing
        double b0 = 1, b1 = 0, a1 = 0, a2 = 0;        // low-pass (b2 = b0)
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;        // its last inputs and outputs
        bool filtered = false;
    };

    // Each returns the work it took, in voices looked at (1 at least).
    int64_t Apply(const MidiEvent& e, bool sounding);
    int64_t Controller(int channel, int number, int value, bool sounding);
    int64_t NoteOn(int channel, int key, int velocity);
    int64_t NoteOff(int channel, int key);
    // Let go of, or held on by the pedal.
    void LetGo(Voice& v, bool pedalDown);
    // Starts a voice for one zone pair; false when its sample is not loaded.
    bool StartVoice(int channel, int key, int velocity, const PresetZone& pz, const InstrumentZone& iz, uint64_t note);
    Voice* FreeVoice(uint64_t note);
    void ReleaseVoice(Voice& v);
    void QuickRelease(Voice& v);
    void ResetChannels();
    // The block at renderFrame_ into `out` (kBlock interleaved frames).
    void RenderBlock(float* out);
    void RenderVoice(Voice& v, float* out, int frames);
    template <class Filter>
    int MakeSamples(Voice& v, double step, int frames, Filter& filter, bool* ended);
    int64_t EventFrame(size_t index) const;

    std::shared_ptr<const MidiSong> song_;
    std::shared_ptr<const SoundFont> font_;
    int rate_;
    bool sinc_;
    std::vector<Voice> voices_;
    Channel channels_[16];
    size_t next_ = 0;            // next event
    int64_t frame_ = 0;          // frames handed out
    int64_t renderFrame_ = 0;    // frames rendered into blocks
    uint64_t ids_ = 0, notes_ = 0;
    PeakLimiter limiter_;
    Reverb reverb_;
    Chorus chorus_;
    // Scratch of one block: a voice's samples, the sends, the block that
    // was rendered beyond what the caller took (blockAt_ frames of it taken).
    float voiceSamples_[kBlock];
    float reverbBus_[kBlock], chorusBus_[kBlock];
    bool reverbFed_ = false, chorusFed_ = false;
    float block_[2 * kBlock];
    int blockAt_ = kBlock;
    // One bit per exclusive class, set for the classes a note-on starts.
    std::vector<uint64_t> classesStarted_;
};

} // namespace bassmidi
