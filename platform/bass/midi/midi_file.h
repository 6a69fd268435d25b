#pragma once
// Standard MIDI Files (formats 0 and 1): the channel events of every track
// merged in time order, with times in seconds through the tempo map (or the
// SMPTE frame rate). Pure code.
#include <cstdint>
#include <string>
#include <vector>

namespace bassmidi {

struct MidiEvent {
    double seconds = 0;
    uint8_t status = 0;  // 0x80..0xEF: message and channel
    uint8_t data1 = 0, data2 = 0;
};

struct MidiSong {
    std::vector<MidiEvent> events;  // sorted by time
    double lengthSeconds = 0;       // time of the last event (end-of-track included)
};

// Formats 0 and 1, in ticks per quarter note or SMPTE time. False for data
// that is not a Standard MIDI File we can read, holds no event, or would
// last longer than a day (damaged delta times).
bool ParseMidiFile(const std::string& bytes, MidiSong* out);

} // namespace bassmidi
