// BASSMIDI's entry points: SoundFonts (BASS_MIDI_FontInit / FontFree), the
// fonts of a stream or the default of all streams (StreamSetFonts with
// handle 0), and MIDI file streams rendered by our synthesiser. A MIDI stream
// needs a font: without one (none given, none by default) it is refused with
// BASS_ERROR_CODEC, the "required codec is not available" of this format.
// A font's structure is read by BASS_MIDI_FontInit; its samples are loaded
// by a thread of its own as the streams playing it need them
// (soundfont/sample_loader.h), so a large font costs its caller a fraction
// of a second.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bass.h"
#include "platform/bass/engine.h"
#include "platform/bass/text_args.h"
#include "platform/bass/midi/font_table.h"
#include "platform/bass/midi/midi_decoder.h"
#include "platform/bass/midi/midi_stream.h"
#include "platform/bass/midi/stream_fonts.h"

using bass_standin::Fail;
using bass_standin::SetError;
using namespace bassmidi;

namespace {

constexpr int64_t kMaxMidiMemoryBytes = 32 << 20;  // as for files: far beyond any real song

} // namespace

extern "C" HSOUNDFONT WINAPI BASS_MIDI_FontInit(const void* file, DWORD flags) try {
    if (!file || (flags & (BASS_MIDI_FONT_MEM | BASS_MIDI_FONT_MMAP)) == BASS_MIDI_FONT_MEM)
        return Fail(BASS_ERROR_NOTAVAIL, HSOUNDFONT(0));
    int error = BASS_ERROR_FILEOPEN;
    std::shared_ptr<bass_standin::ByteSource> source =
        bass_standin::OpenFileByteSource(bass_standin::WideTextArg(file, flags), 0, 0, &error);
    if (!source) return Fail(BASS_ERROR_FILEOPEN, HSOUNDFONT(0));
    auto font = std::make_shared<SoundFont>();
    if (OpenSoundFont(*source, font.get()) != FontOpen::Ok) return Fail(BASS_ERROR_FILEFORM, HSOUNDFONT(0));
    // The font's thread holds its file until the font goes.
    if (!font->StartLoading(std::move(source))) return Fail(BASS_ERROR_MEM, HSOUNDFONT(0));
    const HSOUNDFONT handle = AddFont(std::move(font));
    SetError(BASS_OK);
    return handle;
} catch (...) {
    return bass_standin::EntryFailed(HSOUNDFONT(0));
}

extern "C" BOOL WINAPI BASS_MIDI_FontFree(HSOUNDFONT handle) try {
    // Streams playing the font keep their own reference to it.
    if (!RemoveFont(handle)) return Fail(BASS_ERROR_HANDLE, FALSE);
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" BOOL WINAPI BASS_MIDI_StreamSetFonts(HSTREAM handle, const void* fonts, DWORD count) try {
    std::vector<BASS_MIDI_FONT> list;
    if (fonts) {
        const auto* f = static_cast<const BASS_MIDI_FONT*>(fonts);
        list.assign(f, f + (count & 0xFFFF));
    }
    const int result = SetStreamFonts(handle, list);
    if (result != BASS_OK) return Fail(result, FALSE);
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" DWORD WINAPI BASS_MIDI_StreamGetFonts(HSTREAM handle, void* fonts, DWORD count) try {
    std::vector<BASS_MIDI_FONT> list;
    const int result = GetStreamFonts(handle, &list);
    if (result != BASS_OK) return Fail(result, DWORD(-1));
    const DWORD n = std::min<DWORD>(count & 0xFFFF, DWORD(list.size()));
    if (fonts) memcpy(fonts, list.data(), n * sizeof(BASS_MIDI_FONT));
    SetError(BASS_OK);
    return fonts ? n : DWORD(list.size());
} catch (...) {
    return bass_standin::EntryFailed(DWORD(-1));
}

extern "C" HSTREAM WINAPI BASS_MIDI_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags,
                                                     DWORD freq) try {
    if (!bass_standin::EngineInitialised()) return Fail(BASS_ERROR_INIT, HSTREAM(0));
    if (!file) return Fail(BASS_ERROR_FILEOPEN, HSTREAM(0));
    std::string bytes;
    int error = BASS_ERROR_FILEOPEN;
    if (mem) {
        if (length == 0) return Fail(BASS_ERROR_ILLPARAM, HSTREAM(0));
        if (length > QWORD(kMaxMidiMemoryBytes)) return Fail(BASS_ERROR_FILEFORM, HSTREAM(0));
        bytes.assign(static_cast<const char*>(file) + offset, size_t(length));
    } else {
        // The whole file: the song may start at the offset given.
        if (!ReadMidiFile(bass_standin::WideTextArg(file, flags), &bytes, &error, false)) return Fail(error, HSTREAM(0));
        if (offset || length)
            bytes = bytes.substr(size_t(std::min<QWORD>(offset, bytes.size())), length ? size_t(length) : std::string::npos);
    }
    std::unique_ptr<MidiDecoder> decoder = MakeMidiDecoder(bytes, freq, flags, &error);
    if (!decoder) return Fail(error, HSTREAM(0));
    MidiDecoder* raw = decoder.get();
    // A stream that cannot be made takes its decoder with it.
    const HSTREAM handle = bass_standin::CreateDecoderStream(std::move(decoder), flags & ~DWORD(BASS_UNICODE), "");
    if (handle) NameStream(handle, raw);
    return handle;
} catch (...) {
    return bass_standin::EntryFailed(HSTREAM(0));
}
