// The saved effect state, recent files, playlist state and the resume rules,
// on a fresh settings file per case, read back the way another program
// reads the saved file.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/effect_chain.h"
#include "audio/effect_parameters.h"
#include "settings/ini_file.h"
#include "settings/playback_state.h"
#include "settings/resume_rules.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/support/test_paths.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Fixture that gives each test its own temporary folder and settings path and resets the effect
// parameters and the recent files, which are global. Tests that change Playback or switch effect
// groups on put those back themselves.
class SavedState : public ::testing::Test {
protected:
    void SetUp() override {
        IniForgetDocument();
        IniPath = dir_.file(L"Quavelle.ini");
        ResetEffectParameters();
        RecentFiles.clear();
    }
    void TearDown() override { IniForgetDocument(); }
    // A failed ASSERT returns only from this helper: the test is marked as failed but its body
    // goes on.
    void Write(const std::string& text) { ASSERT_TRUE(WriteFileBytes(IniPath, text)); }
    // A value of the saved file, through the system's profile functions.
    std::wstring Read(const wchar_t* section, const wchar_t* key) {
        // The profile functions read the file on disk, so a test calls IniSave before it looks
        // here. The default text tells a missing key from a key with an empty value, which comes
        // back as an empty string.
        std::vector<wchar_t> value(4096);
        GetPrivateProfileStringW(section, key, L"<missing>", value.data(), 4096, IniPath.c_str());
        return value.data();
    }
    // Key names of a section of the saved file, in file order.
    std::vector<std::wstring> Keys(const wchar_t* section) {
        // A null key name asks for all key names of the section, each ended by a null and the list
        // by one more. The buffer holds 1,048,576 characters, ample for the 3001 keys of the long
        // playlist test.
        std::vector<wchar_t> names(1 << 20);
        GetPrivateProfileStringW(section, nullptr, L"", names.data(), static_cast<DWORD>(names.size()),
                                 IniPath.c_str());
        std::vector<std::wstring> out;
        // Steps over one name and its terminator at a time. An empty section has a null right at
        // the start, so the result is an empty vector.
        for (const wchar_t* p = names.data(); *p; p += wcslen(p) + 1) out.push_back(p);
        return out;
    }
    TempDir dir_{L"qv-state"};
};

TEST(ResumeRules, LengthLimitAndTheEndOfTheItem) {
    const struct {
        int minutes;
        double length;
        bool allowed;
    } lengths[] = {
        {10, 540, false}, {10, 600, true}, {10, 3600, true}, {0, 3600, false},
        {10, 0, false},   {-5, 100, true}, {-5, 0, false},
    };
    // Minutes are compared with seconds: a limit of 10 means 600, so 540 is refused and exactly
    // 600 allowed. A limit of 0 refuses even an hour, while a negative one allows any of the known
    // lengths tried here; length 0 is refused either way.
    for (const auto& c : lengths) {
        EXPECT_EQ(ResumeAllowedForLength(c.minutes, c.length), c.allowed) << c.minutes << " min, " << c.length;
    }
    const struct {
        double position, length, stored;
    } stores[] = {
        {300, 600, 300}, {594.9, 600, 594.9}, {595, 600, 0}, {599.5, 600, 0}, {600, 600, 0}, {0, 600, 0},
    };
    // Close to the end the position is stored as 0, so the item starts over next time. For a
    // length of 600 the border is 595: 594.9 is kept, 595 is not.
    for (const auto& c : stores) EXPECT_DOUBLE_EQ(ResumePositionToStore(c.position, c.length), c.stored) << c.position;
    const struct {
        double stored, length, used;
    } uses[] = {
        {120, 600, 120}, {0, 600, 0}, {-3, 600, 0}, {600, 600, 0}, {700, 600, 0}, {598, 600, 0},
    };
    // The end rule holds on reading too, since a stored value may not suit the item: negative
    // positions, 598 of 600 and positions at or past the end all give 0.
    for (const auto& c : uses) EXPECT_DOUBLE_EQ(ResumePositionToUse(c.stored, c.length), c.used) << c.stored;
}

TEST_F(SavedState, EffectParametersLoadWithDefaultsAndLimits) {
    // EchoDelay is left out, EchoFeedback is far too large and EchoMix is no number, so one load
    // covers the default, the limit and the unreadable value. Reverb is switched on while its
    // algorithm is 0, which matters for the save below.
    Write("[DSPParams]\nEchoFeedback=5000\nEchoMix=abc\nReverbMix=45.5\n"
          "[DSPEffects]\nEcho=1\nReverb=1\nSpatialAudio=1\nConvolutionIR=C:\\missing\\hall.wav\n"
          "[Effects]\nReverbAlgorithm=0\n");
    CurrentReverbAlgorithm = 0;
    LoadEffectSettings();
    EXPECT_FLOAT_EQ(GetEffectParameter(14), 300.0f) << "missing EchoDelay gives its default";
    EXPECT_FLOAT_EQ(GetEffectParameter(15), 90.0f) << "EchoFeedback is limited";
    EXPECT_FLOAT_EQ(GetEffectParameter(16), 0.0f) << "a text without a number gives 0";
    EXPECT_FLOAT_EQ(GetEffectParameter(4), 45.5f);
    EXPECT_TRUE(IsEffectGroupEnabled(1));
    EXPECT_TRUE(IsEffectGroupEnabled(7));
    EXPECT_FALSE(IsEffectGroupEnabled(2));
    EXPECT_EQ(DSPEffectsConvolutionIR, L"C:\\missing\\hall.wav");

    SaveEffectSettings();
    // Read looks at the file and not at memory, so the save has to come first.
    ASSERT_TRUE(IniSave());
    EXPECT_EQ(Read(L"DSPEffects", L"Reverb"), L"0") << "the reverb switch follows the algorithm";
    EXPECT_EQ(Read(L"DSPEffects", L"Echo"), L"1");
    EXPECT_EQ(Read(L"DSPEffects", L"ConvolutionIR"), L"C:\\missing\\hall.wav");
    // The limited value is what gets saved, not the 5000 from the file. Most parameters checked
    // here carry two decimals, but the HF ratio below carries three.
    EXPECT_EQ(Read(L"DSPParams", L"EchoFeedback"), L"90.00");
    EXPECT_EQ(Read(L"DSPParams", L"EchoDelay"), L"300.00");
    EXPECT_EQ(Read(L"DSPParams", L"DX8ReverbHFRatio"), L"0.500");
    // Effect groups outlive the test, so the two it found enabled are switched off again.
    SetEffectGroupEnabled(1, false);
    SetEffectGroupEnabled(7, false);
}

TEST_F(SavedState, EffectValuesSurviveASaveAndLoad) {
    for (int id = 4; id <= 37; ++id) {
        const EffectParameterInfo* row = FindEffectParameter(id);
        ASSERT_NE(row, nullptr);
        // A value inside the range, away from the default, on a 0.01 grid.
        float value = row->minValue + (row->maxValue - row->minValue) * 0.25f;
        // The cast drops everything after the second decimal, so 33.337 becomes 33.33 and a save
        // with two decimals need not lose anything.
        SetEffectParameter(id, static_cast<float>(static_cast<int>(value * 100.0f)) / 100.0f);
    }
    std::vector<float> saved;
    // The expected values come from the getter, so they are what the parameters really held before
    // the save. Id 4 lands at index 0, hence id - 4 below.
    for (int id = 4; id <= 37; ++id) saved.push_back(GetEffectParameter(id));
    SaveEffectSettings();
    // Without this reset the values would still be in place, and a load that did nothing would
    // pass.
    ResetEffectParameters();
    LoadEffectSettings();
    for (int id = 4; id <= 37; ++id) {
        // Half a unit of the last saved digit: 0.005 for two decimals, 0.0005 for parameter 8,
        // which is held to three.
        float tolerance = id == 8 ? 0.0005f : 0.005f;
        EXPECT_NEAR(GetEffectParameter(id), saved[id - 4], tolerance) << "parameter " << id;
    }
}

TEST_F(SavedState, RecentFilesSkipEmptyKeysAndAreRewrittenInOneSection) {
    std::string file = "[RecentFiles]\n";
    for (int i = 0; i < 10; ++i) {
        // File3 gets an empty value, so ten keys carry only nine paths.
        file += "File" + std::to_string(i) + "=" + (i == 3 ? "" : "C:\\music\\" + std::to_string(i) + ".mp3") + "\n";
    }
    Write(file);
    LoadEffectSettings();
    ASSERT_EQ(RecentFiles.size(), 9u);
    // The gap closes on loading: 4.mp3 moves from File3 to index 3.
    EXPECT_EQ(RecentFiles[3], L"C:\\music\\4.mp3");
    SaveEffectSettings();
    ASSERT_TRUE(IniSave());
    // The exact key list also shows that the old File9 is gone; a save that only overwrote File0
    // to File8 would leave it behind and bring 9.mp3 back twice.
    EXPECT_EQ(Keys(L"RecentFiles"), (std::vector<std::wstring>{L"File0", L"File1", L"File2", L"File3", L"File4",
                                                               L"File5", L"File6", L"File7", L"File8"}));
    EXPECT_EQ(Read(L"RecentFiles", L"File3"), L"C:\\music\\4.mp3");
}

// A long playlist with entries outside the ANSI code page, written as one
// section and read back entry for entry.
TEST_F(SavedState, PlaylistStateRoundTrip) {
    Playback.RememberState = true;
    std::vector<std::wstring> playlist;
    for (int i = 0; i < 3000; ++i) playlist.push_back(L"C:\\\x97F3\x697D\\" + std::to_wstring(i) + L" \x0394.mp3");
    // The address contains further equals signs, so the entry survives only if a line is split at
    // its first one. It is the last entry, index 3000, which makes the count 3001.
    playlist.push_back(L"http://radio.example/stream?id=5&x=a=b");
    WriteSavedPlaybackState(playlist, 1, 95.5);
    ASSERT_TRUE(IniSave());
    EXPECT_EQ(Read(L"State", L"TrackCount"), L"3001");
    EXPECT_EQ(Read(L"State", L"CurrentTrack"), L"1");
    EXPECT_EQ(Read(L"State", L"LastFile"), playlist[1]);
    EXPECT_EQ(Read(L"State", L"LastPosition"), L"95.50");
    EXPECT_EQ(Read(L"Playlist", L"Track2999"), playlist[2999]);
    EXPECT_EQ(Read(L"Playlist", L"Track3000"), L"http://radio.example/stream?id=5&x=a=b");

    // Dropping the document makes the following read start from the saved file, as after a
    // restart.
    IniForgetDocument();
    SavedPlaybackState saved = ReadSavedPlaybackState();
    EXPECT_EQ(saved.playlist, playlist);
    EXPECT_EQ(saved.current, 1);
    EXPECT_DOUBLE_EQ(saved.position, 95.5);

    // Off: the next save empties the state, and nothing is restored.
    Playback.RememberState = false;
    // The arguments are the same as before, so the emptied state can only come from RememberState
    // being off.
    WriteSavedPlaybackState(playlist, 1, 95.5);
    ASSERT_TRUE(IniSave());
    EXPECT_EQ(Read(L"State", L"TrackCount"), L"0");
    EXPECT_EQ(Read(L"State", L"CurrentTrack"), L"0");
    EXPECT_EQ(Read(L"State", L"LastFile"), L"");
    EXPECT_EQ(Read(L"State", L"LastPosition"), L"0");
    EXPECT_TRUE(Keys(L"Playlist").empty());
    EXPECT_TRUE(ReadSavedPlaybackState().playlist.empty());
    Playback.RememberState = true;
    // With the setting on again the list is still empty, which shows that the entries were really
    // removed and not just withheld while it was off.
    EXPECT_TRUE(ReadSavedPlaybackState().playlist.empty());
    Playback.RememberState = false;
}

TEST_F(SavedState, RestoreCopesWithDamagedCounts) {
    Playback.RememberState = true;
    const struct {
        const char* name;
        const char* file;
        int entries;
        int index;
    } cases[] = {
        {"current beyond the list", "[State]\nTrackCount=3\nCurrentTrack=7\n[Playlist]\nTrack0=C:\\x\\a.mp3\n"
                                    "Track1=C:\\x\\b.mp3\nTrack2=C:\\x\\c.mp3\n", 3, 0},
        {"negative current", "[State]\nTrackCount=2\nCurrentTrack=-4\n[Playlist]\nTrack0=C:\\x\\a.mp3\n"
                             "Track1=C:\\x\\b.mp3\n", 2, 0},
        {"count far beyond the entries", "[State]\nTrackCount=2000000000\nCurrentTrack=1\n[Playlist]\n"
                                         "Track0=C:\\x\\a.mp3\nTrack5=C:\\x\\b.mp3\nTrack2=\n", 2, 1},
        {"entries beyond the count are ignored", "[State]\nTrackCount=2\nCurrentTrack=1\n[Playlist]\n"
                                                 "Track0=C:\\x\\a.mp3\nTrack1=C:\\x\\b.mp3\nTrack2=C:\\x\\c.mp3\n", 2, 1},
        {"entries out of order, odd names and a repeat", "[State]\nTrackCount=9\n[Playlist]\nTrack3=C:\\d.mp3\n"
                                                  "track1=C:\\b.mp3\nTrack01=C:\\no.mp3\nTrackX=C:\\no.mp3\n"
                                                  "TRACK3=C:\\no.mp3\nTrack0=C:\\a.mp3\n", 3, 0},
        {"only the last file", "[State]\nTrackCount=0\nLastFile=C:\\x\\last.mp3\nLastPosition=12.5\n", 1, 0},
        {"a count that is no number", "[State]\nTrackCount=many\nLastFile=C:\\x\\last.mp3\n"
                                      "[Playlist]\nTrack0=C:\\x\\a.mp3\n", 1, 0},
        {"nothing stored", "[State]\nTrackCount=0\n", 0, -1},
    };
    // A current index outside the list falls back to 0, as with 7 of 3 entries or -4. A count of
    // 2000000000 still gives just the two filled entries, while a count of 2 drops Track2. With no
    // tracks counted, LastFile becomes the single entry; with nothing at all the index is -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file, so each case starts from a newly written one.
        DeleteFileW(IniPath.c_str());
        Write(c.file);
        SavedPlaybackState saved = ReadSavedPlaybackState();
        EXPECT_EQ(static_cast<int>(saved.playlist.size()), c.entries);
        EXPECT_EQ(saved.current, c.index);
    }
    DeleteFileW(IniPath.c_str());
    Write("[State]\nTrackCount=9\n[Playlist]\nTrack3=C:\\d.mp3\ntrack1=C:\\b.mp3\nTrack01=C:\\no.mp3\n"
          "TRACK3=C:\\no.mp3\nTrack0=C:\\a.mp3\n");
    // The table above compares only sizes, so this checks content and order. Entries are sorted by
    // number and not by place in the file, track1 matches regardless of case, Track01 is refused,
    // and of Track3 and TRACK3 the first one wins.
    EXPECT_EQ(ReadSavedPlaybackState().playlist,
              (std::vector<std::wstring>{L"C:\\a.mp3", L"C:\\b.mp3", L"C:\\d.mp3"}));
    Playback.RememberState = false;
}

// A path of 344 characters plays from the playlist: after a restart it must
// still open from the playlist and from the recent files alike. Longer
// entries are cut at the same length in both.
TEST_F(SavedState, LongPathsComeBackWholeFromPlaylistAndRecentFiles) {
    Playback.RememberState = true;
    std::wstring folder = L"C:\\Music";
    while (folder.size() < 330) folder += L"\\a rather long folder name";
    // The loop overshoots to 346 characters, so the folder is cut to 335; the nine of the file
    // name bring it to 344, beyond the classic MAX_PATH of 260.
    const std::wstring path = folder.substr(0, 335) + L"\\song.mp3";
    ASSERT_EQ(path.size(), 344u);
    // 3007 characters, meant to exceed the stored length so that the cut shows.
    const std::wstring huge = L"C:\\" + std::wstring(3000, L'x') + L".mp3";
    RecentFiles = {path, huge};
    SaveEffectSettings();
    WriteSavedPlaybackState({path, huge}, 0, 0.0);
    ASSERT_TRUE(IniSave());

    IniForgetDocument();
    // The list is emptied in memory too, so what is compared below has to come from the load.
    RecentFiles.clear();
    LoadEffectSettings();
    SavedPlaybackState saved = ReadSavedPlaybackState();
    // Both sizes are asserted first, because indexing a shorter list would be undefined behaviour.
    ASSERT_EQ(RecentFiles.size(), 2u);
    ASSERT_EQ(saved.playlist.size(), 2u);
    EXPECT_EQ(RecentFiles[0], path);
    EXPECT_EQ(saved.playlist[0], path);
    // The long entry is shortened and not dropped, and both lists must give the same prefix.
    EXPECT_EQ(RecentFiles[1], huge.substr(0, kStoredEntryLength));
    EXPECT_EQ(saved.playlist[1], huge.substr(0, kStoredEntryLength));
    Playback.RememberState = false;
}

} // namespace
