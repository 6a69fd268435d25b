#pragma once
// The parts of an SF2 SoundFont our synthesiser plays: the 16-bit sample
// pool and, per preset (bank, program), the instrument zones with their key
// and velocity ranges, sample bounds, loop, root key, tuning and
// attenuation. Modulators and envelopes are not read. Pure code.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bassmidi {

struct SoundFontZone {
    int keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
    uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;  // in the sample pool
    bool loop = false;
    int rootKey = 60;
    int tuneCents = 0;
    int sampleRate = 44100;
    float gain = 1.0f;  // from the initial attenuation
};

struct SoundFont {
    std::vector<int16_t> samples;
    std::map<int, std::vector<SoundFontZone>> presets;  // key: bank << 8 | program
    // The zones of a preset, falling back to program 0 of the bank and then
    // of bank 0 (a General MIDI font without the exact preset).
    const std::vector<SoundFontZone>* Find(int bank, int program) const;
};

// false for data that is not a usable SF2 (no samples, no presets, or
// indexes out of range).
bool ParseSoundFont(const std::string& bytes, SoundFont* out);

} // namespace bassmidi
