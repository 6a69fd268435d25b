// MIDI through our synthesiser: a MIDI file made by the test rendered with a
// tiny SoundFont made by the test (one looped sine sample, root key 69, at
// 441 Hz), the pitch of each key, the note's end, and the refusals: no font,
// a file that is no SoundFont or one of lists nested too deep, unknown font
// handles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bass.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kRate = 44100;

std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }
std::string Chunk(const std::string& id, const std::string& body) {
    return id + Le32(uint32_t(body.size())) + body + (body.size() & 1 ? std::string(1, '\0') : "");
}
std::string List(const std::string& type, const std::string& body) { return Chunk("LIST", type + body); }
std::string Name20(const std::string& n) { return n + std::string(20 - n.size(), '\0'); }

// One preset (bank 0, program 0) -> one instrument -> one looped sample of
// 1000 frames holding ten sine periods (by default): 441 Hz when played at
// its root key.
std::string TinySoundFont(int periods = 10) {
    std::string smpl;
    for (int i = 0; i < 1000; ++i)
        smpl += Le16(uint16_t(int16_t(std::lround(16000 * std::sin(2 * 3.14159265358979 * i * periods / 1000.0)))));
    smpl += std::string(46 * 2, '\0');  // the format's padding after a sample
    const std::string phdr = Name20("Sine") + Le16(0) + Le16(0) + Le16(0) + Le32(0) + Le32(0) + Le32(0) +
                             Name20("EOP") + Le16(0) + Le16(0) + Le16(1) + Le32(0) + Le32(0) + Le32(0);
    const std::string pbag = Le16(0) + Le16(0) + Le16(1) + Le16(0);
    const std::string pgen = Le16(41) + Le16(0) + Le16(0) + Le16(0);               // instrument 0; terminal
    const std::string inst = Name20("Sine") + Le16(0) + Name20("EOI") + Le16(1);
    const std::string ibag = Le16(0) + Le16(0) + Le16(2) + Le16(0);
    const std::string igen = Le16(54) + Le16(1) + Le16(53) + Le16(0) + Le16(0) + Le16(0);  // loop, sample 0; terminal
    const std::string shdr = Name20("Sine") + Le32(0) + Le32(1000) + Le32(0) + Le32(1000) + Le32(kRate) +
                             std::string{char(69), 0} + Le16(0) + Le16(1) + Name20("EOS") + std::string(26, '\0');
    const std::string body = "sfbk" + List("INFO", Chunk("ifil", Le16(2) + Le16(1))) + List("sdta", Chunk("smpl", smpl)) +
                             List("pdta", Chunk("phdr", phdr) + Chunk("pbag", pbag) + Chunk("pmod", std::string(10, '\0')) +
                                              Chunk("pgen", pgen) + Chunk("inst", inst) + Chunk("ibag", ibag) +
                                              Chunk("imod", std::string(10, '\0')) + Chunk("igen", igen) + Chunk("shdr", shdr));
    return "RIFF" + Le32(uint32_t(body.size())) + body;
}

// Format 0 at 480 ticks per quarter, 120 bpm: a note on `key` for one
// second, the track ending half a second later.
std::string OneNoteMidi(int key) {
    std::string track;
    track += std::string("\x00\xC0\x00", 3);
    track += std::string{0, char(0x90), char(key), 100};
    track += std::string{char(0x87), 0x40, char(0x80), char(key), 0};  // delta 960
    track += std::string{char(0x83), 0x60, char(0xFF), 0x2F, 0};       // delta 480, end of track
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    return "MThd" + be32(6) + std::string("\x00\x00\x00\x01\x01\xE0", 6) + "MTrk" + be32(uint32_t(track.size())) + track;
}

// Notes on `key` of 0.2 s every quarter second, `count` of them, at 120 bpm.
std::string RepeatedNotes(int key, int count) {
    std::string track = std::string("\x00\xC0\x00", 3);
    for (int i = 0; i < count; ++i) {
        track += i == 0 ? std::string(1, '\0') : std::string(1, char(0x30));      // 48 ticks after the last note's end
        track += std::string{char(0x90), char(key), 100};
        track += std::string{char(0x81), 0x40, char(0x80), char(key), 0};         // 192 ticks: 0.2 s
    }
    track += std::string{char(0x81), 0x70, char(0xFF), 0x2F, 0};
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    return "MThd" + be32(6) + std::string("\x00\x00\x00\x01\x01\xE0", 6) + "MTrk" + be32(uint32_t(track.size())) + track;
}

// Rising zero crossings per second of the left channel over the windows
// [at + 0.02 s, at + 0.18 s) of notes starting at the given seconds.
double PitchOfNotes(const std::vector<float>& pcm, std::initializer_list<double> starts) {
    int crossings = 0;
    double seconds = 0;
    for (double at : starts) {
        const size_t from = size_t((at + 0.02) * kRate), to = size_t((at + 0.18) * kRate);
        for (size_t f = from + 1; f < to && 2 * f < pcm.size(); ++f)
            if (pcm[2 * (f - 1)] < 0 && pcm[2 * f] >= 0) ++crossings;
        seconds += 0.16;
    }
    return crossings / seconds;
}

class MidiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
        font_ = dir_.file(L"tiny.sf2");
        testing_support::WriteFileBytes(font_, TinySoundFont());
    }
    void TearDown() override { BASS_Free(); }
    std::wstring Midi(int key) {
        const std::wstring path = dir_.file(L"note" + std::to_wstring(key) + L".mid");
        testing_support::WriteFileBytes(path, OneNoteMidi(key));
        return path;
    }
    static std::vector<float> Render(HSTREAM s) {
        std::vector<float> all, buf(8192);
        for (;;) {
            const DWORD got = BASS_ChannelGetData(s, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT);
            if (got == DWORD(-1) || got == 0) break;
            all.insert(all.end(), buf.begin(), buf.begin() + got / 4);
        }
        return all;
    }
    testing_support::TempDir dir_;
    std::wstring font_;
};

TEST_F(MidiTest, WithoutAFontTheStreamIsRefused) {
    EXPECT_EQ(BASS_MIDI_StreamCreateFile(FALSE, Midi(69).c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CODEC);
    const std::wstring text = dir_.file(L"not.sf2");
    testing_support::WriteFileBytes(text, "RIFF....this is not a soundfont");
    EXPECT_EQ(BASS_MIDI_FontInit(text.c_str(), BASS_UNICODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(BASS_MIDI_FontInit(dir_.file(L"none.sf2").c_str(), BASS_UNICODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    // The font's lists nested 200 000 deep: refused, not followed down.
    const std::string lists = TinySoundFont().substr(12);
    const size_t depth = 200000;
    std::string nested;
    for (size_t level = 0; level < depth; ++level)
        nested += "LIST" + Le32(uint32_t(4 + lists.size() + 12 * (depth - 1 - level))) + "xxxx";
    nested += lists;
    const std::wstring deep = dir_.file(L"deep.sf2");
    testing_support::WriteFileBytes(deep, "RIFF" + Le32(uint32_t(nested.size() + 4)) + "sfbk" + nested);
    EXPECT_EQ(BASS_MIDI_FontInit(deep.c_str(), BASS_UNICODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    const BASS_MIDI_FONT unknown{0x7ffffff0, -1, 0};
    EXPECT_FALSE(BASS_MIDI_StreamSetFonts(0, &unknown, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(MidiTest, NotesSoundAtTheirPitchWithTheDefaultFontAndEndAfterRelease) {
    const HSOUNDFONT font = BASS_MIDI_FontInit(font_.c_str(), BASS_UNICODE);
    ASSERT_NE(font, 0u) << BASS_ErrorGetCode();
    const BASS_MIDI_FONT entry{font, -1, 0};
    ASSERT_TRUE(BASS_MIDI_StreamSetFonts(0, &entry, 1));
    struct Case {
        int key;
        double hz;
    };
    for (const Case c : {Case{69, 441.0}, Case{81, 882.0}, Case{57, 220.5}}) {
        HSTREAM s = BASS_MIDI_StreamCreateFile(FALSE, Midi(c.key).c_str(), 0, 0,
                                               BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, 0);
        ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
        EXPECT_NEAR(BASS_ChannelBytes2Seconds(s, BASS_ChannelGetLength(s, BASS_POS_BYTE)), 1.5, 0.001);
        BASS_MIDI_FONT back{};
        EXPECT_EQ(BASS_MIDI_StreamGetFonts(s, &back, 1), 1u);
        EXPECT_EQ(back.font, font);
        const auto pcm = Render(s);
        ASSERT_EQ(pcm.size(), size_t(kRate) * 3 / 2 * 2);
        // While the note holds: a steady tone at the key's pitch (rising zero crossings).
        int crossings = 0;
        double energy = 0;
        for (size_t f = size_t(kRate / 10); f < size_t(kRate * 9 / 10); ++f) {
            if (pcm[2 * (f - 1)] < 0 && pcm[2 * f] >= 0) ++crossings;
            energy += double(pcm[2 * f]) * pcm[2 * f];
        }
        EXPECT_NEAR(crossings / 0.8, c.hz, c.hz * 0.02) << "key " << c.key;
        // At General MIDI's level: velocity 100 and the default channel
        // volume 100 take 8 dB off, the master gain 13 dB.
        EXPECT_GT(energy / (kRate * 0.8), 1e-4) << "key " << c.key;
        EXPECT_EQ(pcm[2 * 1000], pcm[2 * 1000 + 1]);
        // Released at 1 s: silent from 1.2 s on.
        for (size_t i = size_t(kRate * 6 / 5) * 2; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], 0.0f) << "key " << c.key;
        BASS_StreamFree(s);
    }
    EXPECT_TRUE(BASS_MIDI_FontFree(font));
    EXPECT_FALSE(BASS_MIDI_FontFree(font));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(MidiTest, AFontSetOnTheStreamReplacesTheDefault) {
    HSTREAM none = 0;
    const HSOUNDFONT font = BASS_MIDI_FontInit(font_.c_str(), BASS_UNICODE);
    ASSERT_NE(font, 0u);
    const BASS_MIDI_FONT entry{font, -1, 0};
    ASSERT_TRUE(BASS_MIDI_StreamSetFonts(0, &entry, 1));
    HSTREAM s = BASS_MIDI_StreamCreateFile(FALSE, Midi(69).c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, 0);
    ASSERT_NE(s, none);
    // Clearing the stream's fonts silences it; the default stays for new streams.
    ASSERT_TRUE(BASS_MIDI_StreamSetFonts(s, nullptr, 0));
    const auto pcm = Render(s);
    ASSERT_FALSE(pcm.empty());
    for (float v : pcm) ASSERT_EQ(v, 0.0f);
    EXPECT_FALSE(BASS_MIDI_StreamSetFonts(0x7ffffff0, &entry, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_StreamFree(s);
    EXPECT_FALSE(BASS_MIDI_StreamSetFonts(s, &entry, 1));  // freed
    BASS_MIDI_FontFree(font);
}

} // namespace

// A plain file stream opens MIDI files too, played with the default font.
TEST_F(MidiTest, PlainFileStreamsOpenMidiWithTheDefaultFont) {
    const std::wstring note = Midi(69);
    BASS_MIDI_StreamSetFonts(0, nullptr, 0);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, note.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CODEC);

    const HSOUNDFONT font = BASS_MIDI_FontInit(font_.c_str(), BASS_UNICODE);
    ASSERT_NE(font, 0u) << BASS_ErrorGetCode();
    const BASS_MIDI_FONT entry{font, -1, 0};
    ASSERT_TRUE(BASS_MIDI_StreamSetFonts(0, &entry, 1));
    HSTREAM s = BASS_StreamCreateFile(FALSE, note.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(s, BASS_ChannelGetLength(s, BASS_POS_BYTE)), 1.5, 0.001);
    EXPECT_EQ(Render(s).size(), size_t(kRate) * 3 / 2 * 2);
    BASS_StreamFree(s);

    // Neither MIDI nor anything else we decode: the format error stays.
    const std::wstring text = dir_.file(L"notes.txt");
    testing_support::WriteFileBytes(text, "just some words, not audio at all");
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, text.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    BASS_MIDI_StreamSetFonts(0, nullptr, 0);
    EXPECT_TRUE(BASS_MIDI_FontFree(font));
}

// Changing the SoundFont as the player does (the old default freed, the new
// one loaded and made the default of all streams) while a MIDI file plays:
// the stream on the default goes on with the new font, one given its own font
// keeps that one, freed or not; neither falls silent.
TEST_F(MidiTest, ASoundFontChangeLeavesThePlayingStreamAFont) {
    const std::wstring octave = dir_.file(L"octave.sf2");
    testing_support::WriteFileBytes(octave, TinySoundFont(20));   // 882 Hz at the root key
    const std::wstring notes = dir_.file(L"notes.mid");
    testing_support::WriteFileBytes(notes, RepeatedNotes(69, 12));
    const DWORD flags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
    struct Case {
        const char* what;
        bool ownFont;
        double hzAfter;
    };
    for (const Case c : {Case{"a file stream on the default font", false, 882.0}, Case{"a stream with its own font", true, 441.0}}) {
        const HSOUNDFONT before = BASS_MIDI_FontInit(font_.c_str(), BASS_UNICODE);
        ASSERT_NE(before, 0u);
        const BASS_MIDI_FONT first{before, -1, 0};
        ASSERT_TRUE(BASS_MIDI_StreamSetFonts(0, &first, 1));
        const HSTREAM s = c.ownFont ? BASS_MIDI_StreamCreateFile(FALSE, notes.c_str(), 0, 0, flags, 0)
                                    : BASS_StreamCreateFile(FALSE, notes.c_str(), 0, 0, flags);
        ASSERT_NE(s, 0u) << c.what << " error " << BASS_ErrorGetCode();
        if (c.ownFont) {
            ASSERT_TRUE(BASS_MIDI_StreamSetFonts(s, &first, 1));
        }
        std::vector<float> pcm(size_t(kRate) / 2 * 2);
        ASSERT_EQ(BASS_ChannelGetData(s, pcm.data(), DWORD(pcm.size() * 4) | BASS_DATA_FLOAT), DWORD(pcm.size() * 4));
        EXPECT_NEAR(PitchOfNotes(pcm, {0.0, 0.25}), 441.0, 441.0 * 0.03) << c.what;

        BASS_MIDI_FontFree(before);
        const HSOUNDFONT after = BASS_MIDI_FontInit(octave.c_str(), BASS_UNICODE);
        ASSERT_NE(after, 0u);
        const BASS_MIDI_FONT next{after, -1, 0};
        ASSERT_TRUE(BASS_MIDI_StreamSetFonts(0, &next, 1));

        pcm.assign(size_t(kRate) * 2, 0.0f);
        ASSERT_EQ(BASS_ChannelGetData(s, pcm.data(), DWORD(pcm.size() * 4) | BASS_DATA_FLOAT), DWORD(pcm.size() * 4));
        double energy = 0;
        for (float v : pcm) energy += double(v) * v;
        EXPECT_GT(energy / double(pcm.size()), 1e-4) << c.what << ": silent after the change";
        EXPECT_NEAR(PitchOfNotes(pcm, {0.0, 0.25, 0.5, 0.75}), c.hzAfter, c.hzAfter * 0.03) << c.what;
        BASS_StreamFree(s);
        BASS_MIDI_FontFree(after);
    }
    BASS_MIDI_StreamSetFonts(0, nullptr, 0);
}
