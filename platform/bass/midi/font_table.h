#pragma once
// The SoundFonts BASS_MIDI_FontInit loaded, by handle, until
// BASS_MIDI_FontFree takes one out (a stream playing it keeps its own
// reference, so it stays loaded until that stream lets go). Any thread; a
// lock of its own, held only to look the table up or change it.
#include <memory>
#include <vector>

#include "bass.h"
#include "platform/bass/midi/soundfont/soundfont.h"

namespace bassmidi {

HSOUNDFONT AddFont(std::shared_ptr<const SoundFont> font);
bool RemoveFont(HSOUNDFONT handle);
// The font a list names first, null when the list is empty; *known false
// when a handle in it is no loaded font.
std::shared_ptr<const SoundFont> FirstFont(const std::vector<BASS_MIDI_FONT>& list, bool* known);

} // namespace bassmidi
