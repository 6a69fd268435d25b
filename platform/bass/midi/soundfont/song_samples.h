#pragma once
// Which samples of a SoundFont a song can sound: the notes of every channel
// with the preset that channel has at each of them, as the synthesiser
// chooses it, and each zone of that preset that holds the note's key at any
// velocity. What a stream asks its font to load. Pure code.
#include <cstdint>
#include <vector>

#include "platform/bass/midi/midi_file.h"
#include "platform/bass/midi/soundfont/soundfont.h"

namespace bassmidi {

// The sample indexes, each once, in the order the song first needs them;
// firstUse[i] is the time in seconds of the first note that needs
// samples[i] (ascending). Time linear in the song's events.
struct SongSamples {
    std::vector<uint32_t> samples;
    std::vector<double> firstUse;
};
SongSamples SamplesForSong(const MidiSong& song, const SoundFont& font);

} // namespace bassmidi
