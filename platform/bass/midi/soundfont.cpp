/*
 * Turns the bytes of an SF2 file, held whole in memory, into a sample pool and lists of flat zones
 * per preset. ParseSoundFont checks the RIFF header, lets Walk copy out the chunks, then follows
 * indexes downwards: a preset record gives a range of bags, ReadBag gives a bag's generators, the
 * instrument generator leads to instrument bags, and those lead to sample headers. The result is
 * built in a local SoundFont and moved to the caller only on success. Find looks presets up by the
 * same key under which parsing stored them.
 */
#include "platform/bass/midi/soundfont.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bassmidi {
namespace {

// The top byte is widened to uint32_t first because shifting it into the sign bit of an int would
// overflow. Bytes 78 56 34 12 (hex) give 0x12345678.
uint32_t Le32(const char* p) {
    return uint8_t(p[0]) | uint8_t(p[1]) << 8 | uint8_t(p[2]) << 16 | uint32_t(uint8_t(p[3])) << 24;
}
uint16_t Le16(const char* p) { return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8); }

// Generator numbers of the SF2 format used here.
enum Gen {
    kStartOffset = 0, kEndOffset = 1, kLoopStartOffset = 2, kLoopEndOffset = 3, kStartCoarse = 4,
    kEndCoarse = 12, kAttenuation = 48, kInstrument = 41, kKeyRange = 43, kVelRange = 44,
    kLoopStartCoarse = 45, kCoarseTune = 51, kFineTune = 52, kSampleId = 53, kSampleModes = 54,
    kLoopEndCoarse = 50, kRootKey = 58,
};

struct Chunks {
    std::string smpl, phdr, pbag, pgen, inst, ibag, igen, shdr;
};

// The chunks of the file and of its top-level LIST chunks: a SoundFont has
// no deeper lists, and a file of lists nested a hundred thousand deep must
// not take as many calls.
void Walk(const std::string& b, size_t from, size_t to, Chunks& c, bool topLevel) {
    size_t at = from;
    while (at + 8 <= to) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = Le32(&b[at + 4]);
        // The loop condition keeps this subtraction from wrapping below zero. A chunk that claims
        // more than is left ends the walk; chunks copied before it stay.
        if (size > to - at - 8) return;
        if (id == "LIST") {
            if (topLevel && size >= 4) Walk(b, at + 12, at + 8 + size, c, false);
        } else {
            const std::string body = b.substr(at + 8, size);
            if (id == "smpl") c.smpl = body;
            else if (id == "phdr") c.phdr = body;
            else if (id == "pbag") c.pbag = body;
            else if (id == "pgen") c.pgen = body;
            else if (id == "inst") c.inst = body;
            else if (id == "ibag") c.ibag = body;
            else if (id == "igen") c.igen = body;
            else if (id == "shdr") c.shdr = body;
        }
        at += 8 + size + (size & 1);
    }
}

// Generators by number. `has` tells a generator given as 0 from an absent one, for which Get
// returns the caller's fallback.
struct GenSet {
    bool has[64] = {};
    int16_t value[64] = {};
    void Set(uint16_t op, int16_t v) {
        if (op < 64) {
            has[op] = true;
            value[op] = v;
        }
    }
    int Get(int op, int fallback) const { return has[op] ? value[op] : fallback; }
};

// The generators of bag `bag` (its range ends where the next bag's begins).
bool ReadBag(const std::string& bags, const std::string& gens, size_t bag, GenSet& g) {
    // The record after the bag is read too, so bag 3 needs 20 bytes of 4-byte records.
    if ((bag + 2) * 4 > bags.size()) return false;
    const size_t first = Le16(&bags[bag * 4]), last = Le16(&bags[(bag + 1) * 4]);
    if (last < first || last * 4 > gens.size()) return false;
    for (size_t i = first; i < last; ++i) g.Set(Le16(&gens[i * 4]), int16_t(Le16(&gens[i * 4 + 2])));
    return true;
}

} // namespace

const std::vector<SoundFontZone>* SoundFont::Find(int bank, int program) const {
    // For bank 8, program 5 the keys tried are 2053, 2048 and 5; after them the preset with the
    // lowest key serves, so null means a font without presets.
    for (int key : {bank << 8 | program, bank << 8, program}) {
        auto it = presets.find(key);
        if (it != presets.end()) return &it->second;
    }
    return presets.empty() ? nullptr : &presets.begin()->second;
}

bool ParseSoundFont(const std::string& b, SoundFont* out) {
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "sfbk") != 0) return false;
    Chunks c;
    Walk(b, 12, std::min(b.size(), size_t(Le32(&b[4])) + 8), c, true);
    // Two records of each table at least: 38 bytes each for presets, 46 for samples, 22 for
    // instruments. Bag and generator tables are checked by ReadBag as they are used.
    if (c.smpl.size() < 2 || c.phdr.size() < 76 || c.shdr.size() < 92 || c.inst.size() < 44) return false;
    SoundFont sf;
    sf.samples.resize(c.smpl.size() / 2);
    memcpy(sf.samples.data(), c.smpl.data(), sf.samples.size() * 2);
    const size_t sampleCount = c.shdr.size() / 46, instCount = c.inst.size() / 22, presetCount = c.phdr.size() / 38;
    for (size_t p = 0; p + 1 < presetCount; ++p) {  // the last record is the terminal one
        const char* ph = &c.phdr[p * 38];
        const int program = Le16(ph + 20), bank = Le16(ph + 22);
        const size_t bagFirst = Le16(ph + 24), bagLast = Le16(ph + 38 + 24);
        std::vector<SoundFontZone> zones;
        for (size_t pb = bagFirst; pb < bagLast; ++pb) {
            GenSet pg;
            if (!ReadBag(c.pbag, c.pgen, pb, pg) || !pg.has[kInstrument]) continue;
            // Values are stored signed; the cast brings back indexes above 32767.
            const size_t inst = size_t(uint16_t(pg.value[kInstrument]));
            // An instrument's bags end where the next record's begin, so the last record cannot
            // serve as one.
            if (inst + 1 >= instCount) continue;
            const int pKeyLo = pg.has[kKeyRange] ? uint8_t(pg.value[kKeyRange]) : 0;
            // The low byte is the lowest key and the high byte the highest: 0x3C24 means keys 36
            // to 60.
            const int pKeyHi = pg.has[kKeyRange] ? uint8_t(uint16_t(pg.value[kKeyRange]) >> 8) : 127;
            const size_t ibFirst = Le16(&c.inst[inst * 22 + 20]), ibLast = Le16(&c.inst[(inst + 1) * 22 + 20]);
            GenSet global;
            for (size_t ib = ibFirst; ib < ibLast; ++ib) {
                // The global zone's generators come first and the bag's own are laid over them, so
                // a value given in both is the bag's.
                GenSet g = global;
                GenSet own;
                if (!ReadBag(c.ibag, c.igen, ib, own)) continue;
                for (int k = 0; k < 64; ++k)
                    if (own.has[k]) g.Set(uint16_t(k), own.value[k]);
                if (!own.has[kSampleId]) {
                    if (ib == ibFirst) global = own;  // the instrument's global zone
                    continue;
                }
                const size_t s = size_t(uint16_t(g.value[kSampleId]));
                if (s + 1 >= sampleCount + 1 || s >= sampleCount) continue;
                const char* sh = &c.shdr[s * 46];
                SoundFontZone z;
                z.keyLo = g.has[kKeyRange] ? uint8_t(g.value[kKeyRange]) : 0;
                z.keyHi = g.has[kKeyRange] ? uint8_t(uint16_t(g.value[kKeyRange]) >> 8) : 127;
                // A zone sounds only where preset and instrument ranges overlap: 36-72 within
                // 60-127 leaves 60-72.
                z.keyLo = std::max(z.keyLo, pKeyLo);
                z.keyHi = std::min(z.keyHi, pKeyHi);
                z.velLo = g.has[kVelRange] ? uint8_t(g.value[kVelRange]) : 0;
                z.velHi = g.has[kVelRange] ? uint8_t(uint16_t(g.value[kVelRange]) >> 8) : 127;
                // Coarse offsets count 32768 points: fine 100 with coarse 2 is 65636. 64-bit sums
                // let a negative or oversized bound be seen before it is narrowed to uint32_t.
                auto offset = [&](int fine, int coarse) { return int64_t(g.Get(fine, 0)) + int64_t(g.Get(coarse, 0)) * 32768; };
                const int64_t start = int64_t(Le32(sh + 20)) + offset(kStartOffset, kStartCoarse);
                const int64_t end = int64_t(Le32(sh + 24)) + offset(kEndOffset, kEndCoarse);
                const int64_t loopStart = int64_t(Le32(sh + 28)) + offset(kLoopStartOffset, kLoopStartCoarse);
                const int64_t loopEnd = int64_t(Le32(sh + 32)) + offset(kLoopEndOffset, kLoopEndCoarse);
                const int64_t pool = int64_t(sf.samples.size());
                if (start < 0 || end > pool || start + 1 >= end) continue;  // bounds the pool cannot hold
                z.start = uint32_t(start);
                z.end = uint32_t(end);
                // Bit 0 of the mode asks for a loop. One that leaves the sample or spans fewer
                // than two points is dropped, and the zone plays unlooped.
                z.loop = (g.Get(kSampleModes, 0) & 1) && loopStart >= start && loopEnd <= end && loopStart + 1 < loopEnd;
                z.loopStart = z.loop ? uint32_t(loopStart) : z.start;
                z.loopEnd = z.loop ? uint32_t(loopEnd) : z.end;
                z.sampleRate = int(Le32(sh + 36));
                if (z.sampleRate < 400 || z.sampleRate > 192000) continue;
                z.rootKey = g.Get(kRootKey, -1) >= 0 && g.Get(kRootKey, -1) <= 127 ? g.Get(kRootKey, 60) : uint8_t(sh[40]);
                if (z.rootKey > 127) z.rootKey = 60;
                // Coarse tuning is in semitones, the rest in cents: coarse -1, fine 20 and a
                // header correction of -5 give -85.
                z.tuneCents = g.Get(kCoarseTune, 0) * 100 + g.Get(kFineTune, 0) + int8_t(sh[41]);
                // An attenuation of 200 gives a gain of 0.1; negative values count as 0, so the
                // gain never exceeds 1.
                z.gain = std::pow(10.0f, -float(std::max(0, g.Get(kAttenuation, 0))) / 200.0f);  // centibels
                zones.push_back(z);
            }
        }
        // A later preset with the same key replaces the earlier one.
        if (!zones.empty()) sf.presets[bank << 8 | program] = std::move(zones);
    }
    if (sf.presets.empty()) return false;
    *out = std::move(sf);
    return true;
}

} // namespace bassmidi
