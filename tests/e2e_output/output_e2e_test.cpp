// What the real player puts out through its sound device: the test command's
// sound server keeps two null sinks for these tests, the player is set to the
// first by its device name, and their recordings show the tone, its level,
// the volume law, mute, a device switch and a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "bass.h"
#include "platform/bass/mixer.h"
#include <sqlite3.h>
#include "resources/command_ids.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/output_capture.h"
#include "tests/support/player_harness.h"
#include "tests/support/program_start.h"
#include "tests/support/test_paths.h"
#include "tests/support/unix_shell.h"
#include "tests/support/wav_fixtures.h"

using testing_support::Frames;
using testing_support::LevelAtHz;
using testing_support::LongestGapSeconds;
using testing_support::OutputCapture;
using testing_support::PlayerHarness;
using testing_support::Rms;
using testing_support::SoundSpan;
using testing_support::Span;
using testing_support::TypicalRms;
using testing_support::ZeroCrossingHz;

namespace {

constexpr int kRate = OutputCapture::kRate;
constexpr double kAmplitude = 0.3;
const double kToneRms = kAmplitude / std::numbers::sqrt2;   // 0.2121
constexpr double kSilence = 0.002;    // RMS of "nothing comes out"
constexpr double kHeard = 0.02;       // RMS of "the tone is there"
constexpr DWORD kCommandPeriodMs = 1500;

const char kNoDeviceNotice[] = "No sound device was found. Playing without sound.";

// A mono 440 Hz tone at 44100 Hz.
std::string Tone(double seconds) {
    return testing_support::MonoSineWav(seconds, kRate, kAmplitude * 32767.0, 2.0 * std::numbers::pi * 440.0 / kRate);
}

// A mono tone rising by 100 Hz a second from 300 Hz: its frequency tells the
// position it was played from.
std::string Sweep(double seconds) {
    return testing_support::Pcm16Wav(kRate, 1, uint32_t(seconds * kRate), [](uint32_t i) {
        const double t = double(i) / kRate;
        return int16_t(kAmplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * (300.0 * t + 50.0 * t * t)));
    });
}
double SweepSecondsAt(double hz) { return (hz - 300.0) / 100.0; }

// The span between two marks taken from Seconds(), leaving time for what
// was changed at the first mark to reach the sink (on a busy machine that
// takes a good part of a second).
Span Between(double fromSeconds, double toSeconds) {
    return {Frames(fromSeconds + 0.7, kRate), Frames(toSeconds - 0.05, kRate)};
}

// Settings that send the output to the first test device.
std::string Ini(const std::string& extra) {
    return std::string("[Playback]\r\nCheckForUpdates=0\r\nVolume=100\r\nVolumeStep=25\r\nDeviceName=") +
           testing_support::kTestDeviceA + "\r\n" + extra;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

constexpr double kToneSeconds = 1.5;
// The tone stays below kQuiet for at most two samples at a zero crossing: a
// longer quiet run is a dropout, however short. (One of a dozen samples
// shifts the phase of everything after it, and the level at 440 Hz falls by
// a tenth as if the tone were unclean.)
constexpr double kQuiet = 0.01;
constexpr double kLongestQuietOfTheTone = 2.5 / kRate;

// One run of the player on a tone, recorded.
struct ToneRun {
    bool ok = false;
    std::vector<float> channels[2];
    std::string speech;
};

ToneRun PlayTone() {
    ToneRun run;
    OutputCapture capture(testing_support::TestSinkA());
    EXPECT_TRUE(capture.Started()) << capture.Errors();
    PlayerHarness player;
    if (!capture.Started() || !player.Ready() || !player.WriteIni(Ini("")) ||
        !testing_support::WriteFileBytes(player.File(L"tone.wav"), Tone(kToneSeconds)) ||
        !player.Start({player.File(L"tone.wav")}))
        return run;
    EXPECT_NE(player.WaitForWindow(), nullptr);
    EXPECT_TRUE(capture.WaitForSound(kHeard, 15000)) << "nothing came out";
    capture.WaitFor(kToneSeconds + 0.5);
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
    capture.Stop();
    run.channels[0] = capture.Channel(0);
    run.channels[1] = capture.Channel(1);
    run.speech = player.SpeechLog();
    run.ok = true;
    return run;
}

// The machine's load (runnable threads, the 1-minute average) per core,
// from the host's /proc; 0 when it cannot be read.
double LoadPerCore() {
    const std::string text = testing_support::ReadFileBytes(L"Z:\\proc\\loadavg");
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return text.empty() || info.dwNumberOfProcessors == 0 ? 0.0 : std::atof(text.c_str()) / info.dwNumberOfProcessors;
}

TEST(OutputEndToEnd, AToneComesOutWholeAtItsLevelWithoutGaps) {
    // Wine's PulseAudio driver lets the sink run dry for a dozen samples to
    // 150 ms when the machine is very busy (measured at loads of 25 to 30 on
    // 8 cores, with device buffers of 50 ms and of 200 ms alike, while the
    // engine's device buffer never held less than 10 ms); the tone then
    // comes out late.
    // Such dropouts come and go, while one of ours would be in every run:
    // runs are repeated, a few at most, until one has none.
    std::string dropouts;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ToneRun run = PlayTone();
        ASSERT_TRUE(run.ok);
        ASSERT_EQ(run.speech.find(kNoDeviceNotice), std::string::npos) << run.speech;
        Span inner[2];
        double longest = 0.0;
        for (int channel : {0, 1}) {
            const Span sound = SoundSpan(run.channels[channel], kRate, kHeard);
            ASSERT_GT(sound.size(), Frames(0.5, kRate)) << "the tone did not come out";
            inner[channel] = {sound.begin + Frames(0.05, kRate), sound.end - Frames(0.05, kRate)};
            longest = std::max(longest, LongestGapSeconds(run.channels[channel], inner[channel], kRate, kQuiet));
        }
        const bool dropout = longest > kLongestQuietOfTheTone;
        if (dropout) {
            char ms[32];
            std::snprintf(ms, sizeof ms, " %.2f ms", longest * 1000.0);
            dropouts += ms;
        }
        if (dropout && attempt < 3) continue;
        if (dropout) {
            // Every run had one: ours, unless the machine is overloaded (then
            // it is only reported, and the level and pitch are still checked).
            const double load = LoadPerCore();
            if (load < 2.0) ADD_FAILURE() << "every run had a dropout, the longest of each:" << dropouts;
            else std::printf("dropouts in every run (%s) at a load of %.1f per core: not judged\n", dropouts.c_str(), load);
            for (int channel : {0, 1}) {
                SCOPED_TRACE(channel);
                EXPECT_NEAR(TypicalRms(run.channels[channel], inner[channel], kRate), kToneRms, 0.003);
                EXPECT_NEAR(ZeroCrossingHz(run.channels[channel], inner[channel], kRate), 440.0, 0.5);
            }
            return;
        }
        for (int channel : {0, 1}) {
            SCOPED_TRACE(channel);
            const std::vector<float>& out = run.channels[channel];
            EXPECT_NEAR(double(inner[channel].size()) / kRate, kToneSeconds - 0.1, 0.03) << "not the whole tone";
            EXPECT_NEAR(Rms(out, inner[channel]), kToneRms, 0.003);
            EXPECT_NEAR(LevelAtHz(out, inner[channel], kRate, 440.0), kToneRms, 0.003) << "the tone is not clean";
            EXPECT_NEAR(ZeroCrossingHz(out, inner[channel], kRate), 440.0, 0.2);
        }
        return;
    }
}

// A format the engine decodes through FFmpeg plays like any other: an AAC
// file (made by the native ffmpeg from a 3 s stereo 440 Hz tone at half
// scale) comes out whole, at its level and pitch, its title announced.
TEST(OutputEndToEnd, AnAacFilePlaysItsToneThroughThePlayer) {
    const std::string aac = testing_support::ReadFileBytes(testing_support::BuildDir() +
                                                           L"\\tests\\platform_bass\\fixtures\\tone.m4a");
    ASSERT_GT(aac.size(), 10000u);
    OutputCapture capture(testing_support::TestSinkA());
    ASSERT_TRUE(capture.Started()) << capture.Errors();
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(Ini("[Speech]\r\nTrackChange=1\r\n")));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"tone.m4a"), aac));
    ASSERT_TRUE(player.Start({player.File(L"tone.m4a")}));
    EXPECT_NE(player.WaitForWindow(), nullptr);
    EXPECT_TRUE(capture.WaitForSound(kHeard, 15000)) << "nothing came out";
    capture.WaitFor(3.5);
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
    capture.Stop();
    EXPECT_NE(player.SpeechLog().find("Tone"), std::string::npos) << player.SpeechLog();
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        const std::vector<float> out = capture.Channel(channel);
        const Span sound = SoundSpan(out, kRate, kHeard);
        EXPECT_NEAR(double(sound.size()) / kRate, 3.0, 0.2) << "not the whole tone";
        const Span inner = {sound.begin + Frames(0.1, kRate), sound.end - Frames(0.1, kRate)};
        ASSERT_GT(inner.end, inner.begin);
        EXPECT_NEAR(TypicalRms(out, inner, kRate), 0.5 / std::numbers::sqrt2, 0.01);
        EXPECT_NEAR(ZeroCrossingHz(out, inner, kRate), 440.0, 0.5);
    }
}

TEST(OutputEndToEnd, VolumeIsTheSquareOfTheSettingWithOrWithoutLegacyVolumeAndMuteSilences) {
    for (const char* legacy : {"0", "1"}) {
        SCOPED_TRACE(std::string("LegacyVolume=") + legacy);
        OutputCapture capture(testing_support::TestSinkA());
        ASSERT_TRUE(capture.Started()) << capture.Errors();
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        ASSERT_TRUE(player.WriteIni(Ini("[Advanced]\r\nBufferSize=100\r\nLegacyVolume=" + std::string(legacy) + "\r\n")));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"tone.wav"), Tone(10.0)));
        ASSERT_TRUE(player.Start({player.File(L"tone.wav")}));
        ASSERT_NE(player.WaitForWindow(), nullptr);
        ASSERT_TRUE(capture.WaitForSound(kHeard, 15000)) << "nothing came out";
        // Volume 1.0, down a step to 0.75, mute, up to 1.0 while muted, unmute.
        const int commands[] = {CMD_VOLUME_DOWN, CMD_MUTE, CMD_VOLUME_UP, CMD_MUTE};
        double marks[6];
        marks[0] = capture.Seconds();
        for (int i = 0; i < 4; ++i) {
            Sleep(kCommandPeriodMs);
            ASSERT_TRUE(player.PostCommand(commands[i]));
            marks[i + 1] = capture.Seconds();
        }
        Sleep(kCommandPeriodMs);
        marks[5] = capture.Seconds();
        player.Close();
        EXPECT_EQ(player.WaitForExit(), 0);
        capture.Stop();

        const std::vector<float> out = capture.Channel(0);
        const double full = TypicalRms(out, Between(marks[0] - 0.7, marks[1]), kRate);
        EXPECT_NEAR(full, kToneRms, 0.003);
        EXPECT_NEAR(TypicalRms(out, Between(marks[1], marks[2]), kRate) / full, 0.75 * 0.75, 0.01);
        EXPECT_LT(Rms(out, Between(marks[2], marks[3])), kSilence);
        EXPECT_LT(Rms(out, Between(marks[3], marks[4])), kSilence) << "a volume change while muted was heard";
        EXPECT_NEAR(TypicalRms(out, Between(marks[4], marks[5]), kRate) / full, 1.0, 0.01);
    }
}

// The engine's number of the device named `name`, 0 when none is.
int DeviceNumberNamed(const std::string& name) {
    BASS_DEVICEINFO info;
    for (DWORD n = 2; BASS_GetDeviceInfo(n, &info); ++n)
        if (info.name && name == info.name) return int(n);
    return 0;
}

TEST(OutputEndToEnd, ADeviceSwitchCarriesOnWhereItWasAndStopThenPlayStartsAgain) {
    const int other = DeviceNumberNamed(testing_support::kTestDeviceB);
    ASSERT_GT(other, 0) << "the test sound server's second sink is not a device";
    OutputCapture first(testing_support::TestSinkA());
    OutputCapture second(testing_support::TestSinkB());
    ASSERT_TRUE(first.Started()) << first.Errors();
    ASSERT_TRUE(second.Started()) << second.Errors();
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(Ini("")));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"sweep.wav"), Sweep(8.0)));
    ASSERT_TRUE(player.Start({player.File(L"sweep.wav")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    ASSERT_TRUE(first.WaitForSound(kHeard, 15000)) << "nothing came out";
    Sleep(1500);
    ASSERT_TRUE(player.PostCommand(CMD_DEVICE_FIRST + other));
    ASSERT_TRUE(second.WaitForSound(kHeard, 10000)) << "nothing came out of the device switched to";
    Sleep(kCommandPeriodMs);
    ASSERT_TRUE(player.PostCommand(CMD_STOP));
    const double stopMark = second.Seconds();
    Sleep(kCommandPeriodMs);
    ASSERT_TRUE(player.PostCommand(CMD_PLAY));
    const double playMark = second.Seconds();
    Sleep(kCommandPeriodMs);
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
    first.Stop();
    second.Stop();

    // The first device played from the start until the switch, then nothing.
    const std::vector<float> a = first.Channel(0);
    const Span onA = SoundSpan(a, kRate, kHeard);
    ASSERT_GT(onA.size(), Frames(1.0, kRate));
    EXPECT_NEAR(SweepSecondsAt(ZeroCrossingHz(a, {onA.begin, onA.begin + Frames(0.2, kRate)}, kRate)), 0.1, 0.15);
    const double leftAt = SweepSecondsAt(ZeroCrossingHz(a, {onA.end - Frames(0.1, kRate), onA.end}, kRate));
    EXPECT_LT(Rms(a, {onA.end + Frames(0.1, kRate), a.size()}), kSilence);

    // The second took over about there, and stopped at the stop.
    const std::vector<float> b = second.Channel(0);
    const Span onB = SoundSpan(b, kRate, kHeard);
    ASSERT_GT(onB.size(), Frames(0.5, kRate));
    const double tookOverAt = SweepSecondsAt(ZeroCrossingHz(b, {onB.begin, onB.begin + Frames(0.1, kRate)}, kRate));
    EXPECT_NEAR(tookOverAt, leftAt, 0.4) << "the switch did not keep the position";
    EXPECT_NEAR(TypicalRms(b, {onB.begin + Frames(0.1, kRate), Frames(stopMark - 0.05, kRate)}, kRate), kToneRms, 0.005);
    EXPECT_LT(Rms(b, Between(stopMark, playMark)), kSilence) << "the stop was not silent";
    // Play after a stop starts the item from its beginning.
    const std::vector<float> afterPlay(b.begin() + std::min(b.size(), Frames(playMark, kRate)), b.end());
    const Span again = SoundSpan(afterPlay, kRate, kHeard);
    ASSERT_GT(again.size(), Frames(0.3, kRate)) << "play after stop was not heard";
    EXPECT_NEAR(SweepSecondsAt(ZeroCrossingHz(afterPlay, {again.begin, again.begin + Frames(0.2, kRate)}, kRate)),
                0.1, 0.15);
    EXPECT_NE(player.SpeechLog().find("Switched to "), std::string::npos) << player.SpeechLog();
}

// First and last sample louder than `threshold` from `from` on; (0, 0) when none is.
Span LoudSamples(const std::vector<float>& samples, size_t from, double threshold) {
    Span span;
    bool any = false;
    for (size_t i = from; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) <= threshold) continue;
        if (!any) span.begin = i;
        span.end = i + 1;
        any = true;
    }
    return span;
}

TEST(OutputEndToEnd, AnIdleDeviceIsLetGoAndATonePlayedAfterItStartsWholeWithoutAClick) {
    const int device = DeviceNumberNamed(testing_support::kTestDeviceA);
    ASSERT_GT(device, 0);
    OutputCapture capture(testing_support::TestSinkA());
    ASSERT_TRUE(capture.Started()) << capture.Errors();
    testing_support::TempDir dir;
    constexpr double kSeconds = 0.6;
    const std::wstring tone = dir.file(L"tone.wav");
    ASSERT_TRUE(testing_support::WriteFileBytes(tone, Tone(kSeconds)));
    ASSERT_TRUE(BASS_Init(device, kRate, 0, nullptr, nullptr));
    auto idle = [](DWORD ms) {
        for (DWORD t = 0; t < ms && !bass_standin::MixerOutputIdle(); t += 20) Sleep(20);
        return bass_standin::MixerOutputIdle();
    };
    // Wine's driver may let the sink run dry on a busy machine, which makes
    // the tone come out late (longer, never shorter): runs are repeated, a
    // few at most, until one is exact. A lost start would be in every run.
    bool exact = false;
    std::string dropouts;
    for (int attempt = 0; attempt < 4 && !exact; ++attempt) {
        ASSERT_TRUE(idle(4000)) << "the device was kept with nothing playing";
        const size_t mark = Frames(capture.Seconds(), kRate);
        HSTREAM stream = BASS_StreamCreateFile(FALSE, tone.c_str(), 0, 0, BASS_UNICODE);
        ASSERT_NE(stream, 0u);
        ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
        for (int t = 0; t < 5000 && BASS_ChannelIsActive(stream) != BASS_ACTIVE_STOPPED; t += 20) Sleep(20);
        EXPECT_TRUE(idle(4000)) << "the device was kept after the tone";
        BASS_StreamFree(stream);
        ASSERT_TRUE(capture.WaitFor(0.3));
        const std::vector<float> out = capture.Channel(0);
        const Span heard = LoudSamples(out, mark, kQuiet);
        ASSERT_GT(heard.size(), 0u) << "the tone was not heard";
        // The onset and the end are the tone's own (within the sound
        // server's resampling, half a millisecond): a lost start is shorter.
        const long long expected = (long long)Frames(kSeconds, kRate), slack = (long long)Frames(0.0005, kRate);
        EXPECT_GE((long long)heard.size(), expected - slack) << "the start of the tone was lost";
        exact = (long long)heard.size() <= expected + slack;
        if (!exact) {
            char why[96];
            std::snprintf(why, sizeof why, " %.1f ms longer, longest gap %.1f ms;",
                          double((long long)heard.size() - expected) * 1000.0 / kRate,
                          LongestGapSeconds(out, heard, kRate, kQuiet) * 1000.0);
            dropouts += why;
        }
        // No click as the device stops or starts: silence around the tone.
        const Span before = {mark, heard.begin};
        const Span after = {heard.end, out.size()};
        for (const Span& quiet : {before, after})
            for (size_t i = quiet.begin; i < quiet.end; ++i)
                ASSERT_LE(std::fabs(out[i]), kQuiet) << "a click " << (double(i) - double(heard.begin)) / kRate
                                                     << " s from the tone's start";
    }
    EXPECT_TRUE(exact) << "every run had a dropout:" << dropouts;
    BASS_Free();
    capture.Stop();
}

// The source position of the sweep at frame `at`, from a straight line
// through the position of every period in the span (the frequency of each
// period against where it lies in the recording), fitted by the median of
// slopes so that a glitch does not move it. A time scaler that cuts and
// joins pitch periods (Speedy's sonic) bends the pitch of a sweep by a
// percent or two for a few tens of milliseconds, around a join and above all
// at a fresh start: one short window may then read 0.15 s of source off,
// but a line through a fifth of a second is held to where the sound is, and
// its slope is the speed it really played at.
// A dropout of the output (the sound server starved on a busy machine: 40 to
// 90 ms of silence, often just after a resume) delays what follows without
// losing it, so the line runs on the sound's own time: each dropout's
// silence is taken out of the frames after it.
double SweepSecondsAtEdge(const std::vector<float>& out, Span span, size_t at) {
    struct Point {
        double frame, seconds;
    };
    std::vector<Point> points;
    double last = -1.0, period = 0.0, dropped = 0.0;
    for (size_t i = std::max<size_t>(span.begin, 1); i < span.end && i < out.size(); ++i) {
        if (!(out[i - 1] < 0.0f && out[i] >= 0.0f)) continue;
        const double crossing = double(i - 1) + double(-out[i - 1]) / double(out[i] - out[i - 1]);
        // A period of the sweep's 300 .. 3300 Hz; a dropout is none, and
        // all of it but a period is silence.
        if (last >= 0 && crossing - last > kRate / 3400.0 && crossing - last < kRate / 290.0) {
            period = crossing - last;
            points.push_back({(crossing + last) / 2 - dropped, SweepSecondsAt(kRate / period)});
        } else if (last >= 0 && period > 0.0 && crossing - last >= kRate / 290.0) {
            dropped += crossing - last - period;
        }
        last = crossing;
    }
    if (points.size() < 10) return -1.0;
    std::vector<double> slopes;
    const size_t step = std::max<size_t>(1, points.size() / 80);
    for (size_t i = 0; i < points.size(); i += step)
        for (size_t j = i + step; j < points.size(); j += step)
            slopes.push_back((points[j].seconds - points[i].seconds) / (points[j].frame - points[i].frame));
    std::nth_element(slopes.begin(), slopes.begin() + long(slopes.size() / 2), slopes.end());
    const double slope = slopes[slopes.size() / 2];
    std::vector<double> offsets;
    for (const Point& p : points) offsets.push_back(p.seconds - slope * p.frame);
    std::nth_element(offsets.begin(), offsets.begin() + long(offsets.size() / 2), offsets.end());
    // An edge at the span's end comes after its dropouts.
    const double atFrame = at >= span.end ? double(at) - dropped : double(at);
    return offsets[offsets.size() / 2] + slope * atFrame;
}

// The position of the newest bookmark in the player's database; -1 when none.
double NewestBookmarkSeconds(const std::wstring& database) {
    sqlite3* db = nullptr;
    double position = -1.0;
    if (sqlite3_open16(database.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT position FROM bookmarks ORDER BY id DESC LIMIT 1;", -1, &statement,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            position = sqlite3_column_double(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return position;
}

// What the output device (with the sound server behind it) still holds when
// a pause stops the mixing: it is heard after the pause.
constexpr double kDeviceHoldsSeconds = 0.08;

// What the player calls the position is what was heard, whatever the tempo
// stage holds ahead of the ear: at +100 % and +200 % with each algorithm, a
// bookmark made and followed at once by a pause with a 2 s rewind stores the
// last sound heard, and what plays after the pause starts 2 s of the sweep
// (source time) before it, never after.
TEST(OutputEndToEnd, BookmarksAndTheRewindOnPauseTakeThePositionHeardWithEveryTempoStage) {
    for (int algorithm : {0, 1, 2}) {
        for (int tempo : {100, 200}) {
            SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", tempo +" + std::to_string(tempo) + " %");
            const double speed = 1.0 + tempo / 100.0;
            OutputCapture capture(testing_support::TestSinkA());
            ASSERT_TRUE(capture.Started()) << capture.Errors();
            PlayerHarness player;
            ASSERT_TRUE(player.Ready());
            ASSERT_TRUE(player.WriteIni(std::string("[Playback]\r\nCheckForUpdates=0\r\nVolume=100\r\nDeviceName=") +
                                        testing_support::kTestDeviceA + "\r\nTempo=" + std::to_string(tempo) +
                                        "\r\nRewindOnPauseMs=2000\r\n[Advanced]\r\nTempoAlgorithm=" +
                                        std::to_string(algorithm) + "\r\n"));
            ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"sweep.wav"), Sweep(30.0)));
            ASSERT_TRUE(player.Start({player.File(L"sweep.wav")}));
            ASSERT_NE(player.WaitForWindow(), nullptr);
            ASSERT_TRUE(capture.WaitForSound(kHeard, 15000)) << "nothing came out";
            Sleep(2500);
            // Sent, one after the other: the bookmark takes the position as
            // its command starts, and the pause comes once the bookmark is
            // stored (a database write: up to 70 ms on a busy disk, and
            // more), the sweep playing on meanwhile. What was heard at the
            // pause is later than the bookmark by at most the time from the
            // first send to the pause's return.
            LARGE_INTEGER frequency, sent, paused;
            QueryPerformanceFrequency(&frequency);
            QueryPerformanceCounter(&sent);
            ASSERT_TRUE(player.SendCommand(CMD_ADD_BOOKMARK));
            ASSERT_TRUE(player.SendCommand(CMD_PAUSE));
            QueryPerformanceCounter(&paused);
            const double betweenSeconds = double(paused.QuadPart - sent.QuadPart) / double(frequency.QuadPart);
            Sleep(1000);
            ASSERT_TRUE(player.PostCommand(CMD_PLAY));
            Sleep(1500);
            player.Close();
            EXPECT_EQ(player.WaitForExit(), 0);
            capture.Stop();

            const std::vector<float> out = capture.Channel(0);
            const Span sound = SoundSpan(out, kRate, kHeard);
            ASSERT_GT(sound.size(), Frames(3.0, kRate));
            // The pause: the one long quiet stretch inside the sound.
            size_t quietFrom = 0, quietTo = 0;
            for (size_t at = sound.begin; at + Frames(0.01, kRate) < sound.end; at += Frames(0.01, kRate)) {
                const Span block{at, at + Frames(0.01, kRate)};
                if (Rms(out, block) >= kSilence) continue;
                size_t end = at;
                while (end + Frames(0.01, kRate) < sound.end && Rms(out, {end, end + Frames(0.01, kRate)}) < kSilence)
                    end += Frames(0.01, kRate);
                if (end - at > quietTo - quietFrom) {
                    quietFrom = at;
                    quietTo = end;
                }
                at = end;
            }
            ASSERT_GT(quietTo - quietFrom, Frames(0.5, kRate)) << "no pause was heard";
            // The sweep's position at each edge of the pause (its last and
            // its first loud sample), from 0.25 s of sound beside it.
            size_t stopped = quietFrom, started = quietTo;
            while (stopped > sound.begin && std::fabs(out[stopped - 1]) < 0.05f) --stopped;
            while (started < sound.end && std::fabs(out[started]) < 0.05f) ++started;
            const size_t beside = Frames(0.25, kRate);
            const double lastHeard = SweepSecondsAtEdge(out, {stopped - beside, stopped}, stopped);
            const double resumedAt = SweepSecondsAtEdge(out, {started, started + beside}, started);
            EXPECT_GT(lastHeard, 3.0);
            // The bookmark is what had been heard when it was made; the
            // sweep played on until the pause, which still lets out what the
            // device held then.
            const double bookmark = NewestBookmarkSeconds(player.File(L"Quavelle.db"));
            EXPECT_LE(bookmark, lastHeard + 0.1) << "the bookmark is ahead of what the listener heard";
            EXPECT_GE(bookmark, lastHeard - 0.1 - (kDeviceHoldsSeconds + betweenSeconds) * speed)
                << "the bookmark is behind it (" << betweenSeconds << " s from the bookmark to the pause)";
            EXPECT_LE(resumedAt, lastHeard - 2.0 + 0.1) << "the rewind went on past what was heard";
            EXPECT_GE(resumedAt, lastHeard - 2.0 - 0.2) << "the rewind went back too far";
        }
    }
}

// Runs the engine probe (a program of ours that starts the engine on the
// default device); the device it reports, -1 when it did not run.
int ProbeDevice() {
    std::wstring exe = testing_support::TestBinDir() + L"\\endpoint_probe.exe";
    std::wstring line = L"\"" + exe + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!testing_support::StartProgram(exe.c_str(), line.data(), FALSE, 0, nullptr, nullptr, si, pi)) return -1;
    DWORD code = DWORD(-1);
    if (WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return int(code);
}

TEST(OutputEndToEnd, EveryStartGetsTheEndpointAndAPlayerWithoutOneSaysSoOnce) {
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ProbeDevice(), 1) << "start " << i << " played to nowhere";

    // Without a sound server the player starts, plays to nowhere and says so.
    // Wine's audio driver reads the server from the process's Unix
    // environment, which a Windows parent cannot change: the player is
    // started from a shell with a server that does not exist.
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(Ini("")));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"tone.wav"), Tone(1.0)));
    const std::string folder = testing_support::UnixPath(player.ProgramFolder());
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(testing_support::RunUnixShell("cd '" + folder + "' && PULSE_SERVER=unix:/nonexistent/quavelle-test "
                                              "exec /usr/lib/wine/wine64 Quavelle.exe tone.wav > /dev/null 2>&1"));
    HWND window = nullptr;
    for (ULONGLONG until = GetTickCount64() + 20000; !window && GetTickCount64() < until; Sleep(50))
        window = FindWindowW(L"QuavelleWindow", nullptr);
    ASSERT_NE(window, nullptr) << "the player did not start";
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // Closes the player however the test ends, so no later test meets it.
    struct Closer {
        HWND window;
        HANDLE process;
        ~Closer() {
            PostMessageW(window, WM_CLOSE, 0, 0);
            if (!process) return;
            if (WaitForSingleObject(process, 20000) != WAIT_OBJECT_0) {
                ADD_FAILURE() << "the player did not end";
                TerminateProcess(process, 99);
            }
            CloseHandle(process);
        }
    } closer{window, OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid)};
    ASSERT_NE(closer.process, nullptr);
    for (ULONGLONG until = GetTickCount64() + 10000;
         player.SpeechLog().find(kNoDeviceNotice) == std::string::npos && GetTickCount64() < until;)
        Sleep(50);
    Sleep(500);   // a second notice would come within this time
    EXPECT_EQ(Count(player.SpeechLog(), kNoDeviceNotice), 1u) << player.SpeechLog();
}

} // namespace
