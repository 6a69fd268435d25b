// BASSMIDI's entry points: SoundFonts (BASS_MIDI_FontInit / FontFree), the
// fonts of a stream or the default of all streams (StreamSetFonts with
// handle 0), and MIDI file streams rendered by our synthesiser. A MIDI stream
// needs a font: without one (none given, none by default) it is refused with
// BASS_ERROR_CODEC, the "required codec is not available" of this format.
// A stream plays the default fonts until fonts are set on it, and follows
// the default when it changes while the stream plays (a new SoundFont
// replaces the old one everywhere); a font stays loaded while a stream plays
// it, freed or not, so a change never leaves a playing stream without one.
// A font's structure is read by BASS_MIDI_FontInit, its sample pool by a
// thread of its own afterwards, so a large font costs its caller a fraction
// of a second; a stream on a font still loading waits for it (silent, its
// time standing still, on the mixing thread; a reader elsewhere waits).
#include <windows.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "bass.h"
#include "platform/bass/decoder.h"
#include "platform/bass/engine.h"
#include "platform/bass/mixer.h"
#include "platform/bass/text_args.h"
#include "platform/bass/midi/midi_file.h"
#include "platform/bass/midi/midi_stream.h"
#include "platform/bass/midi/midi_synth.h"
#include "platform/bass/midi/soundfont.h"

namespace bassmidi {
namespace {

using bass_standin::Fail;
using bass_standin::SetError;

constexpr int kDefaultRate = 44100;
constexpr int kDefaultVoices = 128;
constexpr int kMaxVoices = 1000;
constexpr int64_t kMaxMidiFileBytes = 32 << 20;   // far beyond any real song
constexpr int kFontWaitMs = 10000;                // what a reader off the mixing thread waits for a font

class MidiDecoder;

// Process-wide MIDI state; every call takes the lock (UI thread mostly).
std::mutex Lock;
std::map<DWORD, std::shared_ptr<SoundFont>> Fonts;        // loaded fonts by handle
std::vector<BASS_MIDI_FONT> DefaultFonts;                 // StreamSetFonts(0, ...)
std::map<DWORD, MidiDecoder*> Streams;                    // MIDI streams by handle (BASS_MIDI_StreamCreateFile)
std::set<MidiDecoder*> Live;                              // every MIDI decoder, plain file streams included

class MidiDecoder final : public bass_standin::Decoder {
public:
    MidiDecoder(std::shared_ptr<const MidiSong> song, int rate, int voices, bool sinc)
        : synth_(std::move(song), rate, voices, sinc), rate_(rate) {}
    // Never with Lock held: a decoder goes with its stream or before it has one.
    ~MidiDecoder() override {
        std::lock_guard<std::mutex> l(Lock);
        Live.erase(this);
        if (handle) Streams.erase(handle);
    }
    // Any thread (Lock held); the mixing thread picks the font up at its next
    // block. `own`: set on this stream, no longer the default's.
    void SetFont(std::shared_ptr<const SoundFont> font, const std::vector<BASS_MIDI_FONT>& list, bool own) {
        std::lock_guard<std::mutex> l(fontLock_);
        retired_.reset();   // here, not on the mixing thread, a font's memory is given back
        pending_ = std::move(font);
        changed_ = true;
        list_ = list;
        if (own) followsDefault_ = false;
    }
    bool FollowsDefault() {
        std::lock_guard<std::mutex> l(fontLock_);
        return followsDefault_;
    }
    std::vector<BASS_MIDI_FONT> FontList() {
        std::lock_guard<std::mutex> l(fontLock_);
        return list_;
    }

    int rate() const override { return rate_; }
    int channels() const override { return 2; }
    int64_t lengthFrames() const override { return synth_.LengthFrames(); }
    DWORD ctype() const override { return BASS_CTYPE_STREAM_MIDI; }
    int originalBits() const override { return 16; }   // a SoundFont's samples (its 24-bit part is left out)
    int read(float* out, int frames) override {
        if (fontLock_.try_lock()) {
            if (changed_) {
                // The font left behind may be the last reference to it: it
                // waits in retired_ for the next change or the decoder's end.
                std::shared_ptr<const SoundFont> old = synth_.Font();
                synth_.SetFont(pending_);
                retired_ = std::move(old);
                changed_ = false;
            }
            fontLock_.unlock();
        }
        const SoundFont* font = synth_.Font().get();
        if (font && !font->SamplesReady() && !font->SamplesFailed()) {
            // Still loading: the song waits for its instruments rather than
            // starting without them.
            if (bass_standin::OnMixingThread()) return bass_standin::kDecoderStalled;
            for (int waited = 0; waited < kFontWaitMs && !font->SamplesReady() && !font->SamplesFailed(); waited += 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!font->SamplesReady() && !font->SamplesFailed()) return bass_standin::kDecoderStalled;
        }
        return synth_.Render(out, frames);
    }
    bool seek(int64_t frame) override {
        synth_.Seek(frame);
        return true;
    }

    DWORD handle = 0;

private:
    MidiSynth synth_;
    int rate_;
    std::mutex fontLock_;
    std::shared_ptr<const SoundFont> pending_, retired_;
    bool changed_ = false;
    bool followsDefault_ = true;
    std::vector<BASS_MIDI_FONT> list_;
};

// A MIDI file, whole. With `checkStart`, one that does not begin as a
// Standard MIDI File (or its RIFF wrapping) is not read further: every other
// format a plain file stream tries here costs a dozen bytes, not the file.
bool ReadMidiFile(const void* file, DWORD flags, std::string* out, int* error, bool checkStart) {
    HANDLE h = (flags & BASS_UNICODE)
                   ? CreateFileW(static_cast<const wchar_t*>(file), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)
                   : CreateFileA(static_cast<const char*>(file), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = BASS_ERROR_FILEOPEN;
        return false;
    }
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(h, &size);
    if (ok && size.QuadPart > kMaxMidiFileBytes) {
        CloseHandle(h);
        *error = BASS_ERROR_FILEFORM;
        return false;
    }
    if (ok) {
        char head[12] = {};
        DWORD got = 0;
        const bool midi = !checkStart || (ReadFile(h, head, sizeof head, &got, nullptr) && got == sizeof head &&
                          (memcmp(head, "MThd", 4) == 0 || (memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "RMID", 4) == 0)));
        if (!midi) {
            CloseHandle(h);
            *error = BASS_ERROR_FILEFORM;
            return false;
        }
        SetFilePointer(h, 0, nullptr, FILE_BEGIN);
        out->resize(size_t(size.QuadPart));
        ok = ReadFile(h, out->data(), DWORD(out->size()), &got, nullptr) && got == out->size();
    }
    CloseHandle(h);
    if (!ok) *error = BASS_ERROR_FILEOPEN;
    return ok;
}

// The font a list names first, null when the list is empty; *known false
// when a handle in it is not a loaded font. Call with Lock held.
std::shared_ptr<const SoundFont> FirstFont(const std::vector<BASS_MIDI_FONT>& list, bool* known) {
    *known = true;
    std::shared_ptr<const SoundFont> first;
    for (const BASS_MIDI_FONT& f : list) {
        auto it = Fonts.find(f.font);
        if (it == Fonts.end()) {
            *known = false;
            return nullptr;
        }
        if (!first) first = it->second;
    }
    return first;
}


// A decoder for the song in `bytes` with the default fonts; null with *error.
std::unique_ptr<MidiDecoder> MakeMidiDecoder(const std::string& bytes, DWORD freq, DWORD flags, int* error) {
    auto song = std::make_shared<MidiSong>();
    if (!ParseMidiFile(bytes, song.get())) {
        *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    int voices = int(bass_standin::ConfigValue(BASS_CONFIG_MIDI_VOICES));
    if (voices <= 0) voices = kDefaultVoices;
    if (voices > kMaxVoices) voices = kMaxVoices;
    const int rate = freq >= 8000 && freq <= 192000 ? int(freq) : kDefaultRate;
    auto decoder = std::make_unique<MidiDecoder>(song, rate, voices, (flags & BASS_MIDI_SINCINTER) != 0);
    bool hasFont = false;
    {
        // With the default taken, the decoder is listed at once: a change of
        // the default reaches it from here on.
        std::lock_guard<std::mutex> l(Lock);
        bool known = true;
        std::shared_ptr<const SoundFont> font = FirstFont(DefaultFonts, &known);
        if (font) {
            decoder->SetFont(font, DefaultFonts, false);
            Live.insert(decoder.get());
            hasFont = true;
        }
    }
    if (!hasFont) {
        *error = BASS_ERROR_CODEC;  // nothing to play the notes with
        return nullptr;
    }
    return decoder;
}

} // namespace

std::unique_ptr<bass_standin::Decoder> OpenMidiFileDecoder(const std::wstring& path, int* error) {
    std::string bytes;
    *error = BASS_ERROR_FILEOPEN;
    if (!ReadMidiFile(path.c_str(), BASS_UNICODE, &bytes, error, true)) return nullptr;
    return MakeMidiDecoder(bytes, 0, 0, error);
}

} // namespace bassmidi

using namespace bassmidi;

extern "C" HSOUNDFONT WINAPI BASS_MIDI_FontInit(const void* file, DWORD flags) try {
    if (!file || (flags & (BASS_MIDI_FONT_MEM | BASS_MIDI_FONT_MMAP)) == BASS_MIDI_FONT_MEM)
        return Fail(BASS_ERROR_NOTAVAIL, HSOUNDFONT(0));
    int error = BASS_ERROR_FILEOPEN;
    std::shared_ptr<bass_standin::ByteSource> source =
        bass_standin::OpenFileByteSource(bass_standin::WideTextArg(file, flags), 0, 0, &error);
    if (!source) return Fail(BASS_ERROR_FILEOPEN, HSOUNDFONT(0));
    auto font = std::make_shared<SoundFont>();
    switch (OpenSoundFont(*source, font.get())) {
    case FontOpen::Ok: break;
    case FontOpen::OutOfMemory: return Fail(BASS_ERROR_MEM, HSOUNDFONT(0));
    default: return Fail(BASS_ERROR_FILEFORM, HSOUNDFONT(0));
    }
    // The samples follow on a thread of their own, which holds the font and
    // its file until it is done or the font is freed.
    std::thread([font, source] {
        try {
            font->LoadSamples(*source);
        } catch (...) {
        }
    }).detach();
    const HSOUNDFONT handle = bass_standin::NewHandle();
    std::lock_guard<std::mutex> l(Lock);
    Fonts[handle] = std::move(font);
    SetError(BASS_OK);
    return handle;
} catch (...) {
    return bass_standin::EntryFailed(HSOUNDFONT(0));
}

extern "C" BOOL WINAPI BASS_MIDI_FontFree(HSOUNDFONT handle) try {
    std::lock_guard<std::mutex> l(Lock);
    // Streams playing the font keep their own reference to it; a load still
    // running for no stream stops.
    auto it = Fonts.find(handle);
    if (it == Fonts.end()) return Fail(BASS_ERROR_HANDLE, FALSE);
    if (it->second.use_count() <= 2) it->second->CancelLoad();  // this table and the loader
    Fonts.erase(it);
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
    std::lock_guard<std::mutex> l(Lock);
    bool known = true;
    auto font = FirstFont(list, &known);
    if (!known) return Fail(BASS_ERROR_HANDLE, FALSE);
    if (handle == 0) {
        DefaultFonts = list;
        // The streams still on the default play the new one; a list without
        // a font leaves them the one they have.
        if (font)
            for (MidiDecoder* d : Live)
                if (d->FollowsDefault()) d->SetFont(font, list, false);
    } else {
        auto it = Streams.find(handle);
        if (it == Streams.end()) return Fail(BASS_ERROR_HANDLE, FALSE);
        it->second->SetFont(font, list, true);
    }
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" DWORD WINAPI BASS_MIDI_StreamGetFonts(HSTREAM handle, void* fonts, DWORD count) try {
    std::vector<BASS_MIDI_FONT> list;
    {
        std::lock_guard<std::mutex> l(Lock);
        if (handle == 0) {
            list = DefaultFonts;
        } else {
            auto it = Streams.find(handle);
            if (it == Streams.end()) return Fail(BASS_ERROR_HANDLE, DWORD(-1));
            list = it->second->FontList();
        }
    }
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
        if (length > QWORD(kMaxMidiFileBytes)) return Fail(BASS_ERROR_FILEFORM, HSTREAM(0));
        bytes.assign(static_cast<const char*>(file) + offset, size_t(length));
    } else {
        // The whole file: the song may start at the offset given.
        if (!ReadMidiFile(file, flags, &bytes, &error, false)) return Fail(error, HSTREAM(0));
        if (offset || length) bytes = bytes.substr(size_t(std::min<QWORD>(offset, bytes.size())), length ? size_t(length) : std::string::npos);
    }
    std::unique_ptr<MidiDecoder> decoder = MakeMidiDecoder(bytes, freq, flags, &error);
    if (!decoder) return Fail(error, HSTREAM(0));
    MidiDecoder* raw = decoder.get();
    // Not under Lock: a stream that cannot be made takes its decoder with it.
    const HSTREAM handle = bass_standin::CreateDecoderStream(std::move(decoder), flags & ~DWORD(BASS_UNICODE), "");
    if (handle) {
        std::lock_guard<std::mutex> l(Lock);
        raw->handle = handle;
        Streams[handle] = raw;
    }
    return handle;
} catch (...) {
    return bass_standin::EntryFailed(HSTREAM(0));
}
