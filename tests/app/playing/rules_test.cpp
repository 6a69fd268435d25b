// Rules of the transport and opening code that need no playing stream.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

#include "app/dialogs/jump_to_time_dialog.h"
#include "app/playing/audio_output.h"
#include "app/playing/chapters.h"
#include "app/playing/transport.h"
#include "app/status/track_announcement.h"
#include "audio/tempo_processor.h"
#include "audio/volume_dsp.h"
#include "settings/settings.h"
#include "video/video_engine.h"

namespace {

// Fields carry no upper limit: "0:90" is 90 seconds and "1:75:00" is 3600 + 4500 = 8100. Blanks
// before a number are skipped, but one before a colon ends the reading, so "1 :2" yields 1. Text
// with no leading number gives -1, while a signed number such as "-5" comes back as it is.
TEST(JumpToTime, ParsesTheThreeFormsWithoutLimitsOrOverflow) {
    struct Case {
        const wchar_t* text;
        double seconds;
    } cases[] = {
        {L"2:30", 150},           {L"1:02:03", 3723},       {L"75.5", 75.5},         {L"0:90", 90},
        {L"1:75:00", 8100},       {L" 1: 2", 62},           {L"1:02:03 tail", 3723}, {L"7", 7},
        {L"abc", -1},             {L"", -1},                {L"-5", -5},             {L"1 :2", 1},
        // Large fields are computed in double: no wrap to a negative time.
        {L"2147483647:00:00", 2147483647.0 * 3600}, {L"99999999999:59:59", 99999999999.0 * 3600 + 3599},
        {L"596524:0:0", 596524.0 * 3600},            {L"2147483647:0", 2147483647.0 * 60},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseJumpTime(c.text), c.seconds) << '"' << c.text << '"';
}

// Fractions are cut off, not rounded, so 3599.99 stays "59:59" and does not turn into "1:00:00".
// The hour field appears from 3600 seconds on. Negative and NaN positions both show as "0:00".
TEST(JumpToTime, InitialTextShowsWholeSeconds) {
    struct Case {
        double position;
        const wchar_t* text;
    } cases[] = {{65.9, L"1:05"}, {3600, L"1:00:00"}, {0, L"0:00"}, {-3, L"0:00"}, {3599.99, L"59:59"},
                 {36000 + 61, L"10:01:01"}, {std::numeric_limits<double>::quiet_NaN(), L"0:00"}};
    for (const Case& c : cases) EXPECT_EQ(FormatJumpTime(c.position), c.text) << c.position;
}

// Exactly 3.0 seconds still goes back an entry; only a later position restarts. When restarting is
// not possible the position is ignored, so entry 3 at 10 seconds gives 2. The target never drops
// below 0: both entry 0 near its start and "no current entry" (-1) yield 0, which is distinct from
// the restart value -1.
TEST(PreviousTrack, RestartsAfterThreeSecondsElsePlaysThePreviousEntry) {
    struct Case {
        int current;
        bool canRestart;  // an output exists and the stage is active
        double position;
        int expected;     // -1: restart the current entry
    } cases[] = {
        {2, true, 3.0, 1}, {2, true, 3.1, -1}, {0, true, 10.0, -1}, {0, true, 1.0, 0},
        {3, false, 10.0, 2}, {-1, false, 0.0, 0}, {1, true, 0.0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviousTrackTarget(c.current, c.canRestart, c.position), c.expected)
            << c.current << " " << c.canRestart << " " << c.position;
}

// GainForBlock returns whether the block has to be altered at all. Full volume needs no change,
// and legacy mode leaves the samples alone even when muted. Otherwise the gain is volume squared,
// 0.5 giving 0.25 and 2.0 giving 4.0, or 0 when muted.
TEST(GainStage, GainIsTheSquareOfTheVolumeOrSilence) {
    struct Case {
        float volume;
        bool muted, legacy;
        bool touches;
        float gain;
    } cases[] = {
        {1.0f, false, false, false, 1.0f}, {0.5f, false, false, true, 0.25f}, {2.0f, false, false, true, 4.0f},
        {1.0f, true, false, true, 0.0f},   {0.5f, false, true, false, 1.0f},  {0.5f, true, true, false, 1.0f},
        {0.0f, false, false, true, 0.0f},
    };
    for (const Case& c : cases) {
        float gain = 1.0f;
        EXPECT_EQ(GainForBlock(c.volume, c.muted, c.legacy, gain), c.touches) << c.volume;
        // The gain is compared only when the block is to be touched; the 1.0 in the other rows is
        // never checked.
        if (c.touches) {
            EXPECT_FLOAT_EQ(gain, c.gain);
        }
    }
    std::int16_t pcm[] = {16000, -16000, 100, -32768};
    // The count is in samples. 16000 * 4 = 64000 is beyond the 16-bit range and would wrap to
    // -1536, so it has to stop at 32767.
    ApplyGain16(pcm, 4, 4.0f);  // clipped, not wrapped
    EXPECT_EQ(pcm[0], 32767);
    EXPECT_EQ(pcm[1], -32768);
    EXPECT_EQ(pcm[2], 400);
    EXPECT_EQ(pcm[3], -32768);
    float f[] = {0.5f, -0.25f};
    // The gain is applied as given, without squaring it again: 0.5 * 0.25 = 0.125.
    ApplyGainFloat(f, 2, 0.25f);
    EXPECT_FLOAT_EQ(f[0], 0.125f);
    EXPECT_FLOAT_EQ(f[1], -0.0625f);
    // The legacy attribute follows the same square curve and the same mute rule as the block gain,
    // so 0.5 is equally loud on both paths.
    EXPECT_FLOAT_EQ(LegacyVolumeAttribute(0.5f, false), 0.25f);
    EXPECT_FLOAT_EQ(LegacyVolumeAttribute(0.5f, true), 0.0f);
}

// The callback works from the published values and the format it was given
// alone: with no channel behind it (handle 0) it still scales the block,
// since it never asks the audio library anything on the mixing thread.
TEST(GainStage, TheCallbackNeedsNothingButWhatItWasGiven) {
    // The callback receives one of these through its user pointer to learn the sample type. They
    // must outlive the threads below, which the join guarantees.
    const GainSampleFormat floats{true}, shorts{false};
    struct Case {
        float volume;
        bool muted;
        float expectedFloat;
        std::int16_t expectedShort;
    } cases[] = {{0.5f, false, 0.25f, 250}, {1.0f, true, 0.0f, 0}, {1.0f, false, 1.0f, 1000}};
    for (const Case& c : cases) {
        PublishGainVolume(c.volume, false);
        PublishGainMute(c.muted);
        float f[2] = {1.0f, -1.0f};
        std::int16_t pcm[2] = {1000, -1000};
        // Running on another thread shows that the published values reach it. The join has to come
        // before the buffers are read, or the checks would race with the callback.
        std::thread([&] {
            // Lengths are in bytes here, unlike the sample counts of ApplyGain16 and
            // ApplyGainFloat.
            VolumeDspProc(0, 0, f, sizeof f, const_cast<GainSampleFormat*>(&floats));
            VolumeDspProc(0, 0, pcm, sizeof pcm, const_cast<GainSampleFormat*>(&shorts));
        }).join();
        EXPECT_FLOAT_EQ(f[0], c.expectedFloat) << c.volume << " " << c.muted;
        // In the muted row the expected value is -0.0f, which compares equal to 0.0f.
        EXPECT_FLOAT_EQ(f[1], -c.expectedFloat);
        EXPECT_EQ(pcm[0], c.expectedShort);
        EXPECT_EQ(pcm[1], -c.expectedShort);
    }
    // The published values are shared by the whole process, so full volume without mute is put
    // back for later tests.
    PublishGainVolume(1.0f, false);
    PublishGainMute(false);
}

TEST(Volume, SetVolumeClampsAndPublishesToTheGainStage) {
    struct Case {
        float requested;
        bool amplify;
        float stored;
    } cases[] = {{1.3f, false, 1.0f}, {1.3f, true, 1.3f}, {-0.5f, false, 0.0f}, {5.0f, true, 4.0f},
                 {0.42f, false, 0.42f}, {std::numeric_limits<float>::quiet_NaN(), false, 0.0f}};
    Speech.Volume = false;
    for (const Case& c : cases) {
        // The upper limit depends on this flag, so it is set before the call: 1.3 is stored as 1.0
        // without amplification and as 1.3 with it, where the ceiling is 4.0. NaN ends as 0, not
        // as a value that would spread into the samples.
        Playback.AllowAmplify = c.amplify;
        SetVolume(c.requested);
        EXPECT_FLOAT_EQ(Playback.Volume, c.stored) << c.requested;
        // The published value is the plain clamped volume; squaring is left to the gain
        // computation.
        EXPECT_FLOAT_EQ(GainStageVolume.load(), c.stored);  // what the audio thread reads
    }
    Playback.AllowAmplify = false;
    SetVolume(1.0f);
    // Ending on false leaves the mute off after the test.
    for (bool muted : {true, false}) {
        SetMuted(muted);
        EXPECT_EQ(Muted, muted);
        EXPECT_EQ(GainStageMuted.load(), muted);
    }
}

// Code 2 reads differently for a file and a URL, and unlisted codes such as 999 fall back to a
// general text. A scheme counts only at the very start of the text, in any letter case and with
// its full "://"; a null text is simply not a URL.
TEST(Opening, ErrorTextsAndUrlSchemes) {
    EXPECT_STREQ(BassErrorText(2, false), "Could not open the file.");
    EXPECT_STREQ(BassErrorText(2, true), "Could not connect to URL.");
    EXPECT_STREQ(BassErrorText(41, true), "Unsupported stream format. Check bass_aac.dll is in lib folder.");
    EXPECT_STREQ(BassErrorText(999, false), "Unknown error.");
    EXPECT_STREQ(BassErrorText(-1, true), "Could not open stream.");
    struct Case {
        const wchar_t* text;
        bool url;
    } cases[] = {{L"HTTP://a", true}, {L"https://a", true}, {L"Ftp://a", true}, {L"mms://a", false},
                 {L"C:\\http://", false}, {L"http:/a", false}, {nullptr, false}};
    for (const Case& c : cases) EXPECT_EQ(IsUrl(c.text), c.url);
    // The dot in the folder name must not be taken for the extension, and letter case is ignored.
    EXPECT_TRUE(IsVideoExtension(L"C:\\a.b\\clip.MKV"));
    EXPECT_FALSE(IsVideoExtension(L"C:\\clip.mp4"));
    EXPECT_TRUE(IsMidiExtension(L"song.Kar"));
}

// An artist without a title is not enough and falls through to the file name. That name is
// whatever follows the last slash or backslash, or the whole entry if there is none.
TEST(TrackAnnouncement, StreamTitleThenArtistAndTitleThenFileName) {
    struct Case {
        const char* stream;
        const char* title;
        const char* artist;
        const wchar_t* entry;
        const char* spoken;
    } cases[] = {
        {"Radio Song", "T", "A", L"x.mp3", "Radio Song"},
        {"", "Title", "Artist", L"x.mp3", "Artist - Title"},
        {"", "Title", "", L"x.mp3", "Title"},
        {"", "", "Artist", L"C:\\music\\song.mp3", "song.mp3"},
        {"", "", "", L"http://host/path/live.aac", "live.aac"},
        {"", "", "", L"plain", "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrackAnnouncementText(c.stream, c.title, c.artist, c.entry), c.spoken);

    // An ID3v1 block is 128 bytes: the mark "TAG", then a 30-byte title at offset 3 and a 30-byte
    // artist at offset 33. Padding may be zeros or blanks, and trailing blanks are dropped.
    char block[128] = {};
    std::memcpy(block, "TAG", 3);
    std::memcpy(block + 3, "Song Name   ", 12);
    std::memcpy(block + 33, "Band", 4);
    EXPECT_EQ(Id3v1Title(block), "Song Name");
    EXPECT_EQ(Id3v1Artist(block), "Band");
    // With all 30 bytes used there is no terminator, so reading on to a zero would add "Band" to
    // the title.
    std::memset(block + 3, 'x', 30);  // a full field stops at its width
    EXPECT_EQ(Id3v1Title(block), std::string(30, 'x'));
    EXPECT_EQ(Id3v1Title(nullptr), "");
    // The fields are Latin-1; what comes out is UTF-8 for the speech queue.
    std::memset(block + 3, 0, 60);
    // Each byte from 0x80 up becomes two in UTF-8, for example 0xE9 turns into C3 A9.
    std::memcpy(block + 3, "Caf\xe9 cr\xe8me", 10);
    std::memcpy(block + 33, "Zo\xe9 \xc0 \xff", 7);
    EXPECT_EQ(Id3v1Title(block), "Caf\xc3\xa9 cr\xc3\xa8me");
    EXPECT_EQ(Id3v1Artist(block), "Zo\xc3\xa9 \xc3\x80 \xc3\xbf");
}

// Steps 1 and 12 are the only ones available at first, so going up from 1 gives 12 and stays
// there, and going down gives 1 and stays there.
TEST(SeekStep, CyclesOverAvailableStepsWithoutWrapping) {
    bool saved[kSeekStepCount];
    // Movement is global, so its flags are saved before the test clears them and copied back at
    // the end.
    std::copy(Movement.SeekEnabled, Movement.SeekEnabled + kSeekStepCount, saved);
    std::fill(Movement.SeekEnabled, Movement.SeekEnabled + kSeekStepCount, false);
    Movement.SeekEnabled[1] = true;  // 5 seconds
    Movement.ChapterSeek = true;
    // Step 12 needs chapters as well as the ChapterSeek flag; once the list is cleared below, the
    // flag alone no longer makes it available.
    Chapters = {{0.0, L"One"}, {10.0, L"Two"}};
    CurrentPlaylist = {L"a.mp3"};
    Movement.CurrentSeek = 1;
    struct Step {
        int direction;
        int expected;
    } steps[] = {{+1, 12}, {+1, 12}, {-1, 1}, {-1, 1}};
    for (const Step& s : steps) {
        CycleSeekStep(s.direction);
        EXPECT_EQ(Movement.CurrentSeek, s.expected);
    }
    // A track step with a single entry is not available: the cycle first
    // moves to the first available step.
    Movement.SeekEnabled[9] = true;
    // From the unavailable step 9 the cycle lands on 1, the first available step, and then moves
    // up one to 12.
    Movement.CurrentSeek = 9;
    CycleSeekStep(+1);
    EXPECT_EQ(Movement.CurrentSeek, 12);
    // Nothing available: the 5-second step.
    std::fill(Movement.SeekEnabled, Movement.SeekEnabled + kSeekStepCount, false);
    Chapters.clear();
    Movement.CurrentSeek = 0;
    CycleSeekStep(+1);
    EXPECT_EQ(Movement.CurrentSeek, 1);
    EXPECT_DOUBLE_EQ(GetSeekStepSeconds(), 5.0);
    Movement.CurrentSeek = 12;
    // Step 12 has no fixed length in seconds, so the 5-second value is returned for it.
    EXPECT_DOUBLE_EQ(GetSeekStepSeconds(), 5.0);
    Movement.CurrentSeek = 8;
    EXPECT_DOUBLE_EQ(GetSeekStepSeconds(), 3600.0);
    std::copy(saved, saved + kSeekStepCount, Movement.SeekEnabled);
    CurrentPlaylist.clear();
}

// Requests outside the known range, such as 5 and -1, select algorithm 0. The stage is created on
// the first GetTempoProcessor call and the same one is returned until it is destroyed.
TEST(TempoStage, OneStageCreatedWithTheAlgorithmOfItsCreation) {
    DestroyTempoProcessor();  // nothing to destroy: no effect
    EXPECT_EQ(CurrentTempoProcessor, nullptr);
    struct Case {
        int requested;
        int algorithm;  // what the stage reports (1 and 2 stand in until they exist)
    } cases[] = {{0, 0}, {5, 0}, {-1, 0}, {1, 1}, {2, 2}};
    for (const Case& c : cases) {
        // The choice has to precede GetTempoProcessor, since a stage keeps the algorithm it was
        // created with.
        SetTempoAlgorithm(c.requested);
        EXPECT_EQ(CurrentTempoAlgorithm, c.algorithm);
        TempoProcessor* stage = GetTempoProcessor();
        // A failure here ends the test, because the lines below dereference the pointer.
        ASSERT_NE(stage, nullptr);
        EXPECT_EQ(GetTempoProcessor(), stage);
        EXPECT_EQ(stage->GetAlgorithm(), c.algorithm);
        EXPECT_FALSE(stage->IsActive());
        EXPECT_EQ(stage->GetLength(), 0.0);
        EXPECT_EQ(stage->GetPosition(), 0.0);
        stage->SetPosition(5.0);  // nothing attached: nothing happens
        EXPECT_EQ(stage->GetRate(), 1.0f);
        SetTempoAlgorithm(0);  // changes nothing for the existing stage
        EXPECT_EQ(stage->GetAlgorithm(), c.algorithm);
        // Without this the next row would get the stage of this one, with the old algorithm. The
        // local pointer must not be used afterwards.
        DestroyTempoProcessor();
        EXPECT_EQ(CurrentTempoProcessor, nullptr);
    }
}

}  // namespace
