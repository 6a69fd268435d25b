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

// The sample indexes, each once; time linear in the song's events.
std::vector<uint32_t> SamplesForSong(const MidiSong& song, const SoundFont& font);

} // namespace bassmidi
