#include "platform/bass/midi/midi_file.h"

#include <algorithm>
#include <map>

#include "platform/bass/byte_readers.h"

namespace bassmidi {
namespace {

constexpr double kMaxSongSeconds = 24 * 3600.0;

using bass_standin::Be16;
using bass_standin::Be24;
using bass_standin::Be32;

const unsigned char* At(const std::string& s, size_t at) { return bass_standin::Bytes(s.data() + at); }

struct TickEvent {
    uint64_t tick;
    uint32_t order;  // keeps the file order among equal ticks
    MidiEvent e;
    uint32_t tempo;  // for tempo events (status 0xFF), microseconds per quarter
};

bool ReadVarLen(const std::string& s, size_t& at, size_t end, uint32_t* v) {
    *v = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= end) return false;
        const uint8_t b = uint8_t(s[at++]);
        *v = (*v << 7) | (b & 0x7f);
        if (!(b & 0x80)) return true;
    }
    return false;
}

} // namespace

bool ParseMidiFile(const std::string& s, MidiSong* out) {
    size_t at = 0;
    // RIFF RMID files wrap the same data in a "data" chunk.
    if (s.size() >= 20 && s.compare(0, 4, "RIFF") == 0 && s.compare(8, 4, "RMID") == 0) at = s.find("MThd");
    if (at == std::string::npos || at + 14 > s.size() || s.compare(at, 4, "MThd") != 0) return false;
    const uint32_t headerSize = Be32(At(s, at + 4));
    if (headerSize < 6 || at + 8 + headerSize > s.size()) return false;
    const int format = Be16(At(s, at + 8));
    const int tracks = Be16(At(s, at + 10));
    const int division = Be16(At(s, at + 12));
    if (format > 1 || tracks < 1 || division == 0) return false;
    // Ticks per quarter note, or SMPTE time: frames per second (negative in
    // the high byte, -29 meaning 29.97) times ticks per frame.
    double smpteTicksPerSecond = 0;
    if (division & 0x8000) {
        const int fps = -int(int8_t(division >> 8)), perFrame = division & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0) return false;
        smpteTicksPerSecond = (fps == 29 ? 29.97 : double(fps)) * perFrame;
    }
    at += 8 + headerSize;
    std::vector<TickEvent> all;
    uint32_t order = 0;
    for (int t = 0; t < tracks && at + 8 <= s.size();) {
        const uint32_t size = Be32(At(s, at + 4));
        if (s.compare(at, 4, "MTrk") != 0) {  // a chunk of another kind is skipped
            at += 8 + size_t(size);
            continue;
        }
        ++t;
        const size_t end = std::min(s.size(), at + 8 + size_t(size));
        size_t p = at + 8;
        uint64_t tick = 0;
        uint8_t running = 0;
        while (p < end) {
            uint32_t delta;
            if (!ReadVarLen(s, p, end, &delta) || p >= end) break;
            tick += delta;
            uint8_t status = uint8_t(s[p]);
            if (status & 0x80) {
                ++p;
            } else {
                status = running;  // running status: the data byte is already the first one
                if (!status) break;
            }
            if (status == 0xFF) {
                if (p >= end) break;
                const uint8_t type = uint8_t(s[p++]);
                uint32_t len;
                if (!ReadVarLen(s, p, end, &len) || p + len > end) break;
                if (type == 0x51 && len == 3) {
                    TickEvent te{tick, order++, {}, Be24(At(s, p))};
                    te.e.status = 0xFF;
                    all.push_back(te);
                } else if (type == 0x2F) {
                    TickEvent te{tick, order++, {}, 0};
                    te.e.status = 0xFE;  // end of track: only its time counts
                    all.push_back(te);
                }
                p += len;
                continue;
            }
            if (status == 0xF0 || status == 0xF7) {
                uint32_t len;
                if (!ReadVarLen(s, p, end, &len) || p + len > end) break;
                p += len;
                continue;
            }
            running = status;
            const int needs = ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2;
            if (p + size_t(needs) > end) break;
            TickEvent te{tick, order++, {}, 0};
            te.e.status = status;
            te.e.data1 = uint8_t(s[p]) & 0x7f;
            te.e.data2 = needs == 2 ? uint8_t(s[p + 1]) & 0x7f : 0;
            p += size_t(needs);
            all.push_back(te);
        }
        at = at + 8 + size_t(size);
    }
    std::stable_sort(all.begin(), all.end(), [](const TickEvent& a, const TickEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    MidiSong song;
    double seconds = 0;
    double secondsPerTick = smpteTicksPerSecond > 0 ? 1.0 / smpteTicksPerSecond
                                                    : 0.5 / division;  // 120 beats per minute until a tempo event
    uint64_t lastTick = 0;
    for (const TickEvent& te : all) {
        seconds += double(te.tick - lastTick) * secondsPerTick;
        lastTick = te.tick;
        if (te.e.status == 0xFF) {
            if (te.tempo > 0 && smpteTicksPerSecond == 0) secondsPerTick = te.tempo / 1e6 / division;
            continue;
        }
        song.lengthSeconds = std::max(song.lengthSeconds, seconds);
        if (te.e.status == 0xFE) continue;
        MidiEvent e = te.e;
        e.seconds = seconds;
        song.events.push_back(e);
    }
    // Damaged delta times can spread a few notes over years: longer than a
    // day is no song we play.
    if (song.lengthSeconds > kMaxSongSeconds || all.empty()) return false;
    *out = std::move(song);
    return true;
}

} // namespace bassmidi
