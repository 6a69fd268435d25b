#pragma once
// A SoundFont as our synthesiser plays it: presets by (bank, program),
// their preset zones pointing at instruments, the instrument zones pointing
// at samples, each zone with its key and velocity ranges and generators, and
// where each sample lies in the file: 16-bit points (SF2) or an Ogg Vorbis
// stream of its own (SF3).
//
// Opening a font reads only its structure (the RIFF chunks and the "pdta"
// hydra, a few hundred kilobytes even for a large General MIDI font). The
// samples are loaded on the font's own thread (sample_loader.h), those a
// song needs when a stream asks for them; SampleFrames answers, from any
// thread without waiting, whether one is in. Pure code.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/bass/byte_source.h"

namespace bassmidi {

class SampleLoader;
struct SampleRequest;

// SF2 generator numbers (the ones the synthesiser reads, and the count).
enum Gen : int {
    kGenStartOffset = 0, kGenEndOffset = 1, kGenLoopStartOffset = 2, kGenLoopEndOffset = 3,
    kGenStartCoarse = 4, kGenModLfoToPitch = 5, kGenVibLfoToPitch = 6, kGenModEnvToPitch = 7,
    kGenFilterFc = 8, kGenFilterQ = 9, kGenModLfoToFilterFc = 10, kGenModEnvToFilterFc = 11,
    kGenEndCoarse = 12, kGenModLfoToVolume = 13, kGenChorusSend = 15, kGenReverbSend = 16, kGenPan = 17,
    kGenModLfoDelay = 21, kGenModLfoFreq = 22, kGenVibLfoDelay = 23, kGenVibLfoFreq = 24,
    kGenModEnvDelay = 25, kGenModEnvAttack = 26, kGenModEnvHold = 27, kGenModEnvDecay = 28,
    kGenModEnvSustain = 29, kGenModEnvRelease = 30, kGenKeyToModEnvHold = 31, kGenKeyToModEnvDecay = 32,
    kGenVolEnvDelay = 33, kGenVolEnvAttack = 34, kGenVolEnvHold = 35, kGenVolEnvDecay = 36,
    kGenVolEnvSustain = 37, kGenVolEnvRelease = 38, kGenKeyToVolEnvHold = 39, kGenKeyToVolEnvDecay = 40,
    kGenInstrument = 41, kGenKeyRange = 43, kGenVelRange = 44, kGenLoopStartCoarse = 45, kGenKeynum = 46,
    kGenVelocity = 47, kGenAttenuation = 48, kGenLoopEndCoarse = 50, kGenCoarseTune = 51, kGenFineTune = 52,
    kGenSampleId = 53, kGenSampleModes = 54, kGenScaleTuning = 56, kGenExclusiveClass = 57,
    kGenRootKey = 58, kGenCount = 61,
};

// General MIDI's drum channel (channel 10), which plays the kits of bank 128.
constexpr int kDrumChannel = 9;
constexpr int kDrumBank = 128;

// The value of every generator a zone may set.
struct GenValues {
    int16_t v[kGenCount] = {};
};

// The defaults of the format, for instrument zones (preset zones add to them
// and start from 0).
const GenValues& DefaultGenerators();

struct SampleInfo {
    // Where the sample lies in the sample chunk: 16-bit points [start, end),
    // or for an Ogg Vorbis sample the bytes of its stream.
    uint32_t start = 0, end = 0;
    bool vorbis = false;
    // The loop, in frames from the sample's own first frame (both formats).
    int64_t loopStart = 0, loopEnd = 0;
    uint32_t rate = 44100;
    int rootKey = 60;
    int pitchCorrection = 0;  // cents
};

struct ZoneRange {
    uint8_t keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
    bool Holds(int key, int velocity) const { return key >= keyLo && key <= keyHi && velocity >= velLo && velocity <= velHi; }
    bool HoldsKey(int key) const { return key >= keyLo && key <= keyHi; }
};

// An instrument zone: the instrument's global zone with its own values over
// it, defaults below both.
struct InstrumentZone {
    ZoneRange range;
    GenValues gens;
    int sample = 0;
};

// A preset zone: the preset's global zone with its own values over it;
// values not set are 0 (they are added to the instrument's).
struct PresetZone {
    ZoneRange range;
    GenValues gens;
    int instrument = 0;
};

struct Preset {
    int bank = 0, program = 0;
    std::vector<PresetZone> zones;
};

struct SoundFont {
    SoundFont();
    ~SoundFont();  // stops the font's thread (it ends on its own)
    SoundFont(const SoundFont&) = delete;
    SoundFont& operator=(const SoundFont&) = delete;

    std::vector<SampleInfo> samples;
    std::vector<std::vector<InstrumentZone>> instruments;
    std::vector<Preset> presets;
    std::map<int, size_t> presetIndex;  // bank << 7 | program -> presets[]
    int64_t sampleChunk = 0;            // where the sample chunk's data begin in the file
    uint32_t sampleChunkBytes = 0;

    // The preset for a bank and program: exactly, else the bank's program 0
    // for the drum bank, else the same program of bank 0 (a General MIDI
    // font without that variation); null when none fits.
    const Preset* Find(int bank, int program) const;

    // A sample's frames and their count once it is loaded (any thread, no
    // wait); null before, or when it could not be loaded.
    const int16_t* SampleFrames(size_t sample, uint32_t* count) const;
    // Asks the font's thread to load these samples; the request tells when
    // all are in (or could not be). Any thread but the mixing one.
    // With firstUse (see SampleRequest) a song can start once its first
    // notes' samples are in.
    std::shared_ptr<SampleRequest> Request(std::vector<uint32_t> sampleIds, std::vector<double> firstUse = {}) const;
    // Until the request is done (the font's thread tells). Off the mixing thread.
    void Wait(const SampleRequest& request) const;
    // Until the request is ReadyUntil(seconds) or done. Off the mixing thread.
    void WaitUntil(const SampleRequest& request, double seconds) const;

    // Starts the font's thread, which reads the samples from `file`.
    // Once, after OpenSoundFont; false when no thread could be made.
    bool StartLoading(std::shared_ptr<bass_standin::ByteSource> file);

private:
    std::shared_ptr<SampleLoader> loader_;
};

// The bank a note on `channel` plays from, with bank select standing at
// (msb, lsb) at its last program change: the drum channel keeps the drum
// kits; otherwise MSB and LSB as one 14-bit bank where the font has that
// preset, else the MSB alone.
int SelectBank(const SoundFont& font, int channel, int msb, int lsb, int program);

// Results of OpenSoundFont.
enum class FontOpen { Ok, NotAFont };

// Reads the structure of an SF2 or SF3 file. Everything it holds is checked
// against the file: chunk sizes beyond the file, indexes out of range, a
// preset or instrument whose bags run backwards are refused or left out, and
// nothing is allocated beyond what the file's own size allows. NotAFont when
// nothing playable remains.
FontOpen OpenSoundFont(bass_standin::ByteSource& file, SoundFont* out);

} // namespace bassmidi
