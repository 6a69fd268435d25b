// The mixing thread allocates nothing once it runs: every decoder type (WAV,
// MP3, Ogg Vorbis, Opus, FLAC, a network stream from a server on 127.0.0.1,
// a MIDI song with Debian's General MIDI SoundFont),
// the tempo stage, a stream with every effect type, a DSP asking for its
// channel's information as the player's gain stage does, and an encoder tap
// play at once while the allocation counter watches the mixing thread; a
// short stream ends inside the window through the tempo stage, so the end
// paths (the tempo stage's tail, the end sync) are watched too.
#include <gtest/gtest.h>

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "bass.h"
#include "bass_fx.h"
#include "platform/bass/decode_pump.h"
#include "platform/bass/engine.h"
#include "platform/bass/mixer.h"
#include "tests/platform_bass/ramp_decoder.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/module_fixtures.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"
#include "tests/support/web/web_server.h"

namespace {

using Server = web_test::WebServer;

std::wstring Fixture(const wchar_t* name) {
    return testing_support::BuildDir() + L"\\tests\\platform_bass\\fixtures\\" + name;
}

// An endless MP3 body with a new stream title every 8000 bytes, as a radio
// server sends it: the metadata path is watched too.
void Radio(SOCKET c, const web_test::Request&, Server& server) {
    const std::string mp3 = testing_support::ReadFileBytes(Fixture(L"tone.mp3"));
    if (!Server::SendBytes(c, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 8000\r\n\r\n")) return;
    size_t at = 0;
    for (int block = 0; !server.Stopping(); ++block) {
        std::string out;
        while (out.size() < 8000) {
            const size_t n = std::min(8000 - out.size(), mp3.size() - at);
            out.append(mp3, at, n);
            at = (at + n) % mp3.size();
        }
        std::string title = "StreamTitle='Song " + std::to_string(block) + "';";
        title.resize((title.size() + 15) / 16 * 16, '\0');
        out += char(title.size() / 16);
        out += title;
        if (!Server::SendBytes(c, out)) return;
        Sleep(5);
    }
}

// Eight seconds of notes on four channels and the drums, one every 50 ms,
// with program changes, pitch bends and the sustain pedal among them.
std::string BusyMidiSong() {
    std::string track;
    auto channel = [](int i) { return i % 5 == 4 ? 9 : i % 4; };
    for (int i = 0; i < 160; ++i) {
        const int ch = channel(i);
        track += std::string{char(0x30), char(0x90 | ch), char(40 + (i * 7) % 40), char(60 + i % 60)};  // 48 ticks: 50 ms
        if (i % 16 == 0) track += std::string{0, char(0xC0 | (i / 16 % 4)), char(i * 3 % 128)};
        if (i % 10 == 0) track += std::string{0, char(0xE1), 0, char(0x20 + i % 0x40)};
        if (i % 20 == 0) track += std::string{0, char(0xB2), 64, char(i % 40 ? 0 : 127)};
        if (i >= 8) track += std::string{0, char(0x80 | channel(i - 8)), char(40 + ((i - 8) * 7) % 40), 0};
    }
    track += std::string("\x00\xFF\x2F\x00", 4);
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    return "MThd" + be32(6) + std::string("\x00\x00\x00\x01\x01\xE0", 6) + "MTrk" + be32(uint32_t(track.size())) + track;
}

struct GainStage {
    std::atomic<DWORD> thread{0};
    std::atomic<int> blocks{0};
    std::atomic<int> infoFailures{0};
};

// Like the player's gain stage: reads its channel's information every block.
void CALLBACK GainDsp(HDSP, DWORD channel, void* buffer, DWORD length, void* user) {
    auto* g = static_cast<GainStage*>(user);
    BASS_CHANNELINFO info;
    if (!BASS_ChannelGetInfo(channel, &info)) ++g->infoFailures;
    float* s = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i) s[i] *= 0.5f;
    g->thread = GetCurrentThreadId();
    ++g->blocks;
}

std::atomic<int> Ends{0};
void CALLBACK CountEnd(HSYNC, DWORD, DWORD, void*) { ++Ends; }

TEST(MixingThread, AllocatesNothingWhileEveryKindOfStreamPlays) {
    // The counter sees what the codec libraries allocate, not only C++ code.
    alloc_counter::Watch(GetCurrentThreadId());
    alloc_counter::Reset();
    FLAC__stream_decoder_delete(FLAC__stream_decoder_new());
    ASSERT_GT(alloc_counter::Count(), 0) << "malloc of the linked libraries is not counted";
    alloc_counter::Watch(0);

    Server server(Radio);
    testing_support::TempDir dir;
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 20);
    // Every stream is made first and all start together: the files are a
    // few seconds long and must still play through the counting window,
    // however long the network stream and the encoder take to start.
    std::vector<HSTREAM> playing;
    auto add = [&](HSTREAM h, const char* what) {
        ASSERT_NE(h, 0u) << what << " error " << BASS_ErrorGetCode();
        playing.push_back(h);
    };

    // A MIDI song through the tempo stage, its font's samples loaded before
    // the others start (scripts/install-packages.sh installs the font): its
    // eight seconds outlast them.
    const std::wstring fontPath = testing_support::WindowsPathFromUnix("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    const HSOUNDFONT font = BASS_MIDI_FontInit(fontPath.c_str(), BASS_UNICODE);
    ASSERT_NE(font, 0u) << "fluid-soundfont-gm missing? error " << BASS_ErrorGetCode();
    const BASS_MIDI_FONT fontEntry{font, -1, 0};
    BASS_MIDI_StreamSetFonts(0, &fontEntry, 1);
    const std::wstring songPath = dir.file(L"busy.mid");
    ASSERT_TRUE(testing_support::WriteFileBytes(songPath, BusyMidiSong()));
    HSTREAM midiSource = BASS_MIDI_StreamCreateFile(FALSE, songPath.c_str(), 0, 0,
                                                    BASS_UNICODE | BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE | BASS_MIDI_SINCINTER, 0);
    HSTREAM midi = BASS_FX_TempoCreate(midiSource, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
    add(midi, "midi");
    ASSERT_TRUE(BASS_ChannelPlay(midi, FALSE));
    for (int i = 0; i < 3000 && BASS_ChannelGetPosition(midi, BASS_POS_BYTE) == 0; ++i) Sleep(10);

    // The FFmpeg formats among them: their decoder runs ahead on its own thread.
    for (const wchar_t* name : {L"tone.wav", L"tone.mp3", L"tone.ogg", L"tone.opus", L"tone.flac", L"tone.m4a",
                                L"tone.wma", L"tone.dsf"})
        add(BASS_StreamCreateFile(FALSE, Fixture(name).c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT), "file");
    // 5.1 reordered and mixed down, and a tracker module rendered.
    for (const wchar_t* name : {L"surround.ogg", L"surround.opus", L"surround.flac"})
        add(BASS_StreamCreateFile(FALSE, Fixture(name).c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT), "5.1");
    const std::wstring modulePath = dir.file(L"tone.xm");
    ASSERT_TRUE(testing_support::WriteFileBytes(modulePath, testing_support::ToneXm("Tone")));
    add(BASS_StreamCreateFile(FALSE, modulePath.c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT), "module");

    // The player's path: a decoding source through the tempo stage, for a
    // file and for the network stream.
    HSTREAM fileSource = BASS_StreamCreateFile(FALSE, Fixture(L"tone.flac").c_str(), 0, 0,
                                               BASS_UNICODE | BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    HSTREAM fileTempo = BASS_FX_TempoCreate(fileSource, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
    ASSERT_NE(fileTempo, 0u);
    BASS_ChannelSetAttribute(fileTempo, BASS_ATTRIB_TEMPO, 20.0f);
    add(fileTempo, "tempo");
    HSTREAM netSource = BASS_StreamCreateURL(server.Url("/radio").c_str(), 0,
                                             BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_STREAM_STATUS, nullptr,
                                             nullptr);
    ASSERT_NE(netSource, 0u) << BASS_ErrorGetCode();
    HSTREAM netTempo = BASS_FX_TempoCreate(netSource, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
    BASS_ChannelSetAttribute(netTempo, BASS_ATTRIB_BUFFER, 1.0f);
    add(netTempo, "network");

    // Every effect type, a gain-stage DSP last and an encoder tap before it.
    HSTREAM effected = BASS_StreamCreateFile(FALSE, Fixture(L"tone.wav").c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(effected, 0u);
    for (DWORD type : {DWORD(BASS_FX_BFX_FREEVERB), DWORD(BASS_FX_DX8_REVERB), DWORD(BASS_FX_DX8_I3DL2REVERB),
                       DWORD(BASS_FX_BFX_ECHO4), DWORD(BASS_FX_BFX_VOLUME), DWORD(BASS_FX_BFX_PEAKEQ),
                       DWORD(BASS_FX_BFX_COMPRESSOR2)})
        ASSERT_NE(BASS_ChannelSetFX(effected, type, 0), 0u) << type;
    GainStage gain;
    ASSERT_NE(BASS_ChannelSetDSP(effected, GainDsp, &gain, -2000000000), 0u);
    const std::wstring recording = dir.file(L"tap.wav");
    ASSERT_NE(BASS_Encode_StartPCMFile(effected, BASS_ENCODE_AUTOFREE | BASS_UNICODE, recording.c_str()), 0u)
        << BASS_ErrorGetCode();
    add(effected, "effects");

    // Ends inside the counting window (0.6 s).
    const std::wstring shortPath = dir.file(L"short.wav");
    ASSERT_TRUE(testing_support::WriteFileBytes(shortPath, testing_support::MonoSineWav(0.6, 44100, 8000, 0.06)));
    HSTREAM endingSource = BASS_StreamCreateFile(FALSE, shortPath.c_str(), 0, 0,
                                                 BASS_UNICODE | BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    HSTREAM ending = BASS_FX_TempoCreate(endingSource, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
    ASSERT_NE(BASS_ChannelSetSync(ending, BASS_SYNC_END, 0, CountEnd, nullptr), 0u);
    add(ending, "short");
    for (size_t i = 1; i < playing.size(); ++i) ASSERT_TRUE(BASS_ChannelPlay(playing[i], FALSE)) << "stream " << i;

    // Start: every stream has produced its first blocks.
    for (int i = 0; i < 200 && gain.blocks.load() < 5; ++i) Sleep(10);
    Sleep(250);
    const DWORD mixer = bass_standin::MixingThreadId();
    ASSERT_NE(mixer, 0u);
    EXPECT_EQ(gain.thread.load(), mixer) << "the DSP runs on the mixing thread";
    std::vector<QWORD> before;
    for (HSTREAM h : playing) before.push_back(BASS_ChannelGetPosition(h, BASS_POS_BYTE));

    alloc_counter::Watch(mixer);
    alloc_counter::Reset();
    Sleep(1200);
    const long allocations = alloc_counter::Count();
    alloc_counter::Watch(0);
    EXPECT_EQ(allocations, 0) << "first one from:\n" << alloc_counter::FirstAllocationStack();

    // They really played meanwhile, and the short one ended.
    for (size_t i = 0; i + 1 < playing.size(); ++i)
        EXPECT_GT(BASS_ChannelGetPosition(playing[i], BASS_POS_BYTE), before[i])
            << "stream " << i << " (state " << BASS_ChannelIsActive(playing[i]) << ")";
    for (int i = 0; i < 100 && Ends.load() == 0; ++i) Sleep(10);
    EXPECT_EQ(Ends.load(), 1);
    EXPECT_EQ(gain.infoFailures.load(), 0);
    for (HSTREAM h : playing) BASS_StreamFree(h);
    BASS_MIDI_StreamSetFonts(0, nullptr, 0);
    BASS_MIDI_FontFree(font);
    BASS_Free();
}


// A decoder like FFmpeg's, which allocates in every read, plays
// through the player's path (a decoding source under the tempo stage): read
// on the mixing thread it allocates there; decoded ahead, as AAC files are,
// its reads stay on their own thread and the mixing thread allocates nothing.
TEST(MixingThread, ADecoderDecodedAheadNeverRunsOnIt) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    ASSERT_NE(bass_standin::MixingThreadId(), 0u);
    struct Case {
        const char* what;
        bool ahead;
    };
    for (const Case c : {Case{"read by the mixing thread", false}, Case{"decoded ahead", true}}) {
        auto log = std::make_shared<testing_support::RampLog>();
        log->mixer = bass_standin::MixingThreadId();
        std::unique_ptr<bass_standin::Decoder> decoder;
        int error = BASS_OK;
        if (c.ahead) {
            decoder = bass_standin::OpenDecodedAhead(
                [log](int*) { return std::make_unique<testing_support::RampDecoder>(44100 * 30, log); }, 5000, &error);
        } else {
            decoder = std::make_unique<testing_support::RampDecoder>(44100 * 30, log);
        }
        ASSERT_TRUE(decoder) << c.what << " error " << error;
        const HSTREAM source = bass_standin::CreateDecoderStream(std::move(decoder), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, "");
        ASSERT_NE(source, 0u) << c.what;
        const HSTREAM tempo = BASS_FX_TempoCreate(source, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
        ASSERT_NE(tempo, 0u) << c.what;
        BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO, 20.0f);
        ASSERT_TRUE(BASS_ChannelPlay(tempo, FALSE));
        for (int i = 0; i < 100 && BASS_ChannelGetPosition(tempo, BASS_POS_BYTE) == 0; ++i) Sleep(10);
        Sleep(200);
        const int readsBefore = log->reads.load();
        const QWORD positionBefore = BASS_ChannelGetPosition(tempo, BASS_POS_BYTE);
        alloc_counter::Watch(bass_standin::MixingThreadId());
        alloc_counter::Reset();
        Sleep(1000);
        const long allocations = alloc_counter::Count();
        alloc_counter::Watch(0);
        EXPECT_GT(log->reads.load(), readsBefore) << c.what << ": the decoder was not read while it played";
        EXPECT_GT(BASS_ChannelGetPosition(tempo, BASS_POS_BYTE), positionBefore) << c.what;
        if (c.ahead) {
            EXPECT_EQ(log->mixingReads.load(), 0u) << c.what;
            EXPECT_EQ(allocations, 0) << c.what << ": first one from:\n" << alloc_counter::FirstAllocationStack();
        } else {
            // The control: the counter sees the decoder's allocations there.
            EXPECT_GT(log->mixingReads.load(), 0u) << c.what;
            EXPECT_GT(allocations, 0) << c.what;
        }
        BASS_StreamFree(tempo);
    }
    BASS_Free();
}

} // namespace
