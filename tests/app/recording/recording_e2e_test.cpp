// Recording from the running player: the record key writes what plays into
// the recording folder under the template's name, in each of the four
// formats, and the engine's own decoders find the tone in the file; a
// recording ended by the next track or the end of the playlist says that it
// stopped; one that captured nothing leaves no file; an encoder that
// does not start falls back to WAV (and the key does nothing while that box
// is open); a folder that cannot be made gives the error box; a disk that
// fills ends the recording at once, said with its folder, and leaves a file
// whose header matches its data.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <numbers>
#include <string>
#include <vector>

#include "bass.h"
#include "resources/command_ids.h"
#include "sqlite3.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/player_harness.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

using testing_support::FileNamesIn;
using testing_support::Occurrences;
using testing_support::PlayerHarness;
using testing_support::Span;
using testing_support::WaitForSpeech;

namespace {

constexpr int kRate = 44100;
constexpr double kAmplitude = 0.5;
const double kToneRms = kAmplitude / std::numbers::sqrt2;
constexpr DWORD kRecordMs = 1500;

std::string Tone(double seconds) {
    return testing_support::MonoSineWav(seconds, kRate, kAmplitude * 32767.0, 2.0 * std::numbers::pi * 440.0 / kRate);
}

// The first channel of a file as the engine decodes it.
struct Decoded {
    std::vector<float> samples;
    int rate = 0;
    int channels = 0;
    double Seconds() const { return rate ? double(samples.size()) / rate : 0.0; }
};

// The engine runs only for the read: its threads must not outlive the test.
struct EngineForDecoding {
    bool started = BASS_Init(0, 44100, 0, nullptr, nullptr) != FALSE;
    ~EngineForDecoding() {
        if (started) BASS_Free();
    }
};

bool Decode(const std::wstring& path, Decoded* out) {
    EngineForDecoding engine;
    if (!engine.started) return false;
    HSTREAM stream =
        BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_UNICODE);
    if (!stream) return false;
    BASS_CHANNELINFO info = {};
    BASS_ChannelGetInfo(stream, &info);
    out->rate = int(info.freq);
    out->channels = int(info.chans);
    std::vector<float> block(8192);
    for (;;) {
        DWORD got = BASS_ChannelGetData(stream, block.data(), DWORD(block.size() * sizeof(float)) | BASS_DATA_FLOAT);
        if (got == DWORD(-1) || got == 0) break;
        size_t values = got / sizeof(float);
        for (size_t i = 0; i + info.chans <= values; i += info.chans) out->samples.push_back(block[i]);
    }
    BASS_StreamFree(stream);
    return out->rate > 0;
}

std::string Ini(const std::wstring& folder, int format, const std::string& extra = "") {
    return "[Playback]\r\nCheckForUpdates=0\r\nVolume=40\r\n[Recording]\r\nPath=" +
           std::string(folder.begin(), folder.end()) + "\r\nTemplate=take_{year}{month}{day}_%H%M%S\r\nFormat=" +
           std::to_string(format) + "\r\n" + extra;
}

// The start of the name a recording made today carries.
std::wstring TodaysPrefix() {
    std::time_t now = std::time(nullptr);
    wchar_t text[32];
    std::wcsftime(text, 32, L"take_%Y%m%d_", std::localtime(&now));
    return text;
}

// How much of the file played while the recording ran, as the player itself
// tells it. The clock is the playback position, not the test's: on a busy
// machine Wine's sound output can fall behind the wall clock, and a
// recording holds what played, not what the clock says. The test takes four
// bookmarks, which the player handles in the order of its commands: before
// the start key, after "Recording started", before the stop key and after
// "Recording stopped". So the recording ran at least from the second to the
// third and at most from the first to the fourth.
class RecordingSpan {
public:
    explicit RecordingSpan(PlayerHarness& player) : player_(player) {}
    bool Mark() {
        ++marks_;
        return player_.PostCommand(CMD_ADD_BOOKMARK) && WaitForSpeech(player_, "Bookmark added", marks_);
    }
    // After the player has ended: the four positions from its database.
    bool Read() {
        sqlite3* db = nullptr;
        const std::wstring path = player_.File(L"Quavelle.db");
        if (sqlite3_open_v2(std::string(path.begin(), path.end()).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "SELECT position FROM bookmarks ORDER BY id", -1, &s, nullptr);
            while (s && sqlite3_step(s) == SQLITE_ROW) positions_.push_back(sqlite3_column_double(s, 0));
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return positions_.size() == 4;
    }
    double AtLeast() const { return positions_[2] - positions_[1]; }
    double AtMost() const { return positions_[3] - positions_[0]; }

private:
    PlayerHarness& player_;
    size_t marks_ = 0;
    std::vector<double> positions_;
};

// The tone is in the file at its level and frequency, for about as long as
// the recording ran (the gain stage comes after the recording: volume 40
// does not lower it).
void ExpectTone(const std::wstring& path, RecordingSpan& ran) {
    ASSERT_TRUE(ran.Read()) << "the bookmarks around the recording are missing";
    Decoded file;
    ASSERT_TRUE(Decode(path, &file)) << "the engine cannot read the recording";
    EXPECT_EQ(file.rate, kRate);
    EXPECT_GE(file.Seconds(), ran.AtLeast() - 0.6);
    EXPECT_LE(file.Seconds(), ran.AtMost() + 1.5);
    Span middle = {testing_support::Frames(0.2, kRate),
                   file.samples.size() > testing_support::Frames(0.2, kRate) ? file.samples.size() - testing_support::Frames(0.2, kRate) : 0};
    ASSERT_GT(middle.size(), testing_support::Frames(0.3, kRate));
    EXPECT_NEAR(testing_support::ZeroCrossingHz(file.samples, middle, kRate), 440.0, 5.0);
    EXPECT_NEAR(testing_support::TypicalRms(file.samples, middle, kRate), kToneRms, kToneRms * 0.15);
}

TEST(RecordingEndToEnd, EachFormatRecordsTheToneUnderTheTemplateName) {
    const wchar_t* extensions[] = {L".wav", L".mp3", L".ogg", L".flac"};
    for (int format = 0; format < 4; ++format) {
        SCOPED_TRACE(format);
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        const std::wstring folder = player.File(L"recordings");
        ASSERT_TRUE(player.WriteIni(Ini(folder, format)));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"tone.wav"), Tone(20.0)));
        ASSERT_TRUE(player.Start({player.File(L"tone.wav")}));
        ASSERT_NE(player.WaitForWindow(), nullptr);
        Sleep(300);
        RecordingSpan ran(player);
        ASSERT_TRUE(ran.Mark());
        ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_RECORDING));
        ASSERT_TRUE(WaitForSpeech(player, "Recording started")) << player.SpeechLog();
        ASSERT_TRUE(ran.Mark());
        Sleep(kRecordMs);
        ASSERT_TRUE(ran.Mark());
        ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_RECORDING));
        ASSERT_TRUE(WaitForSpeech(player, "Recording stopped")) << player.SpeechLog();
        ASSERT_TRUE(ran.Mark());
        player.Close();
        EXPECT_EQ(player.WaitForExit(), 0);

        std::vector<std::wstring> files = FileNamesIn(folder);
        ASSERT_EQ(files.size(), 1u);
        const std::wstring& name = files[0];
        EXPECT_EQ(name.rfind(TodaysPrefix(), 0), 0u);
        EXPECT_EQ(name.size(), TodaysPrefix().size() + 6 + wcslen(extensions[format]));
        EXPECT_EQ(name.substr(name.size() - wcslen(extensions[format])), extensions[format]);
        ExpectTone(folder + L"\\" + name, ran);
    }
}

// The next track, by the key or at the end of a track, frees the stream the
// recording sat on: the recording ends with it and the player says so, so
// the key then starts a new one, as the user who heard it expects. The end
// of the playlist (the Next key on its last entry, or the end of that entry)
// ends playback and the recording with it, said the same way: the key then
// has nothing to record, and does not stop a recording the user believes
// over. Every file holds what played.
TEST(RecordingEndToEnd, ARecordingEndedByTheNextTrackOrTheListsEndSaysItStopped) {
    struct Case {
        const char* name;
        double firstSeconds;
        bool pressNext;
        bool secondEntry;
    };
    for (const Case& c : {Case{"the Next key", 20.0, true, true}, Case{"the end of the track", 2.0, false, true},
                          Case{"the Next key on the last entry", 20.0, true, false},
                          Case{"the end of the last entry", 4.0, false, false}}) {
        SCOPED_TRACE(c.name);
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        const std::wstring folder = player.File(L"recordings");
        ASSERT_TRUE(player.WriteIni(Ini(folder, 0)));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"a.wav"), Tone(c.firstSeconds)));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"b.wav"), Tone(20.0)));
        std::vector<std::wstring> list = {player.File(L"a.wav")};
        if (c.secondEntry) list.push_back(player.File(L"b.wav"));
        ASSERT_TRUE(player.Start(list));
        ASSERT_NE(player.WaitForWindow(), nullptr);
        ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_RECORDING));
        ASSERT_TRUE(WaitForSpeech(player, "Recording started")) << player.SpeechLog();
        if (c.pressNext) {
            Sleep(500);  // something to hear in the file
            ASSERT_TRUE(player.PostCommand(CMD_NEXT));
        }
        ASSERT_TRUE(WaitForSpeech(player, "Recording stopped")) << player.SpeechLog();
        size_t recordings = 1;
        if (c.secondEntry) {
            // The names tell seconds apart: the next recording starts in another one.
            Sleep(1200);
            ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_RECORDING));
            ASSERT_TRUE(WaitForSpeech(player, "Recording started", 2)) << player.SpeechLog();
            EXPECT_EQ(Occurrences(player.SpeechLog(), "Recording stopped"), 1u) << player.SpeechLog();
            Sleep(1200);
            ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_RECORDING));
            EXPECT_TRUE(WaitForSpeech(player, "Recording stopped", 2)) << player.SpeechLog();
            recordings = 2;
        } else {
            ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_RECORDING));
            EXPECT_TRUE(WaitForSpeech(player, "Nothing to record")) << player.SpeechLog();
        }
        player.Close();
        EXPECT_EQ(player.WaitForExit(), 0);
        EXPECT_EQ(Occurrences(player.SpeechLog(), "Recording started"), recordings) << player.SpeechLog();
        EXPECT_EQ(Occurrences(player.SpeechLog(), "Recording stopped"), recordings) << player.SpeechLog();
        std::vector<std::wstring> files = FileNamesIn(folder);
        ASSERT_EQ(files.size(), recordings);
        for (const std::wstring& name : files) {
            Decoded file;
            ASSERT_TRUE(Decode(folder + L"\\" + name, &file)) << "the engine cannot read the recording";
            EXPECT_GT(file.Seconds(), 0.2);
        }
    }
}

// A recording that captures nothing leaves no file: the record key with a
// stopped stream has nothing to record and makes none, and one started and
// stopped again while the stream stays paused removes its empty file.
TEST(RecordingEndToEnd, ARecordingThatCapturedNothingLeavesNoFile) {
    struct Case {
        const char* name;
        int command;  // before the record key
        int format;
        bool starts;
    };
    for (const Case& c : {Case{"stopped", CMD_STOP, 0, false}, Case{"paused, WAV", CMD_PAUSE, 0, true},
                          Case{"paused, FLAC", CMD_PAUSE, 3, true}}) {
        SCOPED_TRACE(c.name);
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        const std::wstring folder = player.File(L"recordings");
        ASSERT_TRUE(player.WriteIni(Ini(folder, c.format)));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"tone.wav"), Tone(20.0)));
        ASSERT_TRUE(player.Start({player.File(L"tone.wav")}));
        ASSERT_NE(player.WaitForWindow(), nullptr);
        ASSERT_TRUE(player.PostCommand(c.command));
        ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_RECORDING));
        if (c.starts) {
            ASSERT_TRUE(WaitForSpeech(player, "Recording started")) << player.SpeechLog();
            Sleep(1000);
            ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_RECORDING));
            ASSERT_TRUE(WaitForSpeech(player, "Recording stopped")) << player.SpeechLog();
        } else {
            ASSERT_TRUE(WaitForSpeech(player, "Nothing to record")) << player.SpeechLog();
            EXPECT_EQ(Occurrences(player.SpeechLog(), "Recording started"), 0u) << player.SpeechLog();
        }
        player.Close();
        EXPECT_EQ(player.WaitForExit(), 0);
        EXPECT_EQ(FileNamesIn(folder).size(), 0u);
    }
}

// LAME refuses 1000 kbit/s: the warning box, then a WAV file. While the box
// is open a second press (a timer or the tray can send one) does nothing.
TEST(RecordingEndToEnd, AnEncoderThatDoesNotStartFallsBackToWavOnce) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    const std::wstring folder = player.File(L"recordings");
    ASSERT_TRUE(player.WriteIni(Ini(folder, 1, "Bitrate=1000\r\n")));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"tone.wav"), Tone(20.0)));
    ASSERT_TRUE(player.Start({player.File(L"tone.wav")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_RECORDING));
    HWND box = player.WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(PlayerHarness::MessageBoxText(box), L"MP3 encoding failed.\nFalling back to WAV format.");
    ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_RECORDING));
    Sleep(500);
    RecordingSpan ran(player);
    ASSERT_TRUE(ran.Mark());
    ASSERT_TRUE(PlayerHarness::PressOk(box));
    ASSERT_TRUE(WaitForSpeech(player, "Recording started")) << player.SpeechLog();
    ASSERT_TRUE(ran.Mark());
    EXPECT_EQ(player.WaitForMessageBox(1000), nullptr) << "the second press opened another box";
    Sleep(kRecordMs);
    ASSERT_TRUE(ran.Mark());
    ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_RECORDING));
    ASSERT_TRUE(WaitForSpeech(player, "Recording stopped")) << player.SpeechLog();
    ASSERT_TRUE(ran.Mark());
    EXPECT_EQ(Occurrences(player.SpeechLog(), "Recording started"), 1u) << player.SpeechLog();
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);

    std::vector<std::wstring> files = FileNamesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(files[0].size() - 4), L".wav");
    ExpectTone(folder + L"\\" + files[0], ran);
}

// Only the last level of the folder is made: a deeper missing folder cannot
// take the file, and the error box says so with the engine's error code.
TEST(RecordingEndToEnd, AFolderThatCannotBeWrittenGivesTheErrorBox) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(Ini(player.File(L"missing\\deeper"), 0)));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"tone.wav"), Tone(20.0)));
    ASSERT_TRUE(player.Start({player.File(L"tone.wav")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_RECORDING));
    HWND box = player.WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(PlayerHarness::MessageBoxText(box).rfind(L"Failed to start recording (error ", 0), 0u)
        << std::string(PlayerHarness::MessageBoxText(box).begin(), PlayerHarness::MessageBoxText(box).end());
    ASSERT_TRUE(PlayerHarness::PressOk(box));
    EXPECT_TRUE(player.Ping());
    EXPECT_EQ(Occurrences(player.SpeechLog(), "Recording started"), 0u) << player.SpeechLog();
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
}

uint32_t Le32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
           uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// The recording folder is a small disk of its own: it fills a few seconds in.
// The recording stops at the first write that fails and the player says so,
// naming the folder; the REC marker goes; the file reads back whole, its
// header naming exactly the samples it holds.
TEST(RecordingEndToEnd, AFullDiskStopsTheRecordingSaysWhyAndLeavesAReadableFile) {
    struct Case {
        int format;
        int kilobytes;
    };
    for (const Case& c : {Case{0, 512}, Case{3, 256}}) {
        SCOPED_TRACE(c.format);
        testing_support::SmallDisk disk(c.kilobytes);
        ASSERT_TRUE(disk.Ready()) << "no file system of our own could be mounted";
        {
            PlayerHarness player;
            ASSERT_TRUE(player.Ready());
            ASSERT_TRUE(player.WriteIni(Ini(disk.Folder(), c.format)));
            ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"tone.wav"), Tone(60.0)));
            ASSERT_TRUE(player.Start({player.File(L"tone.wav")}));
            ASSERT_NE(player.WaitForWindow(), nullptr);
            ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_RECORDING));
            ASSERT_TRUE(WaitForSpeech(player, "Recording started")) << player.SpeechLog();
            const std::string said = "Recording stopped: cannot write to " +
                                     std::string(disk.Folder().begin(), disk.Folder().end()) + ". The disk may be full.";
            EXPECT_TRUE(WaitForSpeech(player, said, 1, 40000)) << player.SpeechLog();
            player.Close();
            EXPECT_EQ(player.WaitForExit(), 0);
            EXPECT_EQ(Occurrences(player.SpeechLog(), "Recording stopped"), 1u) << player.SpeechLog();
        }
        std::vector<std::wstring> files = FileNamesIn(disk.Folder());
        ASSERT_EQ(files.size(), 1u);
        const std::wstring path = disk.Folder() + L"\\" + files[0];
        const std::string bytes = testing_support::ReadFileBytes(path);
        ASSERT_GT(bytes.size(), 44u);
        if (c.format == 0) {
            EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
            EXPECT_EQ(Le32(bytes, 40), bytes.size() - 44);
            EXPECT_EQ((bytes.size() - 44) % 2, 0u);
        }
        Decoded file;
        ASSERT_TRUE(Decode(path, &file)) << "the engine cannot read the recording";
        EXPECT_GT(file.Seconds(), 0.5);
        // The header's length is what decodes: no frame is cut or missing.
        EngineForDecoding engine;
        HSTREAM stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_UNICODE);
        ASSERT_NE(stream, 0u);
        BASS_CHANNELINFO info = {};
        ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
        const QWORD frames = BASS_ChannelGetLength(stream, BASS_POS_BYTE) / (2 * info.chans);
        BASS_StreamFree(stream);
        EXPECT_EQ(frames, file.samples.size());
    }
}

}  // namespace
