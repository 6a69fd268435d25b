// A General MIDI piece (piano, strings, drums, a pitch bend), written here
// byte by byte, played with Debian's FluidR3_GM.sf2 by our synthesiser and
// by the native FluidSynth at its default gain: the instruments sound apart
// (the piano decays and rings out after note-off, the strings hold, the drum
// channel is unpitched, the bend moves the pitch a semitone), the loudness
// follows FluidSynth's within 3 dB, and nothing reaches full scale even when
// many loud notes sound at once. A song that sets the reverb and chorus
// sends sounds as loud and as wide as FluidSynth's default rendering with
// its reverb and chorus; the SF3 fonts of Debian (Ogg Vorbis samples) play
// the piece as FluidSynth plays them; and a stream loads the samples its
// song sounds, not the whole font.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bass.h"
#include "platform/bass/midi/font_table.h"
#include "platform/bass/midi/soundfont/soundfont.h"
#include "tests/support/test_paths.h"
#include "tests/support/unix_shell.h"

namespace {

constexpr int kRate = 44100;
// Installed by scripts/install-packages.sh (Debian fluid-soundfont-gm,
// fluidr3mono-gm-soundfont and musescore-general-soundfont-small).
constexpr char kFontUnixPath[] = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr char kMonoSf3UnixPath[] = "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3";
constexpr char kMuseScoreSf3UnixPath[] = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";

std::string VarLen(uint32_t v) {
    std::string out(1, char(v & 0x7F));
    while (v >>= 7) out.insert(out.begin(), char(0x80 | (v & 0x7F)));
    return out;
}
std::string Be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

struct TimedEvent {
    double seconds;
    std::string bytes;
};

// One format-0 track at 480 ticks per quarter and 120 bpm (960 ticks a second).
std::string MidiFile(std::vector<TimedEvent> events) {
    std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) { return a.seconds < b.seconds; });
    std::string track;
    uint32_t last = 0;
    for (const TimedEvent& e : events) {
        const uint32_t tick = uint32_t(std::lround(e.seconds * 960));
        track += VarLen(tick - last) + e.bytes;
        last = tick;
    }
    return "MThd" + Be32(6) + std::string("\x00\x00\x00\x01\x01\xE0", 6) + "MTrk" + Be32(uint32_t(track.size())) + track;
}

std::string Msg(int a, int b, int c = -1) {
    std::string s{char(a), char(b)};
    if (c >= 0) s += char(c);
    return s;
}

// Piano A4 0-1.5 s; strings A3 2.5-4.5 s; drums (kick, hi-hat, snare,
// hi-hat) 5.5-7.5 s on channel 10; strings A3 again 8-10 s, bent up a
// semitone (two-semitone range) from 9 s. Ends at 10.5 s.
std::string GeneralMidiPiece() {
    std::vector<TimedEvent> e = {{0, Msg(0xC0, 0)}, {0, Msg(0xC1, 48)}, {0, Msg(0x90, 69, 100)}, {1.5, Msg(0x80, 69, 0)},
                                 {2.5, Msg(0x91, 57, 100)}, {4.5, Msg(0x81, 57, 0)}};
    const int kit[] = {36, 42, 38, 42};
    for (int i = 0; i < 8; ++i) {
        e.push_back({5.5 + i * 0.25, Msg(0x99, kit[i % 4], 100)});
        e.push_back({5.6 + i * 0.25, Msg(0x89, kit[i % 4], 0)});
    }
    e.push_back({8, Msg(0x91, 57, 100)});
    e.push_back({9, Msg(0xE1, 0x00, 0x60)});  // 12288: half the range up
    e.push_back({10, Msg(0x81, 57, 0)});
    e.push_back({10, Msg(0xE1, 0x00, 0x40)});
    e.push_back({10.5, std::string("\xFF\x2F\x00", 3)});
    return MidiFile(e);
}

// Four notes at full velocity and volume on each of fifteen channels at
// once: more than full scale at FluidSynth's gain (which clips it).
std::string LoudChords() {
    std::vector<TimedEvent> e;
    for (int ch = 0; ch < 16; ++ch) {
        if (ch == 9) continue;
        e.push_back({0, Msg(0xB0 | ch, 7, 127)});
        e.push_back({0, Msg(0xC0 | ch, ch * 8 % 128)});
        for (int k : {48, 52, 55, 60}) {
            e.push_back({0, Msg(0x90 | ch, k + ch, 127)});
            e.push_back({1.5, Msg(0x80 | ch, k + ch, 0)});
        }
    }
    e.push_back({2, std::string("\xFF\x2F\x00", 3)});
    return MidiFile(e);
}

// Piano chords 0-2 s, strings 2.5-4.5 s, drums 5-6.5 s, then all three
// with a bass 7-9 s, each channel with its reverb and chorus sends set as
// songs set them; the reverb rings on to 10.5 s.
std::string PieceWithSends() {
    std::vector<TimedEvent> e = {{0, Msg(0xC0, 0)}, {0, Msg(0xC1, 48)}, {0, Msg(0xC2, 33)}};
    const int sends[][3] = {{0, 100, 127}, {1, 127, 127}, {2, 60, 100}, {9, 80, 40}};  // channel, reverb, chorus
    for (const auto& c : sends) {
        e.push_back({0, Msg(0xB0 | c[0], 91, c[1])});
        e.push_back({0, Msg(0xB0 | c[0], 93, c[2])});
    }
    auto note = [&e](int channel, int key, double from, double to) {
        e.push_back({from, Msg(0x90 | channel, key, 100)});
        e.push_back({to, Msg(0x80 | channel, key, 0)});
    };
    for (int k : {60, 64, 67}) note(0, k, 0, 2);
    for (int k : {57, 64}) note(1, k, 2.5, 4.5);
    const int kit[] = {36, 42, 38, 42};
    for (int i = 0; i < 6; ++i) note(9, kit[i % 4], 5 + i * 0.25, 5.1 + i * 0.25);
    for (int k : {60, 64, 67}) note(0, k, 7, 9);
    for (int k : {57, 64}) note(1, k, 7, 9);
    note(2, 36, 7, 9);
    for (int i = 0; i < 8; ++i) note(9, kit[i % 4], 7 + i * 0.25, 7.1 + i * 0.25);
    e.push_back({10.5, std::string("\xFF\x2F\x00", 3)});
    return MidiFile(e);
}

struct Stereo {
    std::vector<float> left, right;
};

Stereo Split(const std::vector<float>& interleaved) {
    Stereo s;
    for (size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        s.left.push_back(interleaved[i]);
        s.right.push_back(interleaved[i + 1]);
    }
    return s;
}

// The 16-bit stereo WAV FluidSynth writes.
bool ReadWav16(const std::string& bytes, Stereo* out) {
    const size_t data = bytes.find("data");
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || data == std::string::npos || data + 8 > bytes.size()) return false;
    std::vector<float> all;
    for (size_t i = data + 8; i + 1 < bytes.size(); i += 2)
        all.push_back(float(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8)) / 32768.0f);
    *out = Split(all);
    return true;
}

double Rms(const Stereo& s, double from, double to) {
    const size_t a = size_t(from * kRate), b = std::min(s.left.size(), size_t(to * kRate));
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
    return b > a ? std::sqrt(sum / (2.0 * double(b - a))) : 0;
}

double Db(double ratio) { return 20 * std::log10(ratio); }

// How much of [from, to) is in the difference of the sides (dB against their
// sum): a centred dry note has none, FluidSynth's chorus much.
double SideToMidDb(const Stereo& s, double from, double to) {
    const size_t a = size_t(from * kRate), b = std::min(s.left.size(), size_t(to * kRate));
    double mid = 0, side = 0;
    for (size_t i = a; i < b; ++i) {
        const double m = s.left[i] + s.right[i], d = s.left[i] - s.right[i];
        mid += m * m;
        side += d * d;
    }
    return 10 * std::log10((side + 1e-30) / (mid + 1e-30));
}

// The best normalised autocorrelation over lags of 40 to 1000 samples
// (44 Hz to 1.1 kHz) of the mono mix in [from, to): near 1 for a pitched
// note, low for noise. *period: the first lag within 10 % of that best,
// refined between samples (the fundamental, not a multiple of it).
double Periodicity(const Stereo& s, double from, double to, double* period = nullptr) {
    const size_t a = size_t(from * kRate), b = std::min(s.left.size(), size_t(to * kRate));
    std::vector<double> x;
    for (size_t i = a; i < b; ++i) x.push_back(0.5 * (s.left[i] + s.right[i]));
    const int maxLag = 1000;
    if (x.size() < size_t(maxLag) * 2) return 0;
    const size_t n = x.size() - maxLag;
    std::vector<double> r(maxLag + 1, 0.0);
    for (int lag = 40; lag <= maxLag; ++lag) {
        double num = 0, e0 = 0, e1 = 0;
        for (size_t i = 0; i < n; ++i) {
            num += x[i] * x[i + lag];
            e0 += x[i] * x[i];
            e1 += x[i + lag] * x[i + lag];
        }
        r[lag] = num / std::sqrt(e0 * e1 + 1e-30);
    }
    const double best = *std::max_element(r.begin() + 40, r.end());
    if (period) {
        *period = 0;
        for (int lag = 41; lag < maxLag; ++lag) {
            if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
                const double d = r[lag - 1] - 2 * r[lag] + r[lag + 1];
                *period = lag + (d != 0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / d : 0);
                break;
            }
        }
    }
    return best;
}

// The piece's bend at 9 s: a semitone up, the pitch before and after it
// where FluidSynth has it.
void ExpectTheBendAsFluidSynthBendsIt(const Stereo& ours, const Stereo& ref) {
    double before = 0, after = 0, refBefore = 0, refAfter = 0;
    Periodicity(ours, 8.4, 8.7, &before);
    Periodicity(ours, 9.3, 9.6, &after);
    Periodicity(ref, 8.4, 8.7, &refBefore);
    Periodicity(ref, 9.3, 9.6, &refAfter);
    ASSERT_GT(after, 0);
    EXPECT_NEAR(before / after, std::pow(2.0, 1.0 / 12), 0.006);
    EXPECT_NEAR(before, refBefore, refBefore * 0.01);
    EXPECT_NEAR(after, refAfter, refAfter * 0.01);
}

class GeneralMidiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
        for (const char* font : {kFontUnixPath, kMonoSf3UnixPath, kMuseScoreSf3UnixPath})
            ASSERT_NE(GetFileAttributesW(testing_support::WindowsPathFromUnix(font).c_str()), INVALID_FILE_ATTRIBUTES)
                << font << " is missing: scripts/install-packages.sh installs it";
    }
    void TearDown() override { BASS_Free(); }

    // Our rendering of `midi`, with the font as every stream's default.
    Stereo Ours(const std::string& midi, const wchar_t* name, DWORD flags, const char* fontUnixPath = kFontUnixPath) {
        const std::wstring path = dir_.file(name);
        EXPECT_TRUE(testing_support::WriteFileBytes(path, midi));
        const HSOUNDFONT font =
            BASS_MIDI_FontInit(testing_support::WindowsPathFromUnix(fontUnixPath).c_str(), BASS_UNICODE);
        EXPECT_NE(font, 0u) << BASS_ErrorGetCode();
        const BASS_MIDI_FONT entry{font, -1, 0};
        BASS_MIDI_StreamSetFonts(0, &entry, 1);
        const HSTREAM s = BASS_MIDI_StreamCreateFile(FALSE, path.c_str(), 0, 0,
                                                     BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | flags, 0);
        EXPECT_NE(s, 0u) << BASS_ErrorGetCode();
        std::vector<float> all, buf(16384);
        for (;;) {
            const DWORD got = BASS_ChannelGetData(s, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT);
            if (got == DWORD(-1) || got == 0) break;
            all.insert(all.end(), buf.begin(), buf.begin() + got / 4);
        }
        BASS_StreamFree(s);
        BASS_MIDI_StreamSetFonts(0, nullptr, 0);
        BASS_MIDI_FontFree(font);
        return Split(all);
    }

    // Runs a Unix shell script in the test's folder and waits for it (it
    // makes `name`.done when it is through).
    void RunNative(const std::string& script, const std::string& name) {
        const std::string folder = testing_support::UnixPath(dir_.path());
        const std::wstring done = dir_.file(std::wstring(name.begin(), name.end()) + L".done");
        EXPECT_TRUE(testing_support::RunUnixShell("cd '" + folder + "' && { " + script + "; } > '" + name +
                                                  ".log' 2>&1; : > '" + name + ".done'"));
        for (int i = 0; i < 1200 && GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    }

    // FluidSynth's rendering of `midi` at its default gain, by default
    // without reverb and chorus (a piece that asks for neither). It loads
    // the samples as the notes need them, which renders the same.
    Stereo Reference(const std::string& midi, const std::string& name, const char* fontUnixPath = kFontUnixPath,
                     const std::string& effects = "-R 0 -C 0") {
        const std::wstring wname(name.begin(), name.end());
        EXPECT_TRUE(testing_support::WriteFileBytes(dir_.file(wname + L".mid"), midi));
        RunNative("fluidsynth -ni -q " + effects + " -o synth.dynamic-sample-loading=1 -g 0.2 -r 44100 -F '" + name +
                      ".wav' '" + fontUnixPath + "' '" + name + ".mid'",
                  name);
        Stereo ref;
        EXPECT_TRUE(ReadWav16(testing_support::ReadFileBytes(dir_.file(wname + L".wav")), &ref))
            << testing_support::ReadFileBytes(dir_.file(wname + L".log"));
        return ref;
    }

    // A few of an SF3 font's samples, spread over the font, as our loader
    // decodes them and as the native oggdec decodes the same Ogg streams cut
    // from the file: the same number of points, each within one step (the
    // two builds of libvorbis may round apart).
    void ExpectSamplesDecodeAsOggdecDecodes(const char* fontUnixPath, const std::string& name) {
        const HSOUNDFONT handle = BASS_MIDI_FontInit(testing_support::WindowsPathFromUnix(fontUnixPath).c_str(), BASS_UNICODE);
        ASSERT_NE(handle, 0u) << BASS_ErrorGetCode();
        bool known = false;
        const std::shared_ptr<const bassmidi::SoundFont> font = bassmidi::FirstFont({BASS_MIDI_FONT{handle, -1, 0}}, &known);
        ASSERT_TRUE(font);
        const size_t n = font->samples.size();
        ASSERT_GT(n, 4u);
        std::vector<uint32_t> ids;
        std::string script = ":";
        for (size_t at : {size_t(0), n / 3, n / 2, 2 * n / 3, n - 1}) {
            const bassmidi::SampleInfo& info = font->samples[at];
            ASSERT_TRUE(info.vorbis) << "sample " << at;
            ids.push_back(uint32_t(at));
            const std::string file = name + "-" + std::to_string(at);
            script += " && dd if='" + std::string(fontUnixPath) + "' of='" + file +
                      ".ogg' bs=65536 iflag=skip_bytes,count_bytes status=none skip=" +
                      std::to_string(font->sampleChunk + info.start) + " count=" + std::to_string(info.end - info.start) +
                      " && oggdec -Q -R -o '" + file + ".raw' '" + file + ".ogg'";
        }
        RunNative(script, name + "-oggdec");
        font->Wait(*font->Request(ids));
        for (uint32_t at : ids) {
            SCOPED_TRACE("sample " + std::to_string(at));
            const std::string raw = testing_support::ReadFileBytes(dir_.file(L"" + std::wstring(name.begin(), name.end()) +
                                                                             L"-" + std::to_wstring(at) + L".raw"));
            uint32_t frames = 0;
            const int16_t* ours = font->SampleFrames(at, &frames);
            ASSERT_TRUE(ours);
            ASSERT_EQ(raw.size(), size_t(frames) * 2);
            int worst = 0;
            for (uint32_t i = 0; i < frames; ++i) {
                const int theirs = int16_t(uint8_t(raw[2 * i]) | uint8_t(raw[2 * i + 1]) << 8);
                worst = std::max(worst, std::abs(theirs - ours[i]));
            }
            EXPECT_LE(worst, 1);
        }
        EXPECT_TRUE(BASS_MIDI_FontFree(handle));
    }

    testing_support::TempDir dir_;
};

TEST_F(GeneralMidiTest, InstrumentsSoundApartAndAsLoudAsFluidSynth) {
    const std::string piece = GeneralMidiPiece();
    const Stereo ref = Reference(piece, "piece");
    ASSERT_GT(ref.left.size(), size_t(10 * kRate));
    struct Case {
        const char* what;
        DWORD flags;
    };
    for (const Case c : {Case{"linear", 0}, Case{"sinc", DWORD(BASS_MIDI_SINCINTER)}}) {
        SCOPED_TRACE(c.what);
        const Stereo ours = Ours(piece, L"piece.mid", c.flags);
        ASSERT_EQ(ours.left.size(), size_t(10.5 * kRate));
        // Loudness over the piece and over each instrument's part.
        struct Part {
            const char* what;
            double from, to;
        };
        for (const Part p : {Part{"piece", 0, 10.5}, Part{"piano", 0, 1.5}, Part{"strings", 2.5, 4.5},
                             Part{"drums", 5.5, 7.5}, Part{"bent strings", 8, 10}}) {
            const double ourRms = Rms(ours, p.from, p.to), refRms = Rms(ref, p.from, p.to);
            ASSERT_GT(refRms, 1e-3) << p.what;
            EXPECT_LT(std::fabs(Db(ourRms / refRms)), 3.0) << p.what << ": ours " << ourRms << ", FluidSynth " << refRms;
        }
        float peak = 0;
        for (size_t i = 0; i < ours.left.size(); ++i) peak = std::max({peak, std::fabs(ours.left[i]), std::fabs(ours.right[i])});
        EXPECT_LT(peak, 1.0f);

        // The piano decays while held, rings on after its note-off at 1.5 s
        // and has died away before the strings begin.
        EXPECT_GT(Db(Rms(ours, 0.1, 0.35) / Rms(ours, 1.2, 1.45)), 6.0);
        EXPECT_GT(Rms(ours, 1.52, 1.62), Rms(ours, 0.1, 0.35) * 0.01) << "stopped dead at note-off";
        EXPECT_LT(Rms(ours, 2.2, 2.45), Rms(ours, 1.52, 1.62) * 0.1);
        // The strings hold their level.
        EXPECT_LT(std::fabs(Db(Rms(ours, 2.8, 3.2) / Rms(ours, 4.0, 4.4))), 3.0);
        // Piano and strings are pitched; the drum hits are not, and the
        // hi-hat is noise.
        EXPECT_GT(Periodicity(ours, 0.2, 0.3), 0.97);
        EXPECT_GT(Periodicity(ours, 3.0, 3.1), 0.97);
        for (double hit : {5.5, 5.75, 6.0, 6.25})
            EXPECT_LT(Periodicity(ours, hit + 0.005, hit + 0.1), 0.9) << "drum hit at " << hit << " s";
        EXPECT_LT(Periodicity(ours, 5.755, 5.85), 0.4) << "hi-hat";
        ExpectTheBendAsFluidSynthBendsIt(ours, ref);
    }
}

// Each channel's reverb and chorus sends feed a reverb and a chorus as
// FluidSynth's defaults do: the song sounds as loud as FluidSynth's default
// rendering, part by part, and its stereo as wide.
TEST_F(GeneralMidiTest, ReverbAndChorusSendsSoundAsFluidSynthsDefaults) {
    const std::string piece = PieceWithSends();
    const Stereo ref = Reference(piece, "sends", kFontUnixPath, "");
    const Stereo dry = Reference(piece, "sendsdry");
    ASSERT_GT(ref.left.size(), size_t(10 * kRate));
    // FluidSynth's effects make this piece louder by more than the margin.
    ASSERT_GT(Db(Rms(ref, 0, 10.5) / Rms(dry, 0, 10.5)), 3.0);
    const Stereo ours = Ours(piece, L"sends.mid", 0);
    ASSERT_EQ(ours.left.size(), size_t(10.5 * kRate));
    struct Part {
        const char* what;
        double from, to;
    };
    for (const Part p : {Part{"piece", 0, 10.5}, Part{"piano", 0, 2}, Part{"strings", 2.5, 4.5}, Part{"drums", 5, 6.5},
                         Part{"all", 7, 9}}) {
        const double ourRms = Rms(ours, p.from, p.to), refRms = Rms(ref, p.from, p.to);
        EXPECT_LT(std::fabs(Db(ourRms / refRms)), 3.0) << p.what << ": ours " << ourRms << ", FluidSynth " << refRms;
        const double ourSide = SideToMidDb(ours, p.from, p.to), refSide = SideToMidDb(ref, p.from, p.to);
        EXPECT_LT(std::fabs(ourSide - refSide), 3.0) << p.what << ": ours " << ourSide << " dB, FluidSynth " << refSide;
    }
}

// Debian's SF3 fonts, whose samples are Ogg Vorbis streams. Each sample
// decodes to the points the native oggdec makes of the same stream, and the
// piece plays as FluidSynth plays it: every part within 3 dB, pitched, the
// bend where FluidSynth bends it. MuseScore's piano and drum presets shape
// their sound with modulators of their own (velocity and key to the filter),
// which our synthesiser does not read: there only the strings are held
// against FluidSynth.
TEST_F(GeneralMidiTest, Sf3FontsPlayAsFluidSynthPlaysThem) {
    const std::string piece = GeneralMidiPiece();
    struct Part {
        const char* what;
        double from, to;
    };
    const std::vector<Part> allParts = {Part{"piece", 0, 10.5}, Part{"piano", 0, 1.5}, Part{"strings", 2.5, 4.5},
                                        Part{"drums", 5.5, 7.5}, Part{"bent strings", 8, 10}};
    const std::vector<Part> stringParts = {Part{"strings", 2.5, 4.5}, Part{"bent strings", 8, 10}};
    struct Font {
        const char* path;
        const char* name;
        const std::vector<Part>* parts;
        bool piano;
    };
    for (const Font font : {Font{kMonoSf3UnixPath, "sf3mono", &allParts, true},
                            Font{kMuseScoreSf3UnixPath, "sf3musescore", &stringParts, false}}) {
        SCOPED_TRACE(font.path);
        ExpectSamplesDecodeAsOggdecDecodes(font.path, font.name);
        const Stereo ref = Reference(piece, font.name, font.path);
        ASSERT_GT(ref.left.size(), size_t(10 * kRate));
        const Stereo ours = Ours(piece, L"sf3.mid", 0, font.path);
        ASSERT_EQ(ours.left.size(), size_t(10.5 * kRate));
        for (const Part& p : *font.parts) {
            const double ourRms = Rms(ours, p.from, p.to), refRms = Rms(ref, p.from, p.to);
            ASSERT_GT(refRms, 1e-3) << p.what;
            EXPECT_LT(std::fabs(Db(ourRms / refRms)), 3.0) << p.what << ": ours " << ourRms << ", FluidSynth " << refRms;
        }
        if (font.piano) {
            EXPECT_GT(Periodicity(ours, 0.2, 0.3), 0.97);
        }
        EXPECT_GT(Periodicity(ours, 3.0, 3.1), 0.97);
        ExpectTheBendAsFluidSynthBendsIt(ours, ref);
    }
}

// A stream asks its font for the samples its song can sound and no more:
// the piece's three instruments take a few megabytes of FluidR3_GM's 141.
TEST_F(GeneralMidiTest, AStreamLoadsTheSamplesItsSongSoundsNotTheWholeFont) {
    const HSOUNDFONT font = BASS_MIDI_FontInit(testing_support::WindowsPathFromUnix(kFontUnixPath).c_str(), BASS_UNICODE);
    ASSERT_NE(font, 0u) << BASS_ErrorGetCode();
    const BASS_MIDI_FONT entry{font, -1, 0};
    bool known = false;
    const std::shared_ptr<const bassmidi::SoundFont> loaded = bassmidi::FirstFont({entry}, &known);
    ASSERT_TRUE(loaded);
    auto bytesLoaded = [&loaded] {
        size_t bytes = 0;
        for (size_t i = 0; i < loaded->samples.size(); ++i) {
            uint32_t frames = 0;
            if (loaded->SampleFrames(i, &frames)) bytes += size_t(frames) * 2;
        }
        return bytes;
    };
    EXPECT_EQ(bytesLoaded(), 0u) << "loaded before a stream asked";
    const std::wstring path = dir_.file(L"few.mid");
    ASSERT_TRUE(testing_support::WriteFileBytes(path, GeneralMidiPiece()));
    ASSERT_TRUE(BASS_MIDI_StreamSetFonts(0, &entry, 1));
    const HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    std::vector<float> buf(16384);
    double energy = 0;
    for (;;) {
        const DWORD got = BASS_ChannelGetData(s, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT);
        if (got == DWORD(-1) || got == 0) break;
        for (size_t i = 0; i < got / 4; ++i) energy += double(buf[i]) * buf[i];
    }
    EXPECT_GT(energy, 1.0);
    BASS_StreamFree(s);
    BASS_MIDI_StreamSetFonts(0, nullptr, 0);
    const size_t bytes = bytesLoaded();
    EXPECT_GT(bytes, 0u);
    EXPECT_LT(bytes, size_t(10) << 20);
    EXPECT_TRUE(BASS_MIDI_FontFree(font));
}

TEST_F(GeneralMidiTest, ManyLoudNotesAtOnceStayBelowFullScaleWithoutClipping) {
    const Stereo ours = Ours(LoudChords(), L"loud.mid", 0);
    ASSERT_EQ(ours.left.size(), size_t(2 * kRate));
    float peak = 0;
    size_t flat = 0;  // neighbours at the same level near the top: a clipped wave
    for (size_t i = 1; i < ours.left.size(); ++i) {
        for (const std::vector<float>* ch : {&ours.left, &ours.right}) {
            const float v = std::fabs((*ch)[i]);
            peak = std::max(peak, v);
            if (v > 0.9f && (*ch)[i] == (*ch)[i - 1]) ++flat;
        }
    }
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(peak, 0.9f);  // loud enough that the limiter had to act
    EXPECT_EQ(flat, 0u);
}

} // namespace
