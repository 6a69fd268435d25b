#pragma once
// Which fonts the MIDI streams play: the default list (BASS_MIDI_StreamSetFonts
// on handle 0), which a stream plays until fonts are set on it, and the
// lists set on streams by handle. A change of the default reaches every
// stream still on it while it plays; a list without a font leaves them the
// one they have. Any thread; a lock of its own, never held while a stream
// renders.
#include <vector>

#include "bass.h"

namespace bassmidi {

class MidiDecoder;

// A decoder just made plays the default and follows it from now on; false
// when the default names no font (nothing to play the notes with).
bool FollowDefault(MidiDecoder* decoder);
// The decoder is going (its destructor).
void ForgetDecoder(MidiDecoder* decoder);
// BASS_MIDI_StreamCreateFile names its stream, so fonts can be set on it.
void NameStream(DWORD handle, MidiDecoder* decoder);
// BASS_MIDI_StreamSetFonts and BASS_MIDI_StreamGetFonts (handle 0: the
// default): BASS_OK, or the error to report.
int SetStreamFonts(DWORD handle, const std::vector<BASS_MIDI_FONT>& list);
int GetStreamFonts(DWORD handle, std::vector<BASS_MIDI_FONT>* list);

} // namespace bassmidi
