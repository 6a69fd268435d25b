#include "platform/bass/midi/soundfont/soundfont.h"

#include <algorithm>
#include <cstring>

#include "platform/bass/byte_readers.h"
#include "platform/bass/midi/soundfont/sample_loader.h"

namespace bassmidi {
namespace {

using bass_standin::ByteSource;

constexpr int64_t kMaxHydraBytes = 64 << 20;  // the preset data of the largest fonts is a few MB
// What a note-on looks through is its preset's zones times their
// instruments' zones; a grand piano of many layers has a few thousand. A
// damaged font whose preset points at the same large instrument from
// thousands of zones keeps the first of them, so no note costs the mixing
// thread more than this.
constexpr size_t kMaxZonePairsPerPreset = 65536;
constexpr uint32_t kVorbisSample = 0x10;  // SF3: the sample is an Ogg Vorbis stream
constexpr uint32_t kRomSample = 0x8000;

uint32_t Le32(const char* p) { return bass_standin::Le32(bass_standin::Bytes(p)); }
uint16_t Le16(const char* p) { return bass_standin::Le16(bass_standin::Bytes(p)); }

struct Span {
    int64_t at = -1, size = 0;
};

struct Hydra {
    std::string phdr, pbag, pgen, inst, ibag, igen, shdr;
};

// The sub-chunks of the LIST chunk body [from, to) in memory.
void WalkHydra(const std::string& b, size_t from, size_t to, Hydra& h) {
    size_t at = from;
    while (at + 8 <= to) {
        const uint32_t size = Le32(&b[at + 4]);
        if (size > to - at - 8) return;
        const std::string id = b.substr(at, 4), body = b.substr(at + 8, size);
        if (id == "phdr") h.phdr = body;
        else if (id == "pbag") h.pbag = body;
        else if (id == "pgen") h.pgen = body;
        else if (id == "inst") h.inst = body;
        else if (id == "ibag") h.ibag = body;
        else if (id == "igen") h.igen = body;
        else if (id == "shdr") h.shdr = body;
        at += 8 + size + (size & 1);
    }
}

// Where the chunk after one of `size` bytes at `at` begins. The format pads
// odd sizes to even, but the writers of SF3 fonts do not: an odd chunk is
// followed at once by the next when its identifier stands there.
int64_t NextChunk(ByteSource& f, int64_t at, int64_t size) {
    const int64_t next = at + 8 + size;
    if (!(size & 1)) return next;
    char id[4];
    if (!bass_standin::ReadAt(f, next, id, 4)) return next + 1;
    for (char c : id)
        if (c < 0x20 || c > 0x7E) return next + 1;
    return next;
}

// Where the sample chunk and the hydra lie: top-level LIST chunks only (a
// SoundFont nests no deeper), read by their headers alone.
bool FindChunks(ByteSource& f, int64_t fileSize, Span* smpl, Span* pdta) {
    char head[12];
    if (!bass_standin::ReadAt(f, 0, head, 12) || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "sfbk", 4) != 0) return false;
    const int64_t riffEnd = std::min<int64_t>(fileSize, int64_t(Le32(head + 4)) + 8);
    for (int64_t at = 12; at + 12 <= riffEnd;) {
        char ch[12];
        if (!bass_standin::ReadAt(f, at, ch, 12)) return false;
        const int64_t size = Le32(ch + 4);
        if (size > riffEnd - at - 8) return false;  // a chunk longer than the file
        if (memcmp(ch, "LIST", 4) == 0 && size >= 4) {
            if (memcmp(ch + 8, "sdta", 4) == 0) {
                for (int64_t s = at + 12; s + 8 <= at + 8 + size;) {
                    char sh[8];
                    if (!bass_standin::ReadAt(f, s, sh, 8)) return false;
                    const int64_t ss = Le32(sh + 4);
                    if (ss > at + 8 + size - s - 8) return false;
                    if (memcmp(sh, "smpl", 4) == 0) *smpl = {s + 8, ss};
                    s = NextChunk(f, s, ss);
                }
            } else if (memcmp(ch + 8, "pdta", 4) == 0) {
                *pdta = {at + 12, size - 4};
            }
        }
        at = NextChunk(f, at, size);
    }
    return smpl->at >= 0 && pdta->at >= 0;
}

// The generators of one bag: [first, last) of the generator list, where
// key range and velocity range come first and the terminal generator
// (instrument or sample) ends the zone. *terminal = its value, or -1.
bool ReadBagGenerators(const std::string& bags, const std::string& gens, size_t bag, int terminalOp, GenValues& g,
                       ZoneRange& range, int* terminal) {
    *terminal = -1;
    if ((bag + 2) * 4 > bags.size()) return false;
    const size_t first = Le16(&bags[bag * 4]), last = Le16(&bags[(bag + 1) * 4]);
    if (last < first || last * 4 > gens.size()) return false;
    for (size_t i = first; i < last; ++i) {
        const uint16_t op = Le16(&gens[i * 4]);
        const char* amount = &gens[i * 4 + 2];
        if (op == kGenKeyRange) {
            range.keyLo = uint8_t(std::min<int>(uint8_t(amount[0]), 127));
            range.keyHi = uint8_t(std::min<int>(uint8_t(amount[1]), 127));
        } else if (op == kGenVelRange) {
            range.velLo = uint8_t(std::min<int>(uint8_t(amount[0]), 127));
            range.velHi = uint8_t(std::min<int>(uint8_t(amount[1]), 127));
        } else if (int(op) == terminalOp) {
            *terminal = Le16(amount);
            return true;  // later generators are to be ignored
        } else if (op < kGenCount && op != kGenInstrument && op != kGenSampleId) {
            g.v[op] = int16_t(Le16(amount));
        }
    }
    return true;
}

// Zones of one preset or instrument: bags [bagFirst, bagLast). The first
// zone without a terminal generator is the global one; later zones without
// one are left out, as the format says.
template <typename Zone, typename Add>
void ReadZones(const std::string& bags, const std::string& gens, size_t bagFirst, size_t bagLast, int terminalOp,
               const GenValues& base, Add add) {
    GenValues global = base;
    ZoneRange globalRange;
    for (size_t b = bagFirst; b < bagLast; ++b) {
        GenValues g = global;
        ZoneRange range = globalRange;
        int terminal = -1;
        if (!ReadBagGenerators(bags, gens, b, terminalOp, g, range, &terminal)) return;
        if (terminal < 0) {
            if (b == bagFirst) {
                global = g;
                globalRange = range;
            }
            continue;
        }
        add(range, g, terminal);
    }
}

// The sample headers. An SF2 sample's start and end count 16-bit points in
// the sample chunk and its loop does too; an SF3 sample compressed with Ogg
// Vorbis gives the bytes of its stream and its loop from its own first
// frame. Both loops are kept from the sample's first frame.
void ReadSamples(const Hydra& h, uint32_t chunkBytes, SoundFont& sf) {
    const size_t count = h.shdr.size() / 46;
    sf.samples.resize(count > 0 ? count - 1 : 0);  // the last record is the terminal one
    for (size_t i = 0; i + 1 < count; ++i) {
        const char* r = &h.shdr[i * 46];
        SampleInfo& s = sf.samples[i];
        const uint32_t type = Le16(r + 44);
        s.start = Le32(r + 20);
        s.end = Le32(r + 24);
        s.vorbis = (type & kVorbisSample) != 0;
        const int64_t loopStart = Le32(r + 28), loopEnd = Le32(r + 32);
        s.loopStart = s.vorbis ? loopStart : loopStart - s.start;
        s.loopEnd = s.vorbis ? loopEnd : loopEnd - s.start;
        s.rate = Le32(r + 36);
        s.rootKey = uint8_t(r[40]) <= 127 ? uint8_t(r[40]) : 60;
        s.pitchCorrection = int8_t(r[41]);
        // ROM samples are not in the file: unplayable, as are those beyond it.
        const uint64_t limit = s.vorbis ? chunkBytes : chunkBytes / 2;
        const bool usable = !(type & kRomSample) && s.start < s.end && s.end <= limit && s.rate >= 400 && s.rate <= 192000;
        if (!usable) s.end = s.start = 0;
    }
}

} // namespace

const GenValues& DefaultGenerators() {
    static const GenValues defaults = [] {
        GenValues g;
        for (int op : {kGenModLfoDelay, kGenVibLfoDelay, kGenModEnvDelay, kGenModEnvAttack, kGenModEnvHold,
                       kGenModEnvDecay, kGenModEnvRelease, kGenVolEnvDelay, kGenVolEnvAttack, kGenVolEnvHold,
                       kGenVolEnvDecay, kGenVolEnvRelease})
            g.v[op] = -12000;
        g.v[kGenFilterFc] = 13500;
        g.v[kGenScaleTuning] = 100;
        g.v[kGenKeynum] = -1;
        g.v[kGenVelocity] = -1;
        g.v[kGenRootKey] = -1;
        return g;
    }();
    return defaults;
}

const Preset* SoundFont::Find(int bank, int program) const {
    auto at = [&](int b, int p) -> const Preset* {
        auto it = presetIndex.find(b << 7 | p);
        return it == presetIndex.end() ? nullptr : &presets[it->second];
    };
    if (const Preset* p = at(bank, program)) return p;
    if (bank == 128) return at(128, 0);
    return at(0, program);
}

SoundFont::SoundFont() = default;

SoundFont::~SoundFont() {
    if (loader_) loader_->Stop();
}

const int16_t* SoundFont::SampleFrames(size_t sample, uint32_t* count) const {
    *count = 0;
    return loader_ ? loader_->Frames(sample, count) : nullptr;
}

std::shared_ptr<SampleRequest> SoundFont::Request(std::vector<uint32_t> sampleIds, std::vector<double> firstUse) const {
    return loader_ ? loader_->Request(std::move(sampleIds), std::move(firstUse)) : SampleLoader::Unanswerable();
}

void SoundFont::WaitUntil(const SampleRequest& request, double seconds) const {
    if (loader_) loader_->WaitUntil(request, seconds);
}

void SoundFont::Wait(const SampleRequest& request) const {
    if (loader_) loader_->Wait(request);
}

bool SoundFont::StartLoading(std::shared_ptr<bass_standin::ByteSource> file) {
    if (loader_) return true;
    loader_ = SampleLoader::Start(samples, sampleChunk, std::move(file));
    return loader_ != nullptr;
}

int SelectBank(const SoundFont& font, int channel, int msb, int lsb, int program) {
    if (channel == kDrumChannel) return kDrumBank;
    const int wide = msb << 7 | lsb;
    return lsb && font.presetIndex.count(wide << 7 | program) ? wide : msb;
}

FontOpen OpenSoundFont(ByteSource& f, SoundFont* out) {
    const int64_t fileSize = f.size();
    if (fileSize < 12) return FontOpen::NotAFont;
    Span smpl, pdta;
    if (!FindChunks(f, fileSize, &smpl, &pdta) || pdta.size > kMaxHydraBytes || smpl.size < 2) return FontOpen::NotAFont;
    std::string hydraBytes(size_t(pdta.size), '\0');
    if (!bass_standin::ReadAt(f, pdta.at, hydraBytes.data(), pdta.size)) return FontOpen::NotAFont;
    Hydra h;
    WalkHydra(hydraBytes, 0, hydraBytes.size(), h);
    if (h.phdr.size() < 2 * 38 || h.inst.size() < 2 * 22 || h.shdr.size() < 2 * 46 || h.pbag.size() < 8 ||
        h.ibag.size() < 8)
        return FontOpen::NotAFont;

    SoundFont& sf = *out;
    sf.sampleChunk = smpl.at;
    sf.sampleChunkBytes = uint32_t(smpl.size);
    ReadSamples(h, sf.sampleChunkBytes, sf);

    const size_t instCount = h.inst.size() / 22;
    sf.instruments.resize(instCount - 1);
    for (size_t i = 0; i + 1 < instCount; ++i) {
        const size_t first = Le16(&h.inst[i * 22 + 20]), last = Le16(&h.inst[(i + 1) * 22 + 20]);
        if (last < first) continue;
        auto& zones = sf.instruments[i];
        ReadZones<InstrumentZone>(h.ibag, h.igen, first, last, kGenSampleId, DefaultGenerators(),
                                  [&](const ZoneRange& r, const GenValues& g, int sample) {
                                      if (size_t(sample) >= sf.samples.size()) return;
                                      if (sf.samples[size_t(sample)].end == 0) return;
                                      zones.push_back(InstrumentZone{r, g, sample});
                                  });
    }

    const size_t presetCount = h.phdr.size() / 38;
    for (size_t p = 0; p + 1 < presetCount; ++p) {
        const char* ph = &h.phdr[p * 38];
        Preset preset;
        preset.program = Le16(ph + 20);
        preset.bank = Le16(ph + 22);
        if (preset.program > 127 || preset.bank > 128) continue;
        const size_t first = Le16(ph + 24), last = Le16(ph + 38 + 24);
        if (last < first) continue;
        size_t pairs = 0;
        ReadZones<PresetZone>(h.pbag, h.pgen, first, last, kGenInstrument, GenValues{},
                              [&](const ZoneRange& r, const GenValues& g, int inst) {
                                  if (size_t(inst) >= sf.instruments.size() || sf.instruments[size_t(inst)].empty()) return;
                                  pairs += sf.instruments[size_t(inst)].size();
                                  if (pairs > kMaxZonePairsPerPreset) return;
                                  preset.zones.push_back(PresetZone{r, g, inst});
                              });
        if (preset.zones.empty()) continue;
        const int key = preset.bank << 7 | preset.program;
        if (sf.presetIndex.count(key)) continue;  // the first of two alike wins
        sf.presetIndex[key] = sf.presets.size();
        sf.presets.push_back(std::move(preset));
    }
    if (sf.presets.empty()) return FontOpen::NotAFont;
    return FontOpen::Ok;
}

} // namespace bassmidi
