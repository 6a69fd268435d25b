#pragma once
// An SF2 SoundFont as our synthesiser plays it: presets by (bank, program),
// their preset zones pointing at instruments, the instrument zones pointing
// at samples, each zone with its key and velocity ranges and generators, and
// the 16-bit sample pool.
//
// Opening a font reads only its structure (the RIFF chunks and the "pdta"
// hydra, a few hundred kilobytes even for a large General MIDI font); the
// sample pool, which can be a hundred megabytes and more, is read afterwards
// by LoadSamples, on a thread of the caller's choosing. Until it is done,
// SamplesReady() is false and the pool must not be read. Pure code.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bass/byte_source.h"

namespace bassmidi {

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

// The value of every generator a zone may set.
struct GenValues {
    int16_t v[kGenCount] = {};
};

// The defaults of the format, for instrument zones (preset zones add to them
// and start from 0).
const GenValues& DefaultGenerators();

struct SampleInfo {
    uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;  // in the pool, end exclusive
    uint32_t rate = 44100;
    int rootKey = 60;
    int pitchCorrection = 0;  // cents
};

struct ZoneRange {
    uint8_t keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
    bool Holds(int key, int velocity) const { return key >= keyLo && key <= keyHi && velocity >= velLo && velocity <= velHi; }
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
    std::vector<SampleInfo> samples;
    std::vector<std::vector<InstrumentZone>> instruments;
    std::vector<Preset> presets;
    std::map<int, size_t> presetIndex;  // bank << 7 | program -> presets[]

    // The 16-bit sample pool, filled by LoadSamples.
    std::unique_ptr<int16_t[]> pool;
    size_t poolCount = 0;
    int64_t poolOffset = 0;  // where the samples lie in the file

    bool SamplesReady() const { return state_.load(std::memory_order_acquire) == kReady; }
    bool SamplesFailed() const { return state_.load(std::memory_order_acquire) == kFailed; }
    // Asks a LoadSamples in progress to stop (the font is being given up).
    void CancelLoad() { cancel_.store(true); }

    // The preset for a bank and program: exactly, else the bank's program 0
    // for the drum bank, else the same program of bank 0 (a General MIDI
    // font without that variation); null when none fits.
    const Preset* Find(int bank, int program) const;

    // Reads the pool from `file` (any thread but the mixing thread). False
    // when cancelled or on a read error (the font then stays unready).
    bool LoadSamples(bass_standin::ByteSource& file);

private:
    enum { kLoading = 0, kReady = 1, kFailed = 2 };
    std::atomic<int> state_{kLoading};
    std::atomic<bool> cancel_{false};
};

// Results of OpenSoundFont.
enum class FontOpen { Ok, NotAFont, OutOfMemory };

// Reads the structure of an SF2 file. Everything it holds is checked against
// the file: chunk sizes beyond the file, indexes out of range, a preset or
// instrument whose bags run backwards are refused or left out, and nothing
// is allocated beyond what the file's own size allows. NotAFont when nothing
// playable remains.
FontOpen OpenSoundFont(bass_standin::ByteSource& file, SoundFont* out);

} // namespace bassmidi
