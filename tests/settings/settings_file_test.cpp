// The settings load and save on a fresh settings file per case: defaults,
// limits, the round trip of every section, the file's encoding, the
// protected API key, the decimal separator and the yt-dlp search rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <string>

#include "audio/effect_chain.h"
#include "audio/effect_parameters.h"
#include "common/text_conversion.h"
#include "settings/ini_file.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/settings_text.h"
#include "settings/ytdlp_search.h"
#include "tests/support/test_paths.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Points IniPath at a new file in a fresh folder, with the given ANSI text
// (an older file) or nothing at all (first start).
class SettingsFile : public ::testing::Test {
protected:
    // IniPath and the settings document are global and outlive a case, so the document is dropped
    // before the path moves to the new file. The file itself is not created here; a case that
    // calls Load first sees a first start.
    void SetUp() override {
        IniForgetDocument();
        IniPath = dir_.file(L"Quavelle.ini");
    }
    // Runs before dir_ is destroyed, so no document of this case is left when its folder object
    // goes away.
    void TearDown() override { IniForgetDocument(); }
    // The bytes go out as given, without a BOM. A failed ASSERT leaves only this helper, not the
    // calling case, which goes on after recording the failure.
    void Write(const std::string& text) { ASSERT_TRUE(WriteFileBytes(IniPath, text)); }
    void Load() { LoadSettingsFromIniPath(); }
    // What another program reading the saved file sees.
    std::wstring Read(const wchar_t* section, const wchar_t* key) {
        // The Windows reader is used instead of the program's own, so a mistake shared by its load
        // and save cannot hide. "<missing>" tells an absent key from an empty value. IniPath has
        // to be a full path, since the function looks up bare names in the Windows folder.
        std::vector<wchar_t> value(4096);
        GetPrivateProfileStringW(section, key, L"<missing>", value.data(), 4096, IniPath.c_str());
        return value.data();
    }
    // gtest builds a new fixture object for each case, so each one gets its own folder.
    TempDir dir_{L"qv-settings"};
};

// One row of the table: load this text, then compare one setting. Integers fit a double exactly,
// and booleans are turned into 1 or 0 by the lambda.
struct LimitCase {
    const char* file;             // contents of the settings file
    std::function<double()> read; // the value the load leaves
    double expected;
};

// The settings are globals that keep their values from row to row, so the rows also show that a
// load resets what the file does not name. Volume=-20 leaves 0.0, and the empty file right after
// it has to bring back 1.0.
TEST_F(SettingsFile, LoadAppliesDefaultsAndLimits) {
    // Volumes are percentages in the file and factors in memory. 150 becomes 1.5 and is cut to
    // 1.0, unless AllowAmplify raises the ceiling to 4.0; 900 then becomes 4.0. CurrentSeek and
    // CurrentEffect are indexes that must name an enabled entry: with Seek1s on and Seek30s off,
    // index 3 falls back to 0. With Volume off and Rate on, effect 2 moves to 3.
    const LimitCase cases[] = {
        // Percentages, with the ceiling of AllowAmplify read before Volume.
        {"[Playback]\nVolume=150\n", [] { return Playback.Volume; }, 1.0},
        {"[Playback]\nAllowAmplify=1\nVolume=150\n", [] { return Playback.Volume; }, 1.5},
        {"[Playback]\nAllowAmplify=1\nVolume=900\n", [] { return Playback.Volume; }, 4.0},
        {"[Playback]\nVolume=-20\n", [] { return Playback.Volume; }, 0.0},
        {"", [] { return Playback.Volume; }, 1.0},
        {"[Playback]\nVolumeStep=0\n", [] { return Playback.VolumeStep; }, 0.01},
        {"[Playback]\nVolumeStep=30\n", [] { return Playback.VolumeStep; }, 0.25},
        {"[Playback]\nVolumeStep=-3\n", [] { return Playback.VolumeStep; }, 0.01},
        {"", [] { return Playback.VolumeStep; }, 0.02},
        // Decimals.
        {"[Playback]\nPitch=20\n", [] { return Playback.Pitch; }, 12.0},
        {"[Playback]\nPitch=-20.5\n", [] { return Playback.Pitch; }, -12.0},
        {"[Playback]\nRate=0.1\n", [] { return Playback.Rate; }, 0.25},
        {"", [] { return Playback.Rate; }, 1.0},
        {"[Playback]\nTempo=fast\n", [] { return Playback.Tempo; }, 0.0},
        {"[Playback]\nTempo=250\n", [] { return Playback.Tempo; }, 200.0},
        {"[Playback]\nTempo=  -12.5xyz\n", [] { return Playback.Tempo; }, -12.5},
        {"[Playback]\nTempo=nan\n", [] { return Playback.Tempo; }, 0.0},
        {"[Advanced]\nEQBassFreq=5\n", [] { return Advanced.EQBassFreq; }, 5.0},
        {"", [] { return Advanced.EQTrebleFreq; }, 12000.0},
        // Integers: nearest bound, or 0 outside the accepted set.
        {"[Playback]\nRewindOnPauseMs=-5\n", [] { return Playback.RewindOnPauseMs; }, 0},
        {"[Playback]\nRepeatMode=-1\n", [] { return Playback.RepeatMode; }, 0},
        {"[Playback]\nRepeatMode=2\n", [] { return Playback.RepeatMode; }, 2},
        {"[Playback]\nRememberPosMinutes=-5\n", [] { return Playback.RememberPosMinutes; }, -5},
        {"[Advanced]\nBufferSize=50\n", [] { return Advanced.BufferSize; }, 100},
        {"[Advanced]\nBufferSize=9000\n", [] { return Advanced.BufferSize; }, 5000},
        {"[Advanced]\nUpdatePeriod=1\n", [] { return Advanced.UpdatePeriod; }, 5},
        {"[Advanced]\nTempoAlgorithm=3\n", [] { return Advanced.TempoAlgorithm; }, 0},
        {"[SoundTouch]\nAlgorithm=3\n", [] { return SoundTouch.Algorithm; }, 2},
        {"[SoundTouch]\nAAFilterLength=4\n", [] { return SoundTouch.AAFilterLength; }, 8},
        {"[SoundTouch]\nSequenceMs=999\n", [] { return SoundTouch.SequenceMs; }, 200},
        {"[SoundTouch]\nSeekWindowMs=-1\n", [] { return SoundTouch.SeekWindowMs; }, 0},
        {"[SoundTouch]\nOverlapMs=51\n", [] { return SoundTouch.OverlapMs; }, 50},
        {"[Signalsmith]\nPreset=7\n", [] { return Signalsmith.Preset; }, 1},
        {"[Signalsmith]\nTonalityLimit=30000\n", [] { return Signalsmith.TonalityLimit; }, 20000},
        {"[Effects]\nReverbAlgorithm=9\n", [] { return CurrentReverbAlgorithm; }, 3},
        {"[Effects]\nRateStepMode=2\n", [] { return Effects.RateStepMode; }, 0},
        {"[MIDI]\nMaxVoices=0\n", [] { return MIDI.MaxVoices; }, 1},
        {"[MIDI]\nMaxVoices=5000\n", [] { return MIDI.MaxVoices; }, 1000},
        {"[Recording]\nFormat=4\n", [] { return Recording.Format; }, 3},
        {"", [] { return Recording.Bitrate; }, 192},
        // CurrentSeek fix-up.
        {"[Movement]\nCurrentSeek=12\n", [] { return Movement.CurrentSeek; }, 1},
        {"[Movement]\nSeek1s=1\nSeek30s=0\nCurrentSeek=3\n", [] { return Movement.CurrentSeek; }, 0},
        {"[Movement]\nSeek5s=0\nCurrentSeek=1\n", [] { return Movement.CurrentSeek; }, 1},
        {"[Movement]\nSeek1h=1\nCurrentSeek=8\n", [] { return Movement.CurrentSeek; }, 8},
        // CurrentEffect fix-up.
        {"[Effects]\nTempo=0\nCurrentEffect=2\n", [] { return Effects.CurrentEffect; }, 0},
        {"[Effects]\nVolume=0\nRate=1\nCurrentEffect=2\n", [] { return Effects.CurrentEffect; }, 3},
        {"[Effects]\nVolume=0\nCurrentEffect=2\n", [] { return Effects.CurrentEffect; }, 0},
        {"[Effects]\nPitch=1\nCurrentEffect=1\n", [] { return Effects.CurrentEffect; }, 1},
        // Booleans: any non-zero value is true.
        {"[Playback]\nShuffle=7\n", [] { return Playback.Shuffle ? 1 : 0; }, 1},
        {"", [] { return Playback.AutoAdvance ? 1 : 0; }, 1},
        {"", [] { return StreamParameterEnabled[0] ? 1 : 0; }, 1},
        {"[YouTube]\nVideoMode=1\n", [] { return YouTube.VideoMode ? 1 : 0; }, 1},
        // A value that is not a number keeps the default (volume 0 would
        // silence the player), for every kind of number.
        {"[Playback]\nVolume=abc\n", [] { return Playback.Volume; }, 1.0},
        {"[Playback]\nAllowAmplify=1\nVolume=loud\n", [] { return Playback.Volume; }, 1.0},
        {"[Playback]\nVolume=\n", [] { return Playback.Volume; }, 1.0},
        {"[Playback]\nVolume=\"\"\n", [] { return Playback.Volume; }, 1.0},
        {"[Playback]\nVolume=-\n", [] { return Playback.Volume; }, 1.0},
        {"[Playback]\nVolume=40%\n", [] { return Playback.Volume; }, 0.4},
        {"[Playback]\nVolumeStep=big\n", [] { return Playback.VolumeStep; }, 0.02},
        {"[Playback]\nRate=fast\n", [] { return Playback.Rate; }, 1.0},
        {"[Playback]\nRate=inf\n", [] { return Playback.Rate; }, 1.0},
        {"[Playback]\nPitch=high\n", [] { return Playback.Pitch; }, 0.0},
        {"[Advanced]\nEQBassFreq=abc\n", [] { return Advanced.EQBassFreq; }, 50.0},
        {"[Advanced]\nEQMidFreq=x1\n", [] { return Advanced.EQMidFreq; }, 1000.0},
        {"[Advanced]\nBufferSize=abc\n", [] { return Advanced.BufferSize; }, 500},
        {"[Advanced]\nUpdatePeriod=fast\n", [] { return Advanced.UpdatePeriod; }, 100},
        {"[SoundTouch]\nAAFilterLength=long\n", [] { return SoundTouch.AAFilterLength; }, 32},
        {"[SoundTouch]\nAlgorithm=x\n", [] { return SoundTouch.Algorithm; }, 1},
        {"[MIDI]\nMaxVoices=many\n", [] { return MIDI.MaxVoices; }, 128},
        {"[Recording]\nBitrate=high\n", [] { return Recording.Bitrate; }, 192},
        {"[Playback]\nAutoAdvance=yes\n", [] { return Playback.AutoAdvance ? 1 : 0; }, 1},
        {"[Speech]\nVolume=on\n", [] { return Speech.Volume ? 1 : 0; }, 1},
        {"[Movement]\nSeek5s=on\n", [] { return Movement.SeekEnabled[1] ? 1 : 0; }, 1},
        {"[Movement]\nChapterSeek=yes\n", [] { return Movement.ChapterSeek ? 1 : 0; }, 1},
        {"[Movement]\nSeek10s=1\nCurrentSeek=next\n", [] { return Movement.CurrentSeek; }, 1},
        {"[Effects]\nVolume=on\n", [] { return StreamParameterEnabled[0] ? 1 : 0; }, 1},
        {"[Video]\nHardwareDecoding=yes\n", [] { return Video.HardwareDecoding ? 1 : 0; }, 1},
    };
    for (const LimitCase& c : cases) {
        // Rows have no names, so the file text is what identifies a failing one.
        SCOPED_TRACE(c.file);
        // Each row starts without the previous file, so nothing but its own text can reach the
        // load.
        DeleteFileW(IniPath.c_str());
        Write(c.file);
        Load();
        // The margin absorbs float rounding: 0.4 held as a float is off by about 6e-9, which an
        // exact comparison with the double would reject.
        EXPECT_NEAR(c.read(), c.expected, 1e-6);
    }
}

// No file exists when Load runs, so the values saved here are the defaults, and the checks fix
// both their numbers and their text format.
TEST_F(SettingsFile, FirstStartWritesEveryKeyInUtf16) {
    Load();
    // The DSPParams values checked at the end come from the effect parameters, which are set to
    // their defaults here so that the expected 300.00 and 0.500 do not depend on earlier cases.
    ResetEffectParameters();
    SaveSettings();
    std::string bytes = ReadFileBytes(IniPath);
    ASSERT_GE(bytes.size(), 2u);
    // The two bytes are the little-endian BOM. Windows' profile functions need it to read the file
    // as Unicode instead of ANSI.
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2)) << "the file must be UTF-16 with a BOM";
    // Volume and its step are written as whole percentages: 1.0 gives 100 and 0.02 gives 2.
    EXPECT_EQ(Read(L"Playback", L"Volume"), L"100");
    EXPECT_EQ(Read(L"Playback", L"VolumeStep"), L"2");
    // Each decimal key has a fixed number of places: two for Rate, one for Pitch and the equalizer
    // frequencies, and two or three for the effect parameters below.
    EXPECT_EQ(Read(L"Playback", L"Rate"), L"1.00");
    EXPECT_EQ(Read(L"Playback", L"Pitch"), L"0.0");
    EXPECT_EQ(Read(L"Advanced", L"EQTrebleFreq"), L"12000.0");
    EXPECT_EQ(Read(L"Recording", L"Template"), L"%Y-%m-%d_%H-%M-%S");
    EXPECT_EQ(Read(L"Movement", L"Seek5s"), L"1");
    EXPECT_EQ(Read(L"Movement", L"CurrentSeek"), L"1");
    EXPECT_EQ(Read(L"Video", L"VideoOutput"), L"gpu");
    // The path depends on the machine, so it is compared with what the program finds now and not
    // with a fixed text. The language below is handled the same way.
    EXPECT_EQ(Read(L"YouTube", L"YtdlpPath"), GetYtdlpPath());
    EXPECT_EQ(Read(L"YouTube", L"VideoMode"), L"0");
    EXPECT_EQ(Read(L"General", L"Language"), Utf8ToWide(GetSystemLanguage()));
    EXPECT_EQ(Read(L"DSPParams", L"EchoDelay"), L"300.00");
    EXPECT_EQ(Read(L"DSPParams", L"DX8ReverbHFRatio"), L"0.500");
}

// The save writes the corrected value, not the text it was loaded from. VolumeStep=0 is raised to
// 0.01 and comes back as 1, and Rate=0.1 comes back as 0.25, so the next load finds values within
// the limits.
TEST_F(SettingsFile, SavedLimitsComeBackAsWritten) {
    Write("[Playback]\nVolumeStep=0\nPitch=20\nRate=0.1\n[Movement]\nCurrentSeek=12\n");
    Load();
    SaveSettings();
    EXPECT_EQ(Read(L"Playback", L"VolumeStep"), L"1");
    EXPECT_EQ(Read(L"Playback", L"Pitch"), L"12.0");
    EXPECT_EQ(Read(L"Playback", L"Rate"), L"0.25");
    EXPECT_EQ(Read(L"Movement", L"CurrentSeek"), L"1");
}

// Every section of the settings, set away from its default, saved and loaded
// again. The texts hold characters outside the ANSI code page.
TEST_F(SettingsFile, RoundTripOfEverySection) {
    // Starts from the defaults of an absent file, so settings left by earlier cases play no part.
    Load();
    // Accented Greek followed by two CJK characters: a legacy code page made for either script
    // alone would lose part of the text.
    const std::wstring greek = L"\x039A\x03B1\x03BB\x03B7\x03BC\x03AD\x03C1\x03B1 \x65E5\x672C";
    Playback.DeviceName = L"Speakers " + greek;
    Playback.RewindOnPauseMs = 1500;
    Playback.AllowAmplify = true;
    Playback.RememberState = true;
    Playback.RememberPosMinutes = 10;
    Playback.BringToFront = false;
    Playback.MinimizeToTray = false;
    Playback.LoadFolder = true;
    Playback.RegisterFileTypes = true;
    Playback.VolumeStep = 0.05f;
    Playback.ShowTitleInWindow = false;
    // 2.5 survives the load only because AllowAmplify is set as well; without it the ceiling of
    // 1.0 would apply.
    Playback.Volume = 2.5f;
    // The fractions here fit the places the file keeps, one for Pitch and two for Rate, so writing
    // them as text loses nothing. A pitch of -3.55 could not come back exactly.
    Playback.Pitch = -3.5f;
    Playback.Tempo = 25.5f;
    Playback.Rate = 1.25f;
    Playback.Shuffle = true;
    Playback.AutoAdvance = false;
    Playback.RepeatMode = 2;
    Playback.PlaylistFollow = false;
    Playback.CheckForUpdates = false;
    Playback.AllowMultipleInstances = true;
    Advanced.BufferSize = 1200;
    Advanced.UpdatePeriod = 20;
    Advanced.TempoAlgorithm = 2;
    Advanced.LegacyVolume = true;
    Advanced.DisableBatchDelay = true;
    Advanced.EQBassFreq = 80.5f;
    Advanced.EQMidFreq = 1500.0f;
    Advanced.EQTrebleFreq = 9000.0f;
    SoundTouch.AntiAliasFilter = false;
    SoundTouch.AAFilterLength = 64;
    SoundTouch.QuickAlgorithm = true;
    SoundTouch.SequenceMs = 40;
    SoundTouch.SeekWindowMs = 15;
    SoundTouch.OverlapMs = 12;
    SoundTouch.PreventClick = true;
    SoundTouch.Algorithm = 0;
    Speedy.NonlinearSpeedup = false;
    Signalsmith.Preset = 1;
    Signalsmith.TonalityLimit = 8000;
    CurrentReverbAlgorithm = 2;
    MIDI.SoundFont = L"C:\\Fonts\\" + greek + L".sf2";
    MIDI.MaxVoices = 256;
    MIDI.SincInterp = true;
    Downloads.Path = L"D:\\Podcasts\\" + greek;
    Downloads.OrganizeByFeed = true;
    Recording.Path = L"E:\\Rec\\" + greek;
    Recording.Template = L"rec_%H%M";
    Recording.Format = 3;
    Recording.Bitrate = 320;
    Speech.TrackChange = true;
    Speech.Volume = false;
    Speech.Effect = false;
    Speech.YTHybrid = false;
    for (int i = 0; i < kSeekStepCount; ++i) Movement.SeekEnabled[i] = (i % 3 == 0);
    Movement.ChapterSeek = false;
    // The current step has to be an enabled one or the load replaces it. The loop above turns on
    // every third index, and 9 is one of them.
    Movement.CurrentSeek = 9;
    StreamParameterEnabled[0] = false;
    StreamParameterEnabled[1] = true;
    StreamParameterEnabled[2] = true;
    StreamParameterEnabled[3] = false;
    // Index 2 is Tempo, which is why StreamParameterEnabled[2] is set above. With it off, the load
    // would move the current effect elsewhere.
    Effects.CurrentEffect = 2;
    Effects.RateStepMode = 1;
    Video.HardwareDecoding = false;
    Video.VideoOutput = L"direct3d";
    YouTube.VideoMode = true;
    // There is no German translation to switch to, so this also checks that the stored choice and
    // the language in use are kept apart.
    General.Language = "de";
    YouTubeApiKey = L"AIzaSyTestKey-0123456789";
    SaveSettings();

    // Everything back to the defaults, then load what was saved.
    YouTube.VideoMode = false;
    // Loading from a path without a file puts the globals back to defaults. Otherwise the values
    // assigned above would still be in memory, and the checks below would pass without the file
    // being read.
    std::wstring saved = IniPath;
    IniPath = dir_.file(L"empty.ini");
    Load();
    // Stops the case if the reset did not happen, since the remaining checks would then prove
    // nothing.
    ASSERT_EQ(Playback.DeviceName, L"");
    // IniForgetDocument is not called on the way back, so the load itself has to follow the
    // changed IniPath.
    IniPath = saved;
    Load();

    EXPECT_EQ(Playback.DeviceName, L"Speakers " + greek);
    EXPECT_EQ(Playback.RewindOnPauseMs, 1500);
    EXPECT_TRUE(Playback.AllowAmplify);
    EXPECT_TRUE(Playback.RememberState);
    EXPECT_EQ(Playback.RememberPosMinutes, 10);
    EXPECT_FALSE(Playback.BringToFront);
    EXPECT_FALSE(Playback.MinimizeToTray);
    EXPECT_TRUE(Playback.LoadFolder);
    EXPECT_TRUE(Playback.RegisterFileTypes);
    // The step travels as the percentage 5 and is divided again on load. EXPECT_FLOAT_EQ allows
    // for a difference in the last bits.
    EXPECT_FLOAT_EQ(Playback.VolumeStep, 0.05f);
    EXPECT_FALSE(Playback.ShowTitleInWindow);
    EXPECT_FLOAT_EQ(Playback.Volume, 2.5f);
    EXPECT_FLOAT_EQ(Playback.Pitch, -3.5f);
    EXPECT_FLOAT_EQ(Playback.Tempo, 25.5f);
    EXPECT_FLOAT_EQ(Playback.Rate, 1.25f);
    EXPECT_TRUE(Playback.Shuffle);
    EXPECT_FALSE(Playback.AutoAdvance);
    EXPECT_EQ(Playback.RepeatMode, 2);
    EXPECT_FALSE(Playback.PlaylistFollow);
    EXPECT_FALSE(Playback.CheckForUpdates);
    EXPECT_TRUE(Playback.AllowMultipleInstances);
    EXPECT_EQ(Advanced.BufferSize, 1200);
    EXPECT_EQ(Advanced.UpdatePeriod, 20);
    EXPECT_EQ(Advanced.TempoAlgorithm, 2);
    EXPECT_TRUE(Advanced.LegacyVolume);
    EXPECT_TRUE(Advanced.DisableBatchDelay);
    EXPECT_FLOAT_EQ(Advanced.EQBassFreq, 80.5f);
    EXPECT_FLOAT_EQ(Advanced.EQMidFreq, 1500.0f);
    EXPECT_FLOAT_EQ(Advanced.EQTrebleFreq, 9000.0f);
    EXPECT_FALSE(SoundTouch.AntiAliasFilter);
    EXPECT_EQ(SoundTouch.AAFilterLength, 64);
    EXPECT_TRUE(SoundTouch.QuickAlgorithm);
    EXPECT_EQ(SoundTouch.SequenceMs, 40);
    EXPECT_EQ(SoundTouch.SeekWindowMs, 15);
    EXPECT_EQ(SoundTouch.OverlapMs, 12);
    EXPECT_TRUE(SoundTouch.PreventClick);
    EXPECT_EQ(SoundTouch.Algorithm, 0);
    EXPECT_FALSE(Speedy.NonlinearSpeedup);
    EXPECT_EQ(Signalsmith.Preset, 1);
    EXPECT_EQ(Signalsmith.TonalityLimit, 8000);
    EXPECT_EQ(CurrentReverbAlgorithm, 2);
    EXPECT_EQ(MIDI.SoundFont, L"C:\\Fonts\\" + greek + L".sf2");
    EXPECT_EQ(MIDI.MaxVoices, 256);
    EXPECT_TRUE(MIDI.SincInterp);
    EXPECT_EQ(Downloads.Path, L"D:\\Podcasts\\" + greek);
    EXPECT_TRUE(Downloads.OrganizeByFeed);
    EXPECT_EQ(Recording.Path, L"E:\\Rec\\" + greek);
    EXPECT_EQ(Recording.Template, L"rec_%H%M");
    EXPECT_EQ(Recording.Format, 3);
    EXPECT_EQ(Recording.Bitrate, 320);
    EXPECT_TRUE(Speech.TrackChange);
    EXPECT_FALSE(Speech.Volume);
    EXPECT_FALSE(Speech.Effect);
    EXPECT_FALSE(Speech.YTHybrid);
    // The index is added to the message because the condition alone would not say which step was
    // lost.
    for (int i = 0; i < kSeekStepCount; ++i) EXPECT_EQ(Movement.SeekEnabled[i], i % 3 == 0) << i;
    EXPECT_FALSE(Movement.ChapterSeek);
    EXPECT_EQ(Movement.CurrentSeek, 9);
    EXPECT_FALSE(StreamParameterEnabled[0]);
    EXPECT_TRUE(StreamParameterEnabled[1]);
    EXPECT_TRUE(StreamParameterEnabled[2]);
    EXPECT_FALSE(StreamParameterEnabled[3]);
    EXPECT_EQ(Effects.CurrentEffect, 2);
    EXPECT_EQ(Effects.RateStepMode, 1);
    EXPECT_FALSE(Video.HardwareDecoding);
    EXPECT_EQ(Video.VideoOutput, L"direct3d");
    EXPECT_TRUE(YouTube.VideoMode);
    // The choice "de" is kept as saved, while the language in use falls back to English.
    EXPECT_EQ(General.Language, "de");
    EXPECT_EQ(GetCurrentLanguage(), "en");
    EXPECT_EQ(YouTubeApiKey, L"AIzaSyTestKey-0123456789");
}

// A new settings file must hold every character of a device name, which the
// audio start-up matches exactly.
TEST_F(SettingsFile, NewFileKeepsCharactersOutsideTheAnsiCodePage) {
    Load();
    // Cyrillic letters and a Greek omega. Even a Cyrillic ANSI code page, which could hold the
    // word, has no place for the omega.
    Playback.DeviceName = L"\x0421\x043B\x0443\x0448\x0430\x0442\x044C \x03A9";
    SaveSettings();
    EXPECT_EQ(Read(L"Playback", L"DeviceName"), Playback.DeviceName);
}

// Keys that other parts of the player write through the settings document
// (presets, hotkeys, the yt-dlp version) are kept by every settings save,
// also after a restart.
TEST_F(SettingsFile, KeysOfOtherWritersSurviveEverySave) {
    // The document must exist before the other writers add to it. The save that follows has to
    // merge the settings into it and not build a file from its own keys alone.
    Load();
    IniSetString(L"YouTube", L"YtdlpVersion", L"2025.06.30");
    IniWriteSection(L"Preset Hall", {{L"ReverbMix", L"40.00"}, {L"EchoDelay", L"250.00"}});
    IniSetInt(L"Hotkeys", L"Count", 1);
    SaveSettings();
    EXPECT_EQ(Read(L"YouTube", L"YtdlpVersion"), L"2025.06.30");
    EXPECT_EQ(Read(L"Preset Hall", L"EchoDelay"), L"250.00");
    EXPECT_EQ(Read(L"Hotkeys", L"Count"), L"1");
    // The settings' own keys must be there too, next to the foreign ones.
    EXPECT_EQ(Read(L"Playback", L"Volume"), L"100");

    // Stands for the restart: with the document dropped, the foreign keys can only come from the
    // file, and the second save must carry them over again.
    IniForgetDocument();
    Load();
    Playback.Volume = 0.5f;
    SaveSettings();
    EXPECT_EQ(Read(L"Playback", L"Volume"), L"50");
    EXPECT_EQ(Read(L"YouTube", L"YtdlpVersion"), L"2025.06.30");
    EXPECT_EQ(Read(L"Preset Hall", L"ReverbMix"), L"40.00");
}

// A language with a translation is stored and used; one without is stored only.
TEST_F(SettingsFile, LanguagePick) {
    Write("[General]\nLanguage=fr\n");
    Load();
    EXPECT_EQ(General.Language, "fr");
    EXPECT_EQ(GetCurrentLanguage(), "fr");
    DeleteFileW(IniPath.c_str());
    Write("[General]\nLanguage=de\n");
    Load();
    // French was in use before this load, so "en" here is a real fallback and not a language left
    // unchanged.
    EXPECT_EQ(GetCurrentLanguage(), "en");
    SaveSettings();
    // The save writes the user's choice and not the fallback, so the choice is not lost by running
    // without that translation.
    EXPECT_EQ(Read(L"General", L"Language"), L"de");
    // The language in use is shared by the whole process, so it is set back for later cases even
    // if a check above failed.
    SetCurrentLanguage("en");
}

TEST_F(SettingsFile, ApiKeyIsNeverStoredInTheClear) {
    const std::wstring key = L"AIzaSyPlainOldKey_9876543210";
    Load();
    YouTubeApiKey = key;
    SaveSettings();
    std::wstring stored = Read(L"YouTube", L"ApiKey");
    EXPECT_EQ(stored.find(key), std::wstring::npos);
    // rfind with position 0 can match only at the very start, which makes this a test for the
    // prefix.
    EXPECT_EQ(stored.rfind(kProtectedPrefix, 0), 0u);
    std::string bytes = ReadFileBytes(IniPath);
    // The saved file is UTF-16 and wchar_t has two bytes on Windows, so the bytes can be searched
    // as wide text. This covers the whole file, where the check above sees one key.
    std::wstring whole(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    EXPECT_EQ(whole.find(L"PlainOldKey"), std::wstring::npos);

    // With the key gone from memory, the load has to recover it from the protected text.
    YouTubeApiKey.clear();
    Load();
    EXPECT_EQ(YouTubeApiKey, key);

    // A clear key of an older file is taken once and rewritten protected at
    // once, before any save.
    DeleteFileW(IniPath.c_str());
    Write("[YouTube]\nApiKey=AIzaSyPlainOldKey_9876543210\n");
    Load();
    EXPECT_EQ(YouTubeApiKey, key);
    std::string after = ReadFileBytes(IniPath);
    EXPECT_EQ(after.find("PlainOldKey"), std::string::npos);
    EXPECT_EQ(Read(L"YouTube", L"ApiKey").rfind(kProtectedPrefix, 0), 0u);

    // A protected key that cannot be read here is kept, not thrown away.
    IniSetString(L"YouTube", L"ApiKey", L"DPAPI:AAAAgarbage");
    Load();
    EXPECT_EQ(YouTubeApiKey, L"");
    // The key in memory is empty now. The save must not take that for a deleted key and overwrite
    // the stored text.
    SaveSettings();
    EXPECT_EQ(Read(L"YouTube", L"ApiKey"), L"DPAPI:AAAAgarbage");
}

// A locale with a decimal comma must change nothing in the file.
TEST_F(SettingsFile, NumbersUseADotWhateverTheLocale) {
    // setlocale changes the C runtime for the whole process, so the case has to set it back. It
    // returns null where the locale is not installed.
    const char* french = setlocale(LC_ALL, "French_France.1252");
    if (!french) GTEST_SKIP() << "no French C locale here";
    wchar_t probe[16];
    swprintf(probe, 16, L"%.1f", 1.5);
    // Proves that the comma is really in effect; with a dot, the checks below would pass without
    // testing anything.
    ASSERT_STREQ(probe, L"1,5") << "the locale should use a decimal comma";

    Write("[Playback]\nPitch=2.5\nRate=1.75\n[DSPParams]\nDX8ReverbHFRatio=0.25\n");
    Load();
    // A parser that follows the locale would stop at the dot and give 2 for 2.5 and 1 for 1.75.
    EXPECT_FLOAT_EQ(Playback.Pitch, 2.5f);
    EXPECT_FLOAT_EQ(Playback.Rate, 1.75f);
    SaveSettings();
    // Set back only after the save, so the numbers are written while the decimal comma is in
    // force.
    setlocale(LC_ALL, "C");
    EXPECT_EQ(Read(L"Playback", L"Pitch"), L"2.5");
    EXPECT_EQ(Read(L"Playback", L"Rate"), L"1.75");
    EXPECT_EQ(Read(L"Advanced", L"EQMidFreq"), L"1000.0");
}

// Leading blanks and a sign are accepted, and parsing stops at the first character that does not
// fit: "  -2.25dB" gives -2.25 and "1,5" gives 1. Infinity and overflow, as in 1e999, give 0. Text
// without a number gives 0 too, so the result alone cannot tell "abc" from a real zero.
TEST(DecimalText, ParsesTheLeadingNumberLikeTheCLocale) {
    const struct {
        const wchar_t* text;
        double expected;
    } cases[] = {
        {L"1.5", 1.5},  {L"  -2.25dB", -2.25}, {L"+3", 3},  {L"1e3", 1000}, {L"abc", 0},
        {L"", 0},       {L".5", 0.5},          {L"1,5", 1}, {L"inf", 0},    {L"1e999", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseLeadingDouble(c.text), c.expected) << c.text;
    EXPECT_EQ(FormatDecimal(95.5, 2), L"95.50");
    // The value rounds to zero at three places but keeps its minus sign.
    EXPECT_EQ(FormatDecimal(-0.0004, 3), L"-0.000");
    EXPECT_EQ(FormatDecimal(0.5, 3), L"0.500");
}

// The order of the list is the order of preference. The first folder comes without a trailing
// backslash and the second with one, so the names are joined differently.
TEST(YtdlpSearch, CandidatesSkipFoldersThatCouldNotBeFound) {
    using List = std::vector<std::wstring>;
    EXPECT_EQ(YtdlpCandidates(L"C:\\Local", L"C:\\Prog\\"),
              (List{L"C:\\Local\\Quavelle\\yt-dlp.exe", L"C:\\Prog\\lib\\yt-dlp.exe", L"C:\\Prog\\yt-dlp.exe"}));
    // An empty folder must drop its entries: joined anyway, it would give \Quavelle\yt-dlp.exe on
    // the current drive, or the relative lib\yt-dlp.exe, which depends on the current folder.
    EXPECT_EQ(YtdlpCandidates(L"", L"C:\\Prog\\"),
              (List{L"C:\\Prog\\lib\\yt-dlp.exe", L"C:\\Prog\\yt-dlp.exe"}));
    EXPECT_EQ(YtdlpCandidates(L"C:\\Local", L""), (List{L"C:\\Local\\Quavelle\\yt-dlp.exe"}));
    EXPECT_TRUE(YtdlpCandidates(L"", L"").empty());
}

TEST(YtdlpSearch, PathSearchNeverLooksInTheCurrentFolder) {
    TempDir downloads(L"qv-cwd");
    TempDir tools(L"qv-tools");
    // Two bytes are enough, because the searches here only have to find a file of that name.
    ASSERT_TRUE(WriteFileBytes(downloads.file(L"yt-dlp.exe"), "MZ"));
    ASSERT_TRUE(WriteFileBytes(tools.file(L"yt-dlp.exe"), "MZ"));
    // The current folder belongs to the whole process. It is restored at the end for later cases,
    // and because Windows does not remove a folder that is still current.
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(downloads.path().c_str()));

    // None of these entries is an absolute path: a dot, empty entries, a dot with a backslash and
    // a bare name. Each would lead to the current folder or below it.
    EXPECT_EQ(SearchPathListForYtdlp(L".;;.\\;sub"), L"");
    // A folder that does not exist is passed over, and the search goes on with the next entry.
    EXPECT_EQ(SearchPathListForYtdlp(L"C:\\nowhere;" + tools.path()), tools.file(L"yt-dlp.exe"));
    // PATH entries may be quoted; the quotes are not part of the folder name.
    EXPECT_EQ(SearchPathListForYtdlp(L"\"" + tools.path() + L"\""), tools.file(L"yt-dlp.exe"));

    // The whole search with the current folder holding a copy and PATH not.
    wchar_t path[32768];
    DWORD n = GetEnvironmentVariableW(L"PATH", path, 32768);
    std::wstring savedPath(path, n);
    // The added dot would make an ordinary PATH search find the copy in the current folder.
    SetEnvironmentVariableW(L"PATH", (savedPath + L";.").c_str());
    std::wstring found = FindYtdlp();
    // The machine may have its own yt-dlp or none, so the only thing checked is that the result is
    // not the planted copy. An empty result passes as well.
    EXPECT_EQ(found.find(downloads.path()), std::wstring::npos) << "found " << WideToUtf8(found);
    SetEnvironmentVariableW(L"PATH", savedPath.c_str());
    SetCurrentDirectoryW(previous);
}

} // namespace
