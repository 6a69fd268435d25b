#pragma once
// For the core's BASS_StreamCreateFile: a MIDI file as a Decoder played with
// the default SoundFont (BASS_MIDI_StreamSetFonts on handle 0), as the
// BASSMIDI add-on does for plain file streams. Null with *error set:
// BASS_ERROR_FILEOPEN, BASS_ERROR_FILEFORM (no MIDI file), BASS_ERROR_CODEC
// (no default font).
#include <memory>
#include <string>

#include "platform/bass/decoder.h"

namespace bassmidi {

std::unique_ptr<bass_standin::Decoder> OpenMidiFileDecoder(const std::wstring& path, int* error);

} // namespace bassmidi
