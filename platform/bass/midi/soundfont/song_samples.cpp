/*
 * Plays through a song's events without sound, tracking each channel's bank and program, and lists
 * the samples its notes can reach. The two lists it returns grow together and have the form
 * SampleLoader::Request takes.
 */
#include "platform/bass/midi/soundfont/song_samples.h"

namespace bassmidi {

SongSamples SamplesForSong(const MidiSong& song, const SoundFont& font) {
    struct Channel {
        int program = 0, bankMsb = 0, bankLsb = 0, programMsb = 0, programLsb = 0;
    } channels[16];
    // A preset's zones are looked at once per key, whatever the velocities.
    std::vector<bool> keySeen(font.presets.size() * 128, false);
    std::vector<bool> wanted(font.samples.size(), false);
    SongSamples out;
    for (const MidiEvent& e : song.events) {
        Channel& ch = channels[e.status & 0x0F];
        switch (e.status & 0xF0) {
        case 0xB0:
            if (e.data1 == 0) ch.bankMsb = e.data2;
            else if (e.data1 == 32) ch.bankLsb = e.data2;
            break;
        case 0xC0:
            // A bank change takes effect only with the next program change, so the bank is copied
            // here and notes use the copy.
            ch.program = e.data1;
            ch.programMsb = ch.bankMsb;
            ch.programLsb = ch.bankLsb;
            break;
        case 0x90: {
            // A note-on with velocity 0 is a note-off.
            if (e.data2 == 0) break;
            const int channel = e.status & 0x0F;
            const Preset* preset =
                font.Find(SelectBank(font, channel, ch.programMsb, ch.programLsb, ch.program), ch.program);
            if (!preset) break;
            // Find returns a pointer into font.presets, so the difference is the preset's index:
            // preset 2, key 60 is entry 316.
            const size_t seen = size_t(preset - font.presets.data()) * 128 + e.data1;
            if (keySeen[seen]) break;
            keySeen[seen] = true;
            for (const PresetZone& pz : preset->zones) {
                if (!pz.range.HoldsKey(e.data1)) continue;
                for (const InstrumentZone& iz : font.instruments[size_t(pz.instrument)]) {
                    // `wanted` spans all presets, so a shared sample keeps its earliest time.
                    if (!iz.range.HoldsKey(e.data1) || wanted[size_t(iz.sample)]) continue;
                    wanted[size_t(iz.sample)] = true;
                    out.samples.push_back(uint32_t(iz.sample));
                    out.firstUse.push_back(e.seconds);
                }
            }
            break;
        }
        default: break;
        }
    }
    return out;
}

} // namespace bassmidi
