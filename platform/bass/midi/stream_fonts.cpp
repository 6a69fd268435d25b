/*
 * Keeps the default font list and the registries through which a font change finds its decoders,
 * all under one lock. A decoder enters Live when it takes the default and Named when it gets a
 * handle. Both hold plain pointers and own nothing, so ForgetDecoder must run before a decoder is
 * gone.
 */
#include "platform/bass/midi/stream_fonts.h"

#include <map>
#include <mutex>
#include <set>

#include "platform/bass/midi/font_table.h"
#include "platform/bass/midi/midi_decoder.h"

namespace bassmidi {
namespace {

std::mutex Lock;
std::vector<BASS_MIDI_FONT> DefaultFonts;
std::map<DWORD, MidiDecoder*> Named;  // streams of BASS_MIDI_StreamCreateFile
std::set<MidiDecoder*> Live;          // every decoder with a font, plain file streams' too

} // namespace

bool FollowDefault(MidiDecoder* decoder) {
    // Listed at once with the default taken: a change of the default
    // reaches it from here on.
    std::lock_guard<std::mutex> l(Lock);
    bool known = true;
    std::shared_ptr<const SoundFont> font = FirstFont(DefaultFonts, &known);
    // A decoder refused here is not listed in Live, so a later default does not reach it.
    if (!font) return false;
    decoder->SetFont(font, DefaultFonts, false);
    Live.insert(decoder);
    return true;
}

void ForgetDecoder(MidiDecoder* decoder) {
    std::lock_guard<std::mutex> l(Lock);
    Live.erase(decoder);
    // Named is keyed by handle, so the decoder is searched for by value; erasing invalidates the
    // iterator, hence the break.
    for (auto it = Named.begin(); it != Named.end(); ++it)
        if (it->second == decoder) {
            Named.erase(it);
            break;
        }
}

void NameStream(DWORD handle, MidiDecoder* decoder) {
    std::lock_guard<std::mutex> l(Lock);
    Named[handle] = decoder;
}

int SetStreamFonts(DWORD handle, const std::vector<BASS_MIDI_FONT>& list) {
    std::lock_guard<std::mutex> l(Lock);
    bool known = true;
    std::shared_ptr<const SoundFont> font = FirstFont(list, &known);
    // Tested before anything is stored, so a refused list leaves the default and the streams as
    // they were.
    if (!known) return BASS_ERROR_HANDLE;
    if (handle == 0) {
        // Stored even when it yields no font; FollowDefault then returns false for new decoders.
        DefaultFonts = list;
        if (font)
            for (MidiDecoder* d : Live)
                if (d->FollowsDefault()) d->SetFont(font, list, false);
        return BASS_OK;
    }
    auto it = Named.find(handle);
    if (it == Named.end()) return BASS_ERROR_HANDLE;
    it->second->SetFont(font, list, true);
    return BASS_OK;
}

int GetStreamFonts(DWORD handle, std::vector<BASS_MIDI_FONT>* list) {
    std::lock_guard<std::mutex> l(Lock);
    if (handle == 0) {
        *list = DefaultFonts;
        return BASS_OK;
    }
    auto it = Named.find(handle);
    if (it == Named.end()) return BASS_ERROR_HANDLE;
    *list = it->second->FontList();
    return BASS_OK;
}

} // namespace bassmidi
