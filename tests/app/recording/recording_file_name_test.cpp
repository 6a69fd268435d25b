// Recording file names from the user's template: placeholders, conversions
// the time formatting lacks, lengths, and names that must stay one plain
// file inside the recording folder.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "app/recording/recording_file_name.h"

namespace {

// Saturday 14 March 2026, 09:05:07.
std::tm SampleTime() {
    // The tm fields have their own bases: years count from 1900 (126 is 2026), months from 0 (2 is
    // March), weekdays from Sunday as 0, and days of the year from 0 (31 + 28 + 13 = 72).
    std::tm t = {};
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 14;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    t.tm_wday = 6;
    t.tm_yday = 72;
    return t;
}

// What the default template gives for SampleTime(); rows that fall back expect this plus the
// extension.
constexpr wchar_t kDefault[] = L"2026-03-14_09-05-07";

struct Case {
    std::wstring templ;
    int format;
    std::wstring expected;
};

TEST(RecordingFileName, TemplatesExpandToOnePlainName) {
    const std::wstring fallback = kDefault;
    // Placeholders match by exact case, and unknown ones stay as typed. The length limit applies
    // to the template (255 characters pass, 256 do not) and also to the expanded text: the row of
    // repeated %A is short until each becomes "Saturday". Separators are replaced before leading
    // dots are trimmed, so "..\..\Windows\evil" becomes ".._.._Windows_evil" and then
    // "_.._Windows_evil". A device name counts in any case and also before a dot, but only as a
    // whole: COM1 gets the underscore, COM10 does not.
    const Case cases[] = {
        {L"%Y-%m-%d_%H-%M-%S", 0, fallback + L".wav"},
        {L"{jour}.{mois}.{ann\u00e9e} {heure}h{min}", 1, L"14.03.2026 09h05.mp3"},
        {L"{annee}{year}", 2, L"20262026.ogg"},
        {L"{sec}{second}{seconde}", 3, L"070707.flac"},
        {L"{min}-{minute}-{hour}-{day}-{month}", 9, L"05-05-09-14-03.wav"},
        {L"{YEAR} {unknown}", 0, L"{YEAR} {unknown}.wav"},
        // Conversions the runtime does not define stay literal text.
        {L"%Q-%Y", 0, L"%Q-2026.wav"},
        {L"rec%", 0, L"rec%.wav"},
        {L"%-d %e %E%Y", 0, L"%-d %e %E2026.wav"},
        {L"100%% %#d", 0, L"100% 14.wav"},
        // Empty or too long: the default template.
        {L"", 0, fallback + L".wav"},
        {std::wstring(256, L'a'), 1, fallback + L".mp3"},
        {std::wstring(255, L'a'), 0, std::wstring(255, L'a') + L".wav"},
        {L"%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A", 0, fallback + L".wav"},
        // Separators, refused characters, dots and device names.
        {L"{year}/{month}\\{day}", 0, L"2026_03_14.wav"},
        {L"..\\..\\Windows\\evil", 0, L"_.._Windows_evil.wav"},
        {L"C:\\x", 0, L"C__x.wav"},
        {L"%H:%M", 0, L"09_05.wav"},
        {L"a<b>c\"d|e?f*g\tz", 0, L"a_b_c_d_e_f_g_z.wav"},
        {L"..", 0, fallback + L".wav"},
        {L" . ", 0, fallback + L".wav"},
        {L"  name. ", 0, L"name.wav"},
        {L"CON", 0, L"_CON.wav"},
        {L"nul", 3, L"_nul.flac"},
        {L"Com1", 0, L"_Com1.wav"},
        {L"LPT9.txt", 0, L"_LPT9.txt.wav"},
        {L"COM10", 0, L"COM10.wav"},
        {L"CONSOLE", 0, L"CONSOLE.wav"},
    };
    for (const Case& c : cases) {
        std::wstring name = ExpandRecordingFileName(c.templ, SampleTime(), c.format);
        EXPECT_EQ(name, c.expected) << "template: " << std::string(c.templ.begin(), c.templ.end());
        // Checked apart from the expected text, so a wrong row in the table cannot let a path
        // separator or a colon through.
        EXPECT_EQ(name.find_first_of(L"\\/:"), std::wstring::npos);
    }
}

// This step only turns placeholders into time codes; no date is filled in yet. In "{{day}}" the
// inner pair matches and the outer braces remain, giving "{%d}".
TEST(RecordingFileName, PlaceholdersAreReplacedRowByRowAndTypedCodesKept) {
    EXPECT_EQ(ConvertTemplateTokens(L"{jour}.{mois}.{ann\u00e9e} {heure}h{min}"), L"%d.%m.%Y %Hh%M");
    EXPECT_EQ(ConvertTemplateTokens(L"{sec}{second}"), L"%S%S");
    EXPECT_EQ(ConvertTemplateTokens(L"%Y {{day}}"), L"%Y {%d}");
    EXPECT_EQ(ConvertTemplateTokens(L"{Day}"), L"{Day}");
}

// One bad field discards the whole time: the year and month here are valid, yet the name shows
// 1970-01-01_00 and not 2026-03.
TEST(RecordingFileName, FieldsOutOfRangeStillGiveAName) {
    std::tm broken = SampleTime();
    broken.tm_mday = 0;
    broken.tm_hour = 99;
    EXPECT_EQ(ExpandRecordingFileName(L"%Y-%m-%d_%H", broken, 0), L"1970-01-01_00.wav");
}

TEST(RecordingFileName, ExtensionsByFormat) {
    EXPECT_STREQ(RecordingExtension(0), L".wav");
    EXPECT_STREQ(RecordingExtension(1), L".mp3");
    EXPECT_STREQ(RecordingExtension(2), L".ogg");
    EXPECT_STREQ(RecordingExtension(3), L".flac");
    // A format outside 0 to 3 gets the WAV extension, as format 9 does in the table above.
    EXPECT_STREQ(RecordingExtension(-1), L".wav");
}

}  // namespace
