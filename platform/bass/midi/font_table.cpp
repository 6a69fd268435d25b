/*
 * Keeps the loaded SoundFonts in one map from handle to shared pointer, with a single mutex around
 * each access; a font taken out lives on while others hold references to it.
 */
#include "platform/bass/midi/font_table.h"

#include <map>
#include <mutex>

#include "platform/bass/engine.h"

namespace bassmidi {
namespace {

std::mutex TableLock;
std::map<HSOUNDFONT, std::shared_ptr<const SoundFont>> Fonts;

} // namespace

HSOUNDFONT AddFont(std::shared_ptr<const SoundFont> font) {
    const HSOUNDFONT handle = bass_standin::NewHandle();
    std::lock_guard<std::mutex> l(TableLock);
    Fonts[handle] = std::move(font);
    return handle;
}

bool RemoveFont(HSOUNDFONT handle) {
    std::shared_ptr<const SoundFont> gone;  // let go of outside the lock
    std::lock_guard<std::mutex> l(TableLock);
    auto it = Fonts.find(handle);
    if (it == Fonts.end()) return false;
    gone = std::move(it->second);
    Fonts.erase(it);
    return true;
}

std::shared_ptr<const SoundFont> FirstFont(const std::vector<BASS_MIDI_FONT>& list, bool* known) {
    *known = true;
    std::shared_ptr<const SoundFont> first;
    std::lock_guard<std::mutex> l(TableLock);
    // The walk goes on after the first font is found, because one unknown handle anywhere refuses
    // the whole list: {5, 99} with only 5 loaded gives null and *known false.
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

} // namespace bassmidi
