#pragma once
// MIDI files opened as decoders: for BASS_MIDI_StreamCreateFile, and for the
// core's BASS_StreamCreateFile, which plays a MIDI file with the default
// SoundFont (BASS_MIDI_StreamSetFonts on handle 0) as the BASSMIDI add-on
// does for plain file streams.
#include <memory>
#include <string>

#include "bass.h"
#include "platform/bass/decoder.h"

namespace bassmidi {

class MidiDecoder;

// The song in `bytes` with the default fonts, at `freq` (0: 44100 Hz), sinc
// interpolated with BASS_MIDI_SINCINTER in `flags`. Null with *error:
// BASS_ERROR_FILEFORM (no MIDI file we read), BASS_ERROR_CODEC (no default font).
std::unique_ptr<MidiDecoder> MakeMidiDecoder(const std::string& bytes, DWORD freq, DWORD flags, int* error);

// A MIDI file, whole, read from `path`. With `checkStart`, one that does not
// begin as a Standard MIDI File (or its RIFF wrapping) is not read further.
// False with *error: BASS_ERROR_FILEOPEN, BASS_ERROR_FILEFORM (not MIDI, or
// larger than any song).
bool ReadMidiFile(const std::wstring& path, std::string* out, int* error, bool checkStart);

// For the core's file streams: null with *error as above.
std::unique_ptr<bass_standin::Decoder> OpenMidiFileDecoder(const std::wstring& path, int* error);

} // namespace bassmidi
