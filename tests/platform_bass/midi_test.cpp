// MIDI through our synthesiser: a MIDI file made by the test rendered with a
// tiny SoundFont made by the test (one looped sine sample, root key 69, at
// 441 Hz), the pitch of each key, the note's end, and the refusals: no font,
// a file that is no SoundFont or one of lists nested too deep, unknown font
// handles; SMPTE time, the sustain pedal, voice stealing at the polyphony
// limit, damaged fonts and songs, a song that piles its events on one
// instant, and a stream that waits for its font's samples.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bass.h"
#include "platform/bass/byte_source.h"
#include "platform/bass/midi/midi_file.h"
#include "platform/bass/midi/soundfont/sample_loader.h"
#include "platform/bass/midi/soundfont/soundfont.h"
#include "platform/bass/midi/synth/control_maths.h"
#include "platform/bass/midi/synth/midi_synth.h"
#include "tests/support/audio_analysis.h"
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
// `releaseTc`: the zone's release time in timecents (none: the format's default).
std::string TinySoundFont(int periods = 10, int releaseTc = 0) {
    std::string smpl;
    for (int i = 0; i < 1000; ++i)
        smpl += Le16(uint16_t(int16_t(std::lround(16000 * std::sin(2 * 3.14159265358979 * i * periods / 1000.0)))));
    smpl += std::string(46 * 2, '\0');  // the format's padding after a sample
    const std::string phdr = Name20("Sine") + Le16(0) + Le16(0) + Le16(0) + Le32(0) + Le32(0) + Le32(0) +
                             Name20("EOP") + Le16(0) + Le16(0) + Le16(1) + Le32(0) + Le32(0) + Le32(0);
    const std::string pbag = Le16(0) + Le16(0) + Le16(1) + Le16(0);
    const std::string pgen = Le16(41) + Le16(0) + Le16(0) + Le16(0);               // instrument 0; terminal
    const std::string inst = Name20("Sine") + Le16(0) + Name20("EOI") + Le16(1);
    const std::string release = releaseTc ? Le16(38) + Le16(uint16_t(int16_t(releaseTc))) : "";
    const std::string ibag = Le16(0) + Le16(0) + Le16(uint16_t(2 + (releaseTc ? 1 : 0))) + Le16(0);
    const std::string igen = release + Le16(54) + Le16(1) + Le16(53) + Le16(0) + Le16(0) + Le16(0);  // loop, sample 0; terminal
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
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
        EXPECT_EQ(info.origres, 16u);   // the resolution a player names, not the float stream's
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

namespace {

std::string VarLen(uint32_t v) {
    std::string out(1, char(v & 0x7F));
    while (v >>= 7) out.insert(out.begin(), char(0x80 | (v & 0x7F)));
    return out;
}
std::string Be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A format-0 file of (tick, message) pairs in order, with the time division given.
std::string Song(uint16_t division, const std::vector<std::pair<uint32_t, std::string>>& events) {
    std::string track;
    uint32_t last = 0;
    for (const auto& e : events) {
        track += VarLen(e.first - last) + e.second;
        last = e.first;
    }
    return "MThd" + Be32(6) + std::string("\x00\x00\x00\x01", 4) + char(division >> 8) + char(division & 0xFF) + "MTrk" +
           Be32(uint32_t(track.size())) + track;
}
std::string Msg(int a, int b, int c) { return std::string{char(a), char(b), char(c)}; }
const std::string kEnd("\xFF\x2F\x00", 3);

std::vector<float> Left(const std::vector<float>& pcm) {
    std::vector<float> left;
    for (size_t i = 0; i < pcm.size(); i += 2) left.push_back(pcm[i]);
    return left;
}

double LevelAt(const std::vector<float>& left, double from, double to, double hz) {
    return testing_support::LevelAtHz(left, {size_t(from * kRate), size_t(to * kRate)}, kRate, hz);
}

} // namespace

class MidiPlayingTest : public MidiTest {
protected:
    // Our rendering of `song` with `fontBytes` as the default font.
    std::vector<float> Play(const std::string& song, const std::string& fontBytes) {
        const std::wstring fontPath = dir_.file(L"play.sf2"), songPath = dir_.file(L"play.mid");
        testing_support::WriteFileBytes(fontPath, fontBytes);
        testing_support::WriteFileBytes(songPath, song);
        const HSOUNDFONT font = BASS_MIDI_FontInit(fontPath.c_str(), BASS_UNICODE);
        EXPECT_NE(font, 0u);
        const BASS_MIDI_FONT entry{font, -1, 0};
        BASS_MIDI_StreamSetFonts(0, &entry, 1);
        const HSTREAM s = BASS_MIDI_StreamCreateFile(FALSE, songPath.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, 0);
        EXPECT_NE(s, 0u) << BASS_ErrorGetCode();
        std::vector<float> pcm = Render(s);
        BASS_StreamFree(s);
        BASS_MIDI_StreamSetFonts(0, nullptr, 0);
        BASS_MIDI_FontFree(font);
        return pcm;
    }
};

// 25 frames a second of 40 ticks each: 1000 ticks a second.
TEST_F(MidiPlayingTest, SmpteTimeDivisionPlays) {
    const std::string song = Song(0xE728, {{0, Msg(0x90, 69, 100)}, {1000, Msg(0x80, 69, 0)}, {1500, kEnd}});
    const std::vector<float> left = Left(Play(song, TinySoundFont()));
    ASSERT_EQ(left.size(), size_t(kRate) * 3 / 2);
    EXPECT_NEAR(testing_support::ZeroCrossingHz(left, {size_t(kRate / 10), size_t(kRate * 9 / 10)}, kRate), 441.0, 5.0);
    EXPECT_LT(LevelAt(left, 1.1, 1.4, 441), 1e-4);
}

// Pedal down at 0, note-off at 0.5 s, pedal up at 1 s (960 ticks a second).
TEST_F(MidiPlayingTest, TheSustainPedalHoldsNotesUntilItLifts) {
    const std::string song = Song(480, {{0, Msg(0xB0, 64, 127)}, {0, Msg(0x90, 69, 100)}, {480, Msg(0x80, 69, 0)},
                                        {960, Msg(0xB0, 64, 0)}, {1440, kEnd}});
    const std::vector<float> left = Left(Play(song, TinySoundFont()));
    const double held = LevelAt(left, 0.1, 0.4, 441);
    EXPECT_GT(held, 1e-3);
    EXPECT_NEAR(LevelAt(left, 0.6, 0.9, 441), held, held * 0.1) << "let go of while the pedal is down";
    EXPECT_LT(LevelAt(left, 1.1, 1.4, 441), held * 1e-3) << "the pedal lifted";
}

// Two voices: a released note (2 s release) gives way first; with none,
// the quietest of the held ones.
TEST_F(MidiPlayingTest, AtThePolyphonyLimitTheOldestReleasedThenTheQuietestVoiceGoes) {
    BASS_SetConfig(BASS_CONFIG_MIDI_VOICES, 2);
    const std::string song = Song(480, {{0, Msg(0x90, 57, 100)},     // 220.5 Hz, released at once
                                        {96, Msg(0x80, 57, 0)},
                                        {192, Msg(0x90, 69, 127)},   // 441 Hz, loud
                                        {288, Msg(0x90, 81, 40)},    // 882 Hz, soft: takes the released voice
                                        {672, Msg(0x90, 64, 100)},   // 330 Hz: takes the quietest, 882 Hz
                                        {1152, kEnd}});
    const std::vector<float> left = Left(Play(song, TinySoundFont(10, 1200)));
    BASS_SetConfig(BASS_CONFIG_MIDI_VOICES, 128);
    const double loud = LevelAt(left, 0.4, 0.65, 441);
    ASSERT_GT(loud, 1e-3);
    EXPECT_LT(LevelAt(left, 0.4, 0.65, 220.5), loud * 0.01) << "the released note should have gone";
    EXPECT_GT(LevelAt(left, 0.4, 0.65, 882), loud * 0.05);
    EXPECT_LT(LevelAt(left, 0.85, 1.15, 882), loud * 0.01) << "the quietest note should have gone";
    EXPECT_GT(LevelAt(left, 0.85, 1.15, 441 * std::pow(2.0, -5.0 / 12)), loud * 0.1);
    EXPECT_NEAR(LevelAt(left, 0.85, 1.15, 441), loud, loud * 0.1);
}

// Truncated, bit-flipped and oversized fonts and songs: refused, or played
// to their end; never a crash, a hang or an allocation beyond the file.
TEST_F(MidiPlayingTest, DamagedFontsAndSongsAreRefusedOrPlayed) {
    const std::string font = TinySoundFont();
    const std::string song = Song(480, {{0, Msg(0xC0, 0, 0).substr(0, 2)}, {0, Msg(0x90, 69, 100)}, {0, Msg(0xB0, 64, 127)},
                                        {240, Msg(0xE0, 0, 0x50)}, {480, Msg(0x80, 69, 0)}, {500, Msg(0xB0, 121, 0)},
                                        {720, kEnd}});
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    std::vector<std::string> fonts, songs;
    for (size_t n = 0; n < font.size(); n += 37) fonts.push_back(font.substr(0, n));
    for (size_t n = 0; n < song.size(); n += 3) songs.push_back(song.substr(0, n));
    for (int i = 0; i < 60; ++i) {
        std::string f = font, s = song;
        for (int k = 0; k < 3; ++k) {
            f[next() % f.size()] ^= char(1 << (next() % 8));
            s[next() % s.size()] ^= char(1 << (next() % 8));
        }
        fonts.push_back(f);
        songs.push_back(s);
    }
    // Sizes far beyond the file: the RIFF, a sample chunk, the hydra, a track.
    for (size_t at : {size_t(4), font.find("smpl") + 4, font.find("pdta") - 4, font.find("shdr") + 4}) {
        std::string f = font;
        f.replace(at, 4, Le32(0xFFFFFFF0u));
        fonts.push_back(f);
    }
    std::string hugeTrack = song;
    hugeTrack.replace(hugeTrack.find("MTrk") + 4, 4, "\xFF\xFF\xFF\xFF");
    songs.push_back(hugeTrack);
    std::string manyTracks = song;
    manyTracks.replace(10, 2, "\xFF\xFF");
    songs.push_back(manyTracks);

    const std::wstring songPath = dir_.file(L"damaged.mid"), fontPath = dir_.file(L"damaged.sf2");
    auto playSome = [](HSTREAM s) {
        std::vector<float> buf(8192);
        for (int blocks = 0; blocks < 40; ++blocks) {  // at most 3.7 s of a song whose times were damaged
            const DWORD got = BASS_ChannelGetData(s, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT);
            if (got == DWORD(-1) || got == 0) break;
            for (size_t i = 0; i < got / 4; ++i) ASSERT_TRUE(std::isfinite(buf[i]) && std::fabs(buf[i]) < 1.0f);
        }
    };
    testing_support::WriteFileBytes(songPath, song);
    for (const std::string& f : fonts) {
        testing_support::WriteFileBytes(fontPath, f);
        const HSOUNDFONT h = BASS_MIDI_FontInit(fontPath.c_str(), BASS_UNICODE);
        if (!h) {
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
            continue;
        }
        const BASS_MIDI_FONT entry{h, -1, 0};
        BASS_MIDI_StreamSetFonts(0, &entry, 1);
        const HSTREAM s = BASS_MIDI_StreamCreateFile(FALSE, songPath.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, 0);
        ASSERT_NE(s, 0u);
        playSome(s);
        BASS_StreamFree(s);
        BASS_MIDI_StreamSetFonts(0, nullptr, 0);
        BASS_MIDI_FontFree(h);
    }
    testing_support::WriteFileBytes(fontPath, font);
    const HSOUNDFONT h = BASS_MIDI_FontInit(fontPath.c_str(), BASS_UNICODE);
    ASSERT_NE(h, 0u);
    const BASS_MIDI_FONT entry{h, -1, 0};
    BASS_MIDI_StreamSetFonts(0, &entry, 1);
    for (const std::string& s : songs) {
        testing_support::WriteFileBytes(songPath, s);
        const HSTREAM stream = BASS_MIDI_StreamCreateFile(FALSE, songPath.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, 0);
        if (!stream) {
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
            continue;
        }
        EXPECT_LE(BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetLength(stream, BASS_POS_BYTE)), 24 * 3600.0);
        playSome(stream);
        BASS_StreamFree(stream);
    }
    BASS_MIDI_StreamSetFonts(0, nullptr, 0);
    BASS_MIDI_FontFree(h);
}

namespace {

// The tiny font with its sample grown by `pad` bytes of silence after its
// loop, the file written sparse (the gap is never written): a sample of
// that size, loaded before its note can sound.
bool WriteBigSampleFont(const std::wstring& path, uint32_t pad) {
    const std::string font = TinySoundFont();
    const size_t smpl = font.find("smpl"), sdta = font.find("sdta") - 8;
    const uint32_t smplSize = uint32_t(uint8_t(font[smpl + 4])) | uint32_t(uint8_t(font[smpl + 5])) << 8;
    std::string head = font.substr(0, smpl + 8 + smplSize);
    std::string tail = font.substr(smpl + 8 + smplSize);
    const size_t sampleEnd = tail.find("shdr") + 8 + 20 + 4;
    tail.replace(sampleEnd, 4, Le32(1000 + pad / 2));
    auto grow = [&head, pad](size_t at) {
        const uint32_t v = (uint32_t(uint8_t(head[at])) | uint32_t(uint8_t(head[at + 1])) << 8 |
                            uint32_t(uint8_t(head[at + 2])) << 16 | uint32_t(uint8_t(head[at + 3])) << 24) + pad;
        head.replace(at, 4, Le32(v));
    };
    grow(4);
    grow(sdta + 4);
    grow(smpl + 4);
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(f, head.data(), DWORD(head.size()), &written, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(head.size()) + pad;
    ok = ok && SetFilePointerEx(f, at, nullptr, FILE_BEGIN) && WriteFile(f, tail.data(), DWORD(tail.size()), &written, nullptr);
    CloseHandle(f);
    return ok;
}

} // namespace

// A font whose one sample is 256 MB: BASS_MIDI_FontInit reads its structure
// and returns; a stream playing it meanwhile stalls, silent, until the
// sample is in, and then plays its song from the start.
TEST_F(MidiPlayingTest, AStreamWaitsForItsFontsSamplesWithoutHoldingTheCaller) {
    const std::wstring fontPath = dir_.file(L"big.sf2");
    ASSERT_TRUE(WriteBigSampleFont(fontPath, 256u << 20));
    const HSOUNDFONT font = BASS_MIDI_FontInit(fontPath.c_str(), BASS_UNICODE);
    ASSERT_NE(font, 0u) << BASS_ErrorGetCode();
    const BASS_MIDI_FONT entry{font, -1, 0};
    ASSERT_TRUE(BASS_MIDI_StreamSetFonts(0, &entry, 1));
    const HSTREAM s = BASS_MIDI_StreamCreateFile(FALSE, Midi(69).c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT, 0);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    bool stalled = false;
    DWORD state = BASS_ACTIVE_STOPPED;
    for (int i = 0; i < 20000; ++i) {
        state = BASS_ChannelIsActive(s);
        if (state == BASS_ACTIVE_STALLED) stalled = true;
        if (stalled && state != BASS_ACTIVE_STALLED) break;
        Sleep(1);
    }
    EXPECT_TRUE(stalled) << "the stream did not wait for the samples";
    EXPECT_EQ(state, DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_LT(BASS_ChannelBytes2Seconds(s, BASS_ChannelGetPosition(s, BASS_POS_BYTE)), 0.5) << "the song began without its notes";
    BASS_StreamFree(s);
    BASS_MIDI_StreamSetFonts(0, nullptr, 0);
    EXPECT_TRUE(BASS_MIDI_FontFree(font));
}

// The font's bytes, whose reads wait while the gate is shut.
class GatedSource : public bass_standin::ByteSource {
public:
    explicit GatedSource(std::shared_ptr<bass_standin::ByteSource> inner) : inner_(std::move(inner)) {}
    void Shut(bool shut) {
        {
            std::lock_guard<std::mutex> l(lock_);
            shut_ = shut;
        }
        open_.notify_all();
    }
    int64_t read(void* dst, int64_t bytes) override {
        std::unique_lock<std::mutex> l(lock_);
        open_.wait(l, [this] { return !shut_; });
        return inner_->read(dst, bytes);
    }
    bool seek(int64_t offset) override { return inner_->seek(offset); }
    int64_t tell() const override { return inner_->tell(); }
    int64_t size() const override { return inner_->size(); }
    bool seekable() const override { return inner_->seekable(); }
private:
    std::shared_ptr<bass_standin::ByteSource> inner_;
    std::mutex lock_;
    std::condition_variable open_;
    bool shut_ = false;
};

// A song's request for samples is ready for the time before its first note
// that needs one not yet in: a song starts with its first notes' samples,
// while those of later notes load.
TEST(MidiSampleRequest, IsReadyUntilTheFirstNoteWhoseSampleIsNotInYet) {
    const std::string fontBytes = TinySoundFont();
    auto source = std::make_shared<GatedSource>(bass_standin::OpenMemoryByteSource(fontBytes.data(), fontBytes.size()));
    auto font = std::make_shared<bassmidi::SoundFont>();
    ASSERT_EQ(bassmidi::OpenSoundFont(*source, font.get()), bassmidi::FontOpen::Ok);
    source->Shut(true);
    ASSERT_TRUE(font->StartLoading(source));
    // The one sample is first needed 2 s into the song.
    const std::shared_ptr<bassmidi::SampleRequest> request = font->Request({0}, {2.0});
    EXPECT_TRUE(request->ReadyUntil(0.0));
    EXPECT_TRUE(request->ReadyUntil(2.0));
    EXPECT_FALSE(request->ReadyUntil(2.01));
    font->WaitUntil(*request, 1.5);   // returns at once
    uint32_t none = 0;
    EXPECT_EQ(font->SampleFrames(0, &none), nullptr) << "the sample came through a shut gate";
    source->Shut(false);
    font->WaitUntil(*request, 3.0);
    EXPECT_TRUE(request->ReadyUntil(3.0));
    uint32_t frames = 0;
    EXPECT_NE(font->SampleFrames(0, &frames), nullptr);
    EXPECT_EQ(frames, 1000u);
    // Without times every sample is needed at once.
    source->Shut(true);
    const std::shared_ptr<bassmidi::SampleRequest> untimed = font->Request({0, 7});
    EXPECT_TRUE(untimed->Done()) << "what is in, or out of the font, loads nothing";
    source->Shut(false);
}

// A tiny font of `bytes` (which must outlive it) opened with its one sample
// loaded; null when it could not be.
std::shared_ptr<bassmidi::SoundFont> FontWithItsSampleIn(const std::string& bytes) {
    std::shared_ptr<bass_standin::ByteSource> source = bass_standin::OpenMemoryByteSource(bytes.data(), bytes.size());
    auto font = std::make_shared<bassmidi::SoundFont>();
    if (bassmidi::OpenSoundFont(*source, font.get()) != bassmidi::FontOpen::Ok || !font->StartLoading(source))
        return nullptr;
    const std::shared_ptr<bassmidi::SampleRequest> samples = font->Request({0});
    font->Wait(*samples);
    return samples->Done() ? font : nullptr;
}

// A damaged song that puts 10 000 notes on every channel and as many
// all-notes-off on its first instant, played with 256 voices: a block of
// 64 frames applies a block's worth of that work, the rest follows in the
// blocks after, and the song renders to its end with every event applied.
TEST_F(MidiPlayingTest, ABlockAppliesABlocksWorthOfTheEventsPiledOnOneInstant) {
    const std::string fontBytes = TinySoundFont();
    const std::shared_ptr<bassmidi::SoundFont> font = FontWithItsSampleIn(fontBytes);
    ASSERT_NE(font, nullptr);

    std::vector<std::pair<uint32_t, std::string>> events;
    for (int i = 0; i < 10000; ++i) {
        events.push_back({0, Msg(0x90 | (i % 16), 20 + i % 100, 100)});
        events.push_back({0, Msg(0xB0 | (i % 16), 123, 0)});
    }
    events.push_back({1920, kEnd});  // 2 s
    auto song = std::make_shared<bassmidi::MidiSong>();
    ASSERT_TRUE(bassmidi::ParseMidiFile(Song(480, events), song.get()));
    ASSERT_EQ(song->events.size(), 20000u);

    bassmidi::MidiSynth synth(song, kRate, 256, false);
    synth.SetFont(font);
    std::vector<float> pcm(size_t(bassmidi::MidiSynth::kBlock) * 2);
    ASSERT_EQ(synth.Render(pcm.data(), bassmidi::MidiSynth::kBlock), bassmidi::MidiSynth::kBlock);
    // A note-on looks at every voice a few times, so a block's work of 64
    // times the voices is a few dozen events.
    EXPECT_GT(synth.EventsApplied(), 0u);
    EXPECT_LE(synth.EventsApplied(), size_t(bassmidi::MidiSynth::kBlock));
    size_t blocks = 1;
    while (synth.Render(pcm.data(), bassmidi::MidiSynth::kBlock) > 0) {
        ++blocks;
        for (float v : pcm) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1.0f);
    }
    EXPECT_EQ(blocks, size_t(2 * kRate + bassmidi::MidiSynth::kBlock - 1) / bassmidi::MidiSynth::kBlock);
    EXPECT_EQ(synth.EventsApplied(), song->events.size());
}

// A released voice ends once its loudest output falls below the noise floor
// (about -90 dB), as in FluidSynth, rather than rendering the rest of its
// release: a note at General MIDI's level (about -21 dB) with a release of
// 4 s is over after about 2.8 s of it, where its envelope runs 3.8 s. It
// sounds until then, and what it gave just before it ended was below the floor.
TEST(MidiSynthVoices, AReleasedVoiceEndsAtTheNoiseFloorNotAtItsEnvelopesEnd) {
    const std::string fontBytes = TinySoundFont(10, 2400);  // release 2^(2400/1200) = 4 s
    const std::shared_ptr<bassmidi::SoundFont> font = FontWithItsSampleIn(fontBytes);
    ASSERT_NE(font, nullptr);
    // At 120 bpm and 480 ticks a beat: released at 0.5 s, the song 6 s long.
    auto song = std::make_shared<bassmidi::MidiSong>();
    ASSERT_TRUE(bassmidi::ParseMidiFile(Song(480, {{0, Msg(0x90, 69, 100)}, {480, Msg(0x80, 69, 0)}, {5760, kEnd}}),
                                        song.get()));
    bassmidi::MidiSynth synth(song, kRate, 16, false);
    synth.SetFont(font);
    constexpr int kBlock = bassmidi::MidiSynth::kBlock;
    std::vector<float> pcm;
    int64_t endedAt = -1;  // the frame after the last block with a voice
    std::vector<float> block(2 * kBlock);
    while (synth.Render(block.data(), kBlock) > 0) {
        pcm.insert(pcm.end(), block.begin(), block.end());
        if (synth.ActiveVoices() > 0) endedAt = int64_t(pcm.size() / 2);
    }
    ASSERT_GT(endedAt, 0) << "no voice sounded";
    const double releasedFor = double(endedAt) / kRate - 0.5;
    EXPECT_GT(releasedFor, 2.5);
    EXPECT_LT(releasedFor, 3.1);
    const auto peak = [&](double from, double to) {
        float most = 0;
        for (size_t i = 2 * size_t(from * kRate); i < 2 * size_t(to * kRate) && i < pcm.size(); ++i)
            most = std::max(most, std::fabs(pcm[i]));
        return most;
    };
    const double end = double(endedAt) / kRate;
    EXPECT_GT(peak(end - 1.0, end - 0.9), 1e-4f);
    EXPECT_LT(peak(end - 0.02, end), 3e-5f);
    EXPECT_EQ(peak(end + 0.01, end + 1.0), 0.0f);
}

// The synthesiser's tables for powers of two and cosines hold the library's
// values closely at every kind of argument: whole and fractional, negative,
// the ends of their ranges and the end points of the cosine's table.
TEST(MidiControlMaths, TablesAgreeWithTheLibrary) {
    for (double x : {-1000.0, -999.5, -20.3, -1.0, -0.5, -1e-9, 0.0, 1e-9, 0.25, 0.999999, 1.0, 3.75, 10.0, 999.99}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(bassmidi::Pow2(x) / std::exp2(x), 1.0, 1e-6);
    }
    EXPECT_EQ(bassmidi::Pow2(2000), bassmidi::Pow2(1000));  // clamped, not infinite
    EXPECT_GT(bassmidi::Pow2(std::nan("")), 0.0);
    for (double cb : {0.0, 0.1, 6.0, 200.0, 960.0, 1440.0, 4000.0}) {
        SCOPED_TRACE(cb);
        EXPECT_NEAR(bassmidi::CentibelsToAmplitude(cb) / std::pow(10.0, -cb / 200.0), 1.0, 1e-6);
    }
    EXPECT_EQ(bassmidi::CentibelsToAmplitude(-50), 1.0);
    const double pi = 3.14159265358979323846;
    for (int i = 0; i <= 1000; ++i) {
        const double a = pi * i / 1000 + (i % 7) * 1e-5 * (i < 1000);
        SCOPED_TRACE(a);
        EXPECT_NEAR(bassmidi::CosOfAngle(a), std::cos(a), 1e-6);
        EXPECT_NEAR(bassmidi::SinOfAngle(a), std::sin(a), 1e-6);
    }
    EXPECT_NEAR(bassmidi::CosOfAngle(pi), -1.0, 1e-12);
    EXPECT_NEAR(bassmidi::SinOfAngle(pi), 0.0, 1e-6);
}
