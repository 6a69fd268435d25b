// Presets in a settings file of the test's own, read back from the disk: save,
// load and delete, names with blanks, quotes, non-Latin letters and
// different case, numbers in the "C" locale whatever the user's locale,
// damaged lists that must not hang or lose other settings, and the menu.
#include <gtest/gtest.h>

#include <windows.h>

#include <clocale>
#include <string>
#include <vector>

#include "app/effects/preset_menu.h"
#include "audio/effect_chain.h"
#include "audio/effect_parameters.h"
#include "audio/presets.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::TempDir;

// Fixture for code that works on process-wide state: IniPath, Playback, the effect parameters and
// StreamParameterEnabled all outlive a single test. SetUp therefore points IniPath into a
// directory owned by the test object and puts that state back to a known start before each body
// runs.
class PresetsTest : public testing::Test {
protected:
    void SetUp() override {
        IniPath = dir.file(L"Quavelle.ini");
        // As the settings load leaves it: a UTF-16 file.
        ASSERT_TRUE(testing_support::WriteFileBytes(IniPath, "\xFF\xFE"));
        ResetEffectParameters();
        Playback = PlaybackSettings{};
        SetReverbAlgorithm(0);
        // Groups 1 to 7 are switched off; group 0 is not touched here.
        for (int g = 1; g < 8; ++g) SetEffectGroupEnabled(g, false);
        StreamParameterEnabled[0] = true;
        StreamParameterEnabled[1] = StreamParameterEnabled[2] = StreamParameterEnabled[3] = false;
    }
    // Runs even after a failed ASSERT in the body, so a locale set by one test cannot leak into
    // the number formatting of the next.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    // Takes the text of the whole file, not an addition to it. The bytes of each wchar_t are
    // copied as they lie in memory, which on Windows is the UTF-16 little-endian that the FF FE
    // mark announces. A failed ASSERT here leaves only this helper; the calling test goes on.
    void WriteIni(const std::wstring& text) {
        std::string bytes = "\xFF\xFE";
        bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
        ASSERT_TRUE(testing_support::WriteFileBytes(IniPath, bytes));
    }
    std::wstring Value(const wchar_t* section, const wchar_t* key) {
        wchar_t buffer[512];
        GetPrivateProfileStringW(section, key, L"<none>", buffer, 512, IniPath.c_str());
        return buffer;
    }
    std::vector<std::wstring> Names() {
        std::vector<std::wstring> names;
        ReadPresetNames(names);
        return names;
    }

    TempDir dir{L"qvpresets"};
};

TEST_F(PresetsTest, SaveLoadAndTheVolumeStaysOut) {
    Playback.Tempo = 25.0f;
    Playback.Volume = 0.5f;
    SetReverbAlgorithm(2);
    SetEffectGroupEnabled(1, true);
    SetEffectParameter(14, 650.0f);
    StreamParameterEnabled[2] = true;
    ASSERT_TRUE(SavePreset(L"Rock"));
    Playback.Tempo = 0.0f;
    SetEffectParameter(14, 100.0f);
    ASSERT_TRUE(SavePreset(L"Rock"));  // twice: one entry, the section overwritten
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"Rock"});
    EXPECT_EQ(Value(L"Preset_Rock", L"Param14"), L"100.000000");

    // The section now holds 100 for parameter 14, so the wanted values are saved again. The live
    // state is then moved away from each of them, so that only the load can bring them back.
    Playback.Tempo = 25.0f;
    SetEffectParameter(14, 650.0f);
    ASSERT_TRUE(SavePreset(L"Rock"));
    Playback.Tempo = 0.0f;
    Playback.Volume = 0.8f;
    SetReverbAlgorithm(0);
    SetEffectGroupEnabled(1, false);
    SetEffectParameter(14, 300.0f);
    StreamParameterEnabled[2] = false;
    ASSERT_TRUE(LoadPreset(L"Rock"));
    EXPECT_EQ(Playback.Tempo, 25.0f);
    EXPECT_EQ(Playback.Volume, 0.8f);
    EXPECT_EQ(CurrentReverbAlgorithm, 2);
    EXPECT_TRUE(IsEffectGroupEnabled(1));
    EXPECT_EQ(GetEffectParameter(14), 650.0f);
    EXPECT_TRUE(StreamParameterEnabled[2]);

    // An algorithm out of range is clamped; empty names are refused.
    IniSetString(L"Preset_Rock", L"ReverbAlgorithm", L"9");
    ASSERT_TRUE(LoadPreset(L"Rock"));
    EXPECT_EQ(CurrentReverbAlgorithm, 3);
    EXPECT_FALSE(SavePreset(L""));
    EXPECT_FALSE(LoadPreset(L""));
    EXPECT_FALSE(DeletePreset(L""));
}

// A settings file that cannot be replaced (read-only here; a full disk
// alike): the save reports it instead of passing for done.
TEST_F(PresetsTest, ASaveThatCannotReachTheFileFails) {
    ASSERT_TRUE(SetFileAttributesW(IniPath.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(SavePreset(L"Rock"));
    ASSERT_TRUE(SetFileAttributesW(IniPath.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(SavePreset(L"Rock"));
    // A count of 1 shows that the refused save left no entry behind.
    EXPECT_EQ(Value(L"Presets", L"Count"), L"1");
}

TEST_F(PresetsTest, NamesWithBlanksQuotesOtherScriptsAndCase) {
    // Tempos rise by 5 from 5, so "Rock" is saved with 30 and "rock", the last, with 35.
    const std::wstring names[] = {L"my _best_ _mix", L"\"Live\"", L"'Club'", L"Хор", L"合唱 hall", L"Rock", L"rock"};
    float tempo = 5.0f;
    for (const std::wstring& name : names) {
        Playback.Tempo = tempo;
        tempo += 5.0f;
        ASSERT_TRUE(SavePreset(name));
    }
    EXPECT_EQ(Names(), std::vector<std::wstring>(std::begin(names), std::end(names)));
    // Leaves out the last two names: they share a section, so the first of them no longer has its
    // own tempo.
    for (size_t i = 0; i + 2 < std::size(names); ++i) {
        Playback.Tempo = 0.0f;
        ASSERT_TRUE(LoadPreset(names[i])) << i;
        EXPECT_EQ(Playback.Tempo, 5.0f + 5.0f * static_cast<float>(i)) << i;
    }
    // Names that differ only in case are two entries of one section.
    Playback.Tempo = 0.0f;
    ASSERT_TRUE(LoadPreset(L"Rock"));
    EXPECT_EQ(Playback.Tempo, 35.0f);
    // Removes the shared section but only the list entry with exactly this spelling. "Rock"
    // therefore stays listed, yet has nothing left to load.
    ASSERT_TRUE(DeletePreset(L"rock"));
    EXPECT_FALSE(LoadPreset(L"Rock"));
    EXPECT_EQ(Names().back(), L"Rock");

    struct Typed {
        const wchar_t* typed;
        const wchar_t* stored;
    } typed[] = {{L"  my [best] =mix  ", L"my _best_ _mix"}, {L"\t \t", L""}, {L"a\r\nb", L"a__b"}, {L"x=y", L"x_y"}};
    // Outer blanks are trimmed, while brackets, equals signs and line-break characters each become
    // one underscore, so "\r\n" gives two. A name of blanks alone ends up empty, which SavePreset
    // refuses.
    for (const Typed& t : typed) EXPECT_EQ(CleanPresetName(t.typed), t.stored);
}

TEST_F(PresetsTest, ListedNameWithoutItsSectionAndDoubleEntries) {
    WriteIni(L"[Presets]\r\nCount=3\r\nName0=A\r\nName1=B\r\nName2=A\r\n[Preset_A]\r\nPitch=2.0000\r\nParam1=2.000000\r\n");
    Playback.Pitch = 0.0f;
    EXPECT_FALSE(LoadPreset(L"B"));  // listed, no section: nothing changes
    EXPECT_EQ(Playback.Pitch, 0.0f);
    ASSERT_TRUE(LoadPreset(L"A"));
    EXPECT_EQ(Playback.Pitch, 2.0f);
    // Both entries of A go and B moves from Name1 to Name0. The old Name1 and Name2 must be erased
    // too, not just put out of reach by the lower Count.
    ASSERT_TRUE(DeletePreset(L"A"));
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"B"});
    EXPECT_EQ(Value(L"Presets", L"Count"), L"1");
    EXPECT_EQ(Value(L"Presets", L"Name0"), L"B");
    EXPECT_EQ(Value(L"Presets", L"Name1"), L"<none>");
    EXPECT_EQ(Value(L"Presets", L"Name2"), L"<none>");
    EXPECT_EQ(Value(L"Preset_A", L"Pitch"), L"<none>");
    EXPECT_FALSE(DeletePreset(L"A"));
}

TEST_F(PresetsTest, DamagedListsAreBoundedAndLoseNothingElse) {
    WriteIni(L"[Playback]\r\nVolume=50\r\n[Presets]\r\nCount=2147483647\r\nName0=Good\r\nName5=Far\r\nName07=Padded\r\n"
             L"NameX=Bad\r\ngarbage line\r\n[DSPParams]\r\nEchoMix=77.00\r\n[Preset_Good]\r\nPitch=abc\r\nParam26=1e999\r\n");
    // The gap between Name0 and Name5 does not end the list, but Name07 and NameX do not count as
    // entries.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Good", L"Far"}));
    Playback.Pitch = 4.0f;
    SetEffectParameter(26, 120.0f);
    // 1e999 is beyond the range of a double and is refused like "abc", so parameter 26 stays at
    // 120.
    ASSERT_TRUE(LoadPreset(L"Good"));  // text that is no number changes nothing
    EXPECT_EQ(Playback.Pitch, 4.0f);
    EXPECT_EQ(GetEffectParameter(26), 120.0f);
    ASSERT_TRUE(SavePreset(L"New"));
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Good", L"Far", L"New"}));
    EXPECT_EQ(Value(L"Playback", L"Volume"), L"50");
    EXPECT_EQ(Value(L"DSPParams", L"EchoMix"), L"77.00");
    WriteIni(L"[Presets]\r\nCount=-4\r\nName0=A\r\n");
    // A negative Count means an empty list, even with Name0 present.
    EXPECT_TRUE(Names().empty());
}

TEST_F(PresetsTest, NumbersAreWrittenAndReadWithADotInAnyLocale) {
    ASSERT_NE(std::setlocale(LC_ALL, "French_France.1252"), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << "the locale must use a comma for the test to mean anything";
    // 150.5 and 1.25 are exact in binary, so the comparisons after loading can demand equality.
    SetEffectParameter(26, 150.5f);
    Playback.Rate = 1.25f;
    ASSERT_TRUE(SavePreset(L"Wide"));
    EXPECT_EQ(Value(L"Preset_Wide", L"Param26"), L"150.500000");
    EXPECT_EQ(Value(L"Preset_Wide", L"Rate"), L"1.2500");
    SetEffectParameter(26, 100.0f);
    Playback.Rate = 1.0f;
    ASSERT_TRUE(LoadPreset(L"Wide"));
    EXPECT_EQ(GetEffectParameter(26), 150.5f);
    EXPECT_EQ(Playback.Rate, 1.25f);
}

TEST_F(PresetsTest, TheMenuShowsTheFirstHundredOfEachList) {
    HMENU empty = BuildPresetsMenu({});
    ASSERT_NE(empty, nullptr);
    // With no presets a greyed entry stands first, and command 7200 is still there at the end.
    ASSERT_EQ(GetMenuItemCount(empty), 3);
    EXPECT_TRUE(GetMenuState(empty, 0, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_EQ(GetMenuItemID(empty, 2), 7200u);
    DestroyMenu(empty);

    std::vector<std::wstring> names;
    for (int i = 0; i < 120; ++i) names.push_back(L"Preset " + std::to_wstring(i));
    HMENU menu = BuildPresetsMenu(names);
    // 100 names plus four further items. The limit keeps the ids apart: loading uses 7000 to 7099
    // and the deletion submenu ends at 7199, just below command 7200.
    ASSERT_EQ(GetMenuItemCount(menu), 104);
    EXPECT_EQ(GetMenuItemID(menu, 0), 7000u);
    EXPECT_EQ(GetMenuItemID(menu, 99), 7099u);
    HMENU deletion = GetSubMenu(menu, 101);
    ASSERT_NE(deletion, nullptr);
    ASSERT_EQ(GetMenuItemCount(deletion), 100);
    EXPECT_EQ(GetMenuItemID(deletion, 99), 7199u);
    wchar_t text[64] = {};
    GetMenuStringW(deletion, 42, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"Preset 42");
    EXPECT_EQ(GetMenuItemID(menu, 103), 7200u);
    // Destroys the deletion submenu as well, so that needs no call of its own.
    DestroyMenu(menu);
}

}  // namespace
