/*
 * Turns MIDI data into a decoder that has a font to play with. ReadMidiFile loads a file whole
 * into a string; MakeMidiDecoder parses such bytes, settles the voice count and rate, and attaches
 * the default font. OpenMidiFileDecoder runs the two in turn for a path, with the start check on.
 * Failures come back as false or null, with a BASS error code in *error.
 */
#include "platform/bass/midi/midi_stream.h"

#include <cstring>

#include "platform/bass/byte_source.h"
#include "platform/bass/engine.h"
#include "platform/bass/midi/midi_decoder.h"
#include "platform/bass/midi/stream_fonts.h"

namespace bassmidi {
namespace {

constexpr int kDefaultRate = 44100;
constexpr int kDefaultVoices = 128;
constexpr int kMaxVoices = 1000;
constexpr int64_t kMaxMidiFileBytes = 32 << 20;  // far beyond any real song

} // namespace

bool ReadMidiFile(const std::wstring& path, std::string* out, int* error, bool checkStart) {
    *error = BASS_ERROR_FILEOPEN;
    std::shared_ptr<bass_standin::ByteSource> file = bass_standin::OpenFileByteSource(path, 0, 0, error);
    if (!file) return false;
    const int64_t size = file->size();
    if (size < 0) return false;
    if (size > kMaxMidiFileBytes) {
        *error = BASS_ERROR_FILEFORM;
        return false;
    }
    // Every other format a plain file stream tries here costs a dozen bytes, not the file.
    if (checkStart) {
        char head[12] = {};
        // A RIFF file has its chunk size in bytes 4 to 7, so the form type is compared at offset
        // 8, which is why twelve bytes are read.
        const bool midi = bass_standin::ReadAt(*file, 0, head, sizeof head) &&
                          (memcmp(head, "MThd", 4) == 0 || (memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "RMID", 4) == 0));
        if (!midi) {
            *error = BASS_ERROR_FILEFORM;
            return false;
        }
    }
    out->resize(size_t(size));
    if (!bass_standin::ReadAt(*file, 0, out->data(), size)) {
        *error = BASS_ERROR_FILEOPEN;
        return false;
    }
    return true;
}

std::unique_ptr<MidiDecoder> MakeMidiDecoder(const std::string& bytes, DWORD freq, DWORD flags, int* error) {
    auto song = std::make_shared<MidiSong>();
    if (!ParseMidiFile(bytes, song.get())) {
        *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    int voices = int(bass_standin::ConfigValue(BASS_CONFIG_MIDI_VOICES));
    // A setting of 0 or less means 128 voices, and 5000 is cut to 1000.
    if (voices <= 0) voices = kDefaultVoices;
    if (voices > kMaxVoices) voices = kMaxVoices;
    // A rate outside 8000..192000 is replaced, not clamped: 4000 gives 44100, as does the 0
    // OpenMidiFileDecoder passes.
    const int rate = freq >= 8000 && freq <= 192000 ? int(freq) : kDefaultRate;
    auto decoder = std::make_unique<MidiDecoder>(song, rate, voices, (flags & BASS_MIDI_SINCINTER) != 0);
    if (!FollowDefault(decoder.get())) {
        *error = BASS_ERROR_CODEC;  // nothing to play the notes with
        return nullptr;
    }
    return decoder;
}

std::unique_ptr<bass_standin::Decoder> OpenMidiFileDecoder(const std::wstring& path, int* error) {
    std::string bytes;
    if (!ReadMidiFile(path, &bytes, error, true)) return nullptr;
    return MakeMidiDecoder(bytes, 0, 0, error);
}

} // namespace bassmidi
