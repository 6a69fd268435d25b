// The Options dialog and the hotkey dialog as built into the program: every
// control of dialog 500 with its identifier, class, style, place and text in
// template (keyboard) order, the tab that shows it, and a layout in which no
// two controls shown together overlap and every page stays inside the tabs.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "options/layout_audit.h"
#include "options/options_tabs.h"
#include "tests/options/dialog_templates.h"
#include "tests/support/player_harness.h"

using namespace options_testing;

namespace {

// Rows hold tab, id, kind, x, y, width, height and text, with places in dialog units, not pixels.
// The order is part of the expectation, because the tests pair row i with template item i, and a
// label stands just before the control it names so that its Alt letter moves the focus there. The
// height of a kList row covers its opened list: 502 spans y 28 to 148, across the check box 503 at
// y 48, yet the layout test expects no collision there.
const ExpectedControl kExpected[] = {
    {"all", 501, kTab, 7, 7, 326, 225, L""},
    {"Playback", 1000, kText, 17, 30, 55, 10, L"&Output device:"},
    {"Playback", 502, kList, 75, 28, 188, 120, L""},
    {"Playback", 503, kCheck, 17, 48, 160, 10, L"&Allow volume above 100%"},
    {"Playback", 504, kCheck, 17, 61, 180, 10, L"&Remember playback state on exit"},
    {"Playback", 1001, kText, 17, 76, 125, 10, L"Remember p&osition if longer than:"},
    {"Playback", 505, kList, 145, 74, 118, 120, L""},
    {"Playback", 531, kCheck, 17, 92, 230, 10, L"&Bring window to front when opening files"},
    {"Playback", 532, kCheck, 17, 105, 260, 10, L"&Load all files in folder when opening single file"},
    {"Playback", 539, kCheck, 17, 118, 140, 10, L"&Minimize to system tray"},
    {"Playback", 507, kCheck, 17, 131, 220, 10, L"Show &track name in window title"},
    {"Playback", 901, kCheck, 17, 144, 150, 10, L"Auto-ad&vance to next playlist item"},
    {"Playback", 904, kCheck, 17, 157, 180, 10, L"&Follow playback in playlist dialog"},
    {"Playback", 998, kCheck, 17, 170, 170, 10, L"Check for &updates on startup"},
    {"Playback", 999, kCheck, 17, 183, 130, 10, L"Allow &multiple instances"},
    {"Playback", 548, kCheck, 155, 183, 170, 10, L"Register all supported &file types"},
    {"Playback", 903, kText, 170, 145, 95, 10, L"Re&wind on pause (ms):"},
    {"Playback", 902, kDigits, 268, 143, 30, 14, L""},
    {"Playback", 1002, kText, 160, 118, 65, 10, L"Volu&me step:"},
    {"Playback", 506, kList, 230, 116, 55, 120, L""},
    {"Playback", 1311, kText, 17, 200, 40, 10, L"Lan&guage:"},
    {"Playback", 1310, kList, 60, 198, 90, 80, L""},
    {"Recording", 1010, kText, 17, 30, 310, 10, L"Record audio output to file. Press R to toggle recording."},
    {"Recording", 1011, kText, 17, 50, 65, 10, L"&Output folder:"},
    {"Recording", 830, kEdit, 85, 48, 140, 14, L""},
    {"Recording", 831, kPush, 228, 47, 50, 14, L"&Browse..."},
    {"Recording", 1012, kText, 17, 72, 85, 10, L"Filename &template:"},
    {"Recording", 832, kEdit, 105, 70, 120, 14, L""},
    {"Recording", 1013, kText, 17, 88, 290, 10, L"(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)"},
    {"Recording", 1014, kText, 17, 108, 32, 10, L"&Format:"},
    {"Recording", 833, kList, 50, 106, 70, 80, L""},
    {"Recording", 1015, kText, 130, 108, 30, 10, L"&Bitrate:"},
    {"Recording", 834, kList, 163, 106, 70, 80, L""},
    {"Recording", 1016, kText, 17, 125, 200, 10, L"(Bitrate only applies to MP3 and OGG formats)"},
    {"Downloads", 1020, kText, 17, 30, 290, 10, L"Configure podcast episode download settings."},
    {"Downloads", 1021, kText, 17, 50, 115, 10, L"&Downloads folder:"},
    {"Downloads", 980, kReadOnly, 17, 62, 205, 14, L""},
    {"Downloads", 981, kPush, 225, 61, 50, 14, L"&Browse..."},
    {"Downloads", 982, kCheck, 17, 82, 260, 10, L"&Organize downloads into folders by feed title"},
    {"Speech", 1030, kText, 17, 30, 230, 10, L"Configure speech feedback for various events."},
    {"Speech", 840, kCheck, 17, 50, 150, 10, L"&Announce track changes"},
    {"Speech", 841, kCheck, 17, 70, 170, 10, L"Speak &volume when adjusted"},
    {"Speech", 842, kCheck, 17, 90, 210, 10, L"Speak &effect value when adjusted"},
    {"Speech", 843, kCheck, 17, 110, 260, 10, L"Announce YouTube effects activation"},
    {"Movement", 1040, kText, 17, 30, 260, 10, L"Seek amounts (use , and . to cycle):"},
    {"Movement", 510, kCheck, 17, 45, 60, 10, L"&1 second"},
    {"Movement", 511, kCheck, 17, 60, 60, 10, L"&5 seconds"},
    {"Movement", 512, kCheck, 17, 75, 60, 10, L"1&0 seconds"},
    {"Movement", 513, kCheck, 17, 90, 60, 10, L"&30 seconds"},
    {"Movement", 514, kCheck, 17, 105, 60, 10, L"1 &minute"},
    {"Movement", 515, kCheck, 17, 120, 60, 10, L"5 m&inutes"},
    {"Movement", 516, kCheck, 17, 135, 60, 10, L"10 min&utes"},
    {"Movement", 545, kCheck, 80, 120, 60, 10, L"3&0 minutes"},
    {"Movement", 546, kCheck, 80, 135, 60, 10, L"1 &hour"},
    {"Movement", 517, kCheck, 17, 150, 60, 10, L"1 &track"},
    {"Movement", 518, kCheck, 17, 165, 60, 10, L"5 t&racks"},
    {"Movement", 519, kCheck, 80, 165, 60, 10, L"10 trac&ks"},
    {"Movement", 900, kCheck, 150, 165, 110, 10, L"1 c&hapter (if available)"},
    {"Global Hotkeys", 544, kCheck, 17, 30, 140, 10, L"&Enable global hotkeys"},
    {"Global Hotkeys", 540, kListBox, 17, 45, 246, 105, L""},
    {"Global Hotkeys", 541, kPush, 17, 158, 50, 14, L"&Add..."},
    {"Global Hotkeys", 542, kPush, 72, 158, 50, 14, L"&Edit..."},
    {"Global Hotkeys", 543, kPush, 127, 158, 50, 14, L"&Remove"},
    {"Effects", 1050, kText, 17, 30, 280, 10, L"Stream effects ([ ] to cycle, Up/Down to adjust):"},
    {"Effects", 550, kCheck, 17, 45, 100, 10, L"&Volume (0-400%)"},
    {"Effects", 551, kCheck, 17, 60, 140, 10, L"&Pitch (-12 to +12 semitones)"},
    {"Effects", 552, kCheck, 17, 75, 120, 10, L"&Tempo (-50% to +100%)"},
    {"Effects", 553, kCheck, 17, 90, 120, 10, L"Playback &Rate (0.5x - 2x)"},
    {"Effects", 1051, kText, 140, 91, 25, 10, L"Step:"},
    {"Effects", 554, kList, 167, 89, 70, 60, L""},
    {"Effects", 1052, kText, 17, 110, 260, 10, L"DSP effects (enable to add their parameters to cycle list):"},
    {"Effects", 1053, kText, 17, 127, 60, 10, L"Re&verb:"},
    {"Effects", 560, kList, 80, 125, 140, 80, L""},
    {"Effects", 561, kCheck, 17, 145, 60, 10, L"&Echo"},
    {"Effects", 562, kCheck, 17, 160, 110, 10, L"E&Q (Bass/Mid/Treble)"},
    {"Effects", 563, kCheck, 17, 175, 70, 10, L"&Compressor"},
    {"Effects", 564, kCheck, 130, 145, 110, 10, L"&Stereo Width (0-200%)"},
    {"Effects", 565, kCheck, 130, 160, 160, 10, L"Ce&nter Cancel (-100 to +100%)"},
    {"Effects", 566, kCheck, 130, 175, 120, 10, L"&3D Audio (HRTF/Binaural)"},
    {"Effects", 920, kCheck, 17, 190, 90, 10, L"Co&nvolution Reverb"},
    {"Effects", 1054, kText, 110, 191, 42, 10, L"IR File:"},
    {"Effects", 921, kReadOnly, 155, 189, 70, 14, L""},
    {"Effects", 922, kPush, 228, 189, 18, 14, L"..."},
    {"Advanced", 1060, kText, 17, 30, 290, 10, L"Audio buffer settings (changes apply on next file load):"},
    {"Advanced", 1061, kText, 17, 50, 60, 10, L"&Buffer size:"},
    {"Advanced", 570, kList, 80, 48, 55, 120, L""},
    {"Advanced", 1062, kText, 140, 50, 82, 10, L"&Update period:"},
    {"Advanced", 571, kList, 225, 48, 100, 120, L""},
    {"Advanced", 1063, kText, 17, 95, 300, 10, L"Lower values reduce latency but may cause audio glitches."},
    {"Advanced", 1064, kText, 17, 118, 260, 10, L"Tempo/pitch &algorithm (changes apply on next file load):"},
    {"Advanced", 572, kList, 17, 133, 200, 120, L""},
    {"Advanced", 1065, kText, 17, 158, 290, 10, L"EQ frequencies (Hz) - changes apply on next EQ enable:"},
    {"Advanced", 1066, kText, 17, 175, 65, 10, L"Bass (20-500):"},
    {"Advanced", 573, kDigits, 85, 173, 35, 14, L""},
    {"Advanced", 1067, kText, 125, 175, 70, 10, L"Mid (200-5k):"},
    {"Advanced", 574, kDigits, 200, 173, 25, 14, L""},
    {"Advanced", 1068, kText, 228, 175, 65, 10, L"Treble (2k-20k):"},
    {"Advanced", 575, kDigits, 295, 173, 30, 14, L""},
    {"Advanced", 576, kCheck, 17, 190, 260, 10, L"&Legacy volume (faster, but affects recordings)"},
    {"Advanced", 577, kCheck, 17, 202, 220, 10, L"Disable &batch delay (only catches one file at a time)"},
    {"Advanced", 578, kPush, 17, 214, 260, 14, L"Reset station/podcast &order to alphabetical"},
    {"YouTube", 1071, kText, 17, 30, 260, 10, L"YouTube Data &API key (optional, enables search):"},
    {"YouTube", 762, kPassword, 17, 45, 256, 14, L""},
    {"YouTube", 1072, kText, 17, 65, 200, 10, L"Get an API key from: console.cloud.google.com"},
    {"YouTube", 1073, kText, 17, 80, 270, 10, L"Without API key, yt-dlp will be used for search (slower)."},
    {"SoundTouch", 1080, kText, 17, 30, 220, 10, L"SoundTouch settings (changes apply on next file load):"},
    {"SoundTouch", 580, kCheck, 17, 45, 90, 10, L"&Anti-alias filter"},
    {"SoundTouch", 1081, kText, 110, 47, 90, 10, L"AA filter &length:"},
    {"SoundTouch", 581, kList, 205, 45, 60, 120, L""},
    {"SoundTouch", 582, kCheck, 17, 80, 210, 10, L"&Quick algorithm (lower quality, less CPU)"},
    {"SoundTouch", 586, kCheck, 17, 95, 170, 10, L"&Prevent click (reduces artifacts)"},
    {"SoundTouch", 1082, kText, 17, 115, 65, 10, L"&Interpolation:"},
    {"SoundTouch", 587, kList, 85, 113, 80, 120, L""},
    {"SoundTouch", 1083, kText, 17, 135, 55, 10, L"&Sequence (ms):"},
    {"SoundTouch", 583, kDigits, 75, 133, 35, 14, L""},
    {"SoundTouch", 1084, kText, 120, 135, 50, 10, L"See&k window:"},
    {"SoundTouch", 584, kDigits, 175, 133, 35, 14, L""},
    {"SoundTouch", 1085, kText, 220, 135, 40, 10, L"&Overlap:"},
    {"SoundTouch", 585, kDigits, 262, 133, 25, 14, L""},
    {"SoundTouch", 1086, kText, 17, 152, 200, 10, L"(0 = automatic for Sequence/Seek window)"},
    {"Speedy", 1090, kText, 17, 30, 200, 10, L"Google Speedy algorithm settings:"},
    {"Speedy", 1091, kText, 17, 45, 290, 10, L"Speedy uses nonlinear speedup optimized for speech."},
    {"Speedy", 1092, kText, 17, 57, 290, 10, L"It compresses vowels more than consonants for clarity."},
    {"Speedy", 610, kCheck, 17, 78, 270, 10, L"&Enable nonlinear speedup (recommended for speech)"},
    {"Signalsmith", 1100, kText, 17, 30, 280, 10, L"Signalsmith Stretch settings (changes apply on next file load):"},
    {"Signalsmith", 1101, kText, 17, 50, 80, 10, L"&Quality preset:"},
    {"Signalsmith", 615, kList, 100, 48, 120, 120, L""},
    {"Signalsmith", 1102, kText, 17, 72, 140, 10, L"&Tonality limit (Hz, 0 = auto):"},
    {"Signalsmith", 616, kDigits, 160, 70, 50, 14, L""},
    {"Signalsmith", 1103, kText, 17, 90, 295, 10, L"Higher tonality limits preserve more harmonics during pitch shift."},
    {"Signalsmith", 1104, kText, 17, 102, 300, 10, L"Use 0 for automatic, or 4000-8000 for speech, 8000-16000 for music."},
    {"MIDI", 1110, kText, 17, 30, 150, 10, L"MIDI playback settings (BASSMIDI):"},
    {"MIDI", 1111, kText, 17, 48, 100, 10, L"&SoundFont (.sf2/.sf3):"},
    {"MIDI", 620, kEdit, 17, 60, 200, 14, L""},
    {"MIDI", 621, kPush, 222, 60, 50, 14, L"&Browse..."},
    {"MIDI", 1112, kText, 17, 82, 125, 10, L"Ma&x voices (polyphony):"},
    {"MIDI", 622, kDigits, 145, 80, 40, 14, L""},
    {"MIDI", 1113, kText, 190, 82, 105, 10, L"(1-1000, default 128)"},
    {"MIDI", 623, kCheck, 17, 100, 260, 10, L"Use s&inc interpolation (higher quality, more CPU)"},
    {"all", 1, kDefault, 229, 240, 50, 14, L"OK"},
    {"all", 2, kPush, 283, 240, 50, 14, L"Cancel"},
};

// The tests share one module handle, which they only read from. Loading can fail without stopping
// the suite, so each test that uses module_ asserts first that it is not null; the tab table test
// needs no module and skips that check.
class BuiltTemplate : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite, not before each one, so the
    // program is mapped a single time.
    static void SetUpTestSuite() {
        // These flags map the executable for its resources alone: none of its code runs and its
        // imports are not resolved. The handle still serves for finding a template and for
        // creating a dialog from it. A failed load leaves null here, which the tests then report.
        module_ = LoadLibraryExW(testing_support::PlayerExePath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    static void TearDownTestSuite() {
        // The handle is released only if the load succeeded, and it is reset so that a repeated
        // run of the suite starts from null again.
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }
    static HMODULE module_;
};
HMODULE BuiltTemplate::module_ = nullptr;

// The frame size is what the margins in the table are reckoned against. The tab control ends at 7
// + 326 = 333, as does Cancel at 283 + 50, leaving 7 units to the right edge at 340; the buttons
// end at 240 + 14 = 254, inside the height of 260.
TEST_F(BuiltTemplate, OptionsDialogFrame) {
    ASSERT_NE(module_, nullptr);
    DialogTemplate dialog;
    ASSERT_TRUE(ReadDialogTemplate(module_, 500, &dialog));
    // Weight, italic and character set, checked further down, exist only in the extended template
    // format, so this expectation must hold for them to mean anything.
    EXPECT_TRUE(dialog.extended);
    EXPECT_EQ(dialog.title, L"Options");
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, 340);
    EXPECT_EQ(dialog.cy, 260);
    // Dialog units are scaled by the dialog font. A different face or point size would change the
    // pixel size of every control while all the numbers in the table still matched, so the font is
    // pinned as well.
    EXPECT_EQ(dialog.font, L"MS Shell Dlg");
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.weight, 0);
    EXPECT_EQ(dialog.italic, 0);
    EXPECT_EQ(dialog.charset, 1);
    EXPECT_EQ(dialog.exStyle, 0u);
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
    // Masking with the wanted bits means that a missing style fails while an additional one
    // passes. WS_VISIBLE is such an additional bit, hence its own check on the next line.
    EXPECT_EQ(dialog.style & style, style);
    EXPECT_EQ(dialog.style & WS_VISIBLE, 0u) << "the modal call shows it; the audit keeps it hidden";
    EXPECT_EQ(dialog.items.size(), std::size(kExpected));
}

// Items are compared by position, not looked up by id, because template order is also the Tab key
// order. One control inserted or moved therefore makes the rows after it fail too; the first
// failing item shows where the order went wrong.
TEST_F(BuiltTemplate, EveryControlInTemplateOrder) {
    ASSERT_NE(module_, nullptr);
    DialogTemplate dialog;
    ASSERT_TRUE(ReadDialogTemplate(module_, 500, &dialog));
    // This has to be an ASSERT: the loop indexes both sequences with the same i, and a shorter
    // template would otherwise be read past its end.
    ASSERT_EQ(dialog.items.size(), std::size(kExpected));
    for (size_t i = 0; i < std::size(kExpected); ++i) {
        const ExpectedControl& want = kExpected[i];
        const DialogItem& item = dialog.items[i];
        // The trace names the row's position and the id that was wanted, so a mismatch in any
        // field below can be traced to its row even when the item found there is another control.
        SCOPED_TRACE(testing::Message() << "item " << i << " id " << want.id);
        EXPECT_EQ(item.id, want.id);
        EXPECT_EQ(item.className, ClassOfKind(want.kind));
        EXPECT_EQ(item.text, want.text);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
        // Both bits must be set. Controls of all the pages carry WS_VISIBLE in the template, so
        // which page is seen is not decided there. The cast makes both sides unsigned for the
        // comparison.
        EXPECT_EQ(item.style & (WS_CHILD | WS_VISIBLE), DWORD(WS_CHILD | WS_VISIBLE));
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_TRUE(StyleFitsKind(want.kind, item.style)) << std::hex << item.style;
    }
}

// The tab table of the dialog procedure shows each control on the tab the
// template lists it under, and the tab control, OK and Cancel on all.
TEST_F(BuiltTemplate, EachControlBelongsToItsTab) {
    // The order matters here as well as the names, since a tab's index in kOptionsTabs is the
    // number that OptionsTabOfControl gives back and that the loop below uses to fetch a name.
    const char* const names[] = {"Playback", "Recording", "Downloads", "Speech", "Movement",
                                 "Global Hotkeys", "Effects", "Advanced", "YouTube", "SoundTouch",
                                 "Speedy", "Signalsmith", "MIDI"};
    // Checked before the loop because names is indexed up to kOptionsTabCount; a larger count
    // would run past the array.
    ASSERT_EQ(std::size(names), size_t(kOptionsTabCount));
    for (int tab = 0; tab < kOptionsTabCount; ++tab) EXPECT_STREQ(kOptionsTabs[tab].name, names[tab]);
    size_t listed = 0;
    for (const ExpectedControl& want : kExpected) {
        SCOPED_TRACE(want.id);
        int tab = OptionsTabOfControl(want.id);
        // The tab is held as a C string, so it is turned into a std::string to compare the
        // characters and not the pointers.
        if (std::string(want.tab) == "all") {
            // A result of -1 stands for a control that belongs to no single tab. It must not be
            // used as an index, so these rows leave the loop body here.
            EXPECT_EQ(tab, -1);
            continue;
        }
        // Stops the test before a negative result could index kOptionsTabs, which would happen if
        // a row's control were missing from the tab table.
        ASSERT_GE(tab, 0);
        EXPECT_STREQ(kOptionsTabs[tab].name, want.tab);
    }
    // The loop above proves that each row is found on its tab, but not that the tabs hold nothing
    // more. The totals settle that: of the 141 rows three are marked "all", so the tabs must add
    // up to 138. A control entered under two tabs would make the sum 142 instead of 141.
    for (const OptionsTab& tab : kOptionsTabs) listed += size_t(tab.controlCount);
    EXPECT_EQ(listed + std::size(kOptionsAlwaysShown), std::size(kExpected)) << "no control listed twice";
}

// Unlike dialog 500, the labels here share the id -1, so an item can be told apart only by its
// position. The right edges line up at 50 + 163 = 213 and 163 + 50 = 213, which leaves 7 units of
// the width of 220.
TEST_F(BuiltTemplate, HotkeyDialog) {
    ASSERT_NE(module_, nullptr);
    DialogTemplate dialog;
    ASSERT_TRUE(ReadDialogTemplate(module_, 600, &dialog));
    EXPECT_EQ(dialog.title, L"Assign Global Hotkey");
    EXPECT_EQ(dialog.cx, 220);
    EXPECT_EQ(dialog.cy, 80);
    // The combo box height of 120 includes its opened list, which is why 8 + 120 = 128 may exceed
    // the dialog's height of 80.
    const struct {
        int id;
        const wchar_t* className;
        const wchar_t* text;
        short x, y, cx, cy;
    } want[] = {
        {-1, L"static", L"&Action:", 7, 10, 41, 10},   {602, L"combobox", L"", 50, 8, 163, 120},
        {-1, L"static", L"&Hotkey:", 7, 30, 41, 10},   {601, L"msctls_hotkey32", L"", 50, 28, 163, 14},
        {1, L"button", L"OK", 108, 55, 50, 14},        {2, L"button", L"Cancel", 163, 55, 50, 14},
    };
    // The equal count protects the loop and also the fixed indexes 1 and 4 used after it.
    ASSERT_EQ(dialog.items.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dialog.items[i].id, want[i].id);
        EXPECT_EQ(dialog.items[i].className, want[i].className);
        EXPECT_EQ(dialog.items[i].text, want[i].text);
        EXPECT_EQ(dialog.items[i].x, want[i].x);
        EXPECT_EQ(dialog.items[i].y, want[i].y);
        EXPECT_EQ(dialog.items[i].cx, want[i].cx);
        EXPECT_EQ(dialog.items[i].cy, want[i].cy);
    }
    // The low two bits hold the combo box type, and CBS_DROPDOWNLIST has both set, so an editable
    // or an always open box fails. Other style bits are left out of the comparison.
    EXPECT_EQ(dialog.items[1].style & 3u, DWORD(CBS_DROPDOWNLIST));
    // The button type is a value in the low four bits, not a set of flags, so the whole field is
    // compared. Item 4 is OK, which must be the default button for Enter to press it.
    EXPECT_EQ(dialog.items[4].style & 0xFu, DWORD(BS_DEFPUSHBUTTON));
}

// The audit's own check on real windows: the built dialog, created without
// being shown, has every control at once and none in another's way; the
// same dialog with the places it had before the layout was mended shows the
// collisions that the mending removed.
TEST_F(BuiltTemplate, NoControlsCollideWhereEarlierPlacesDid) {
    ASSERT_NE(module_, nullptr);
    // The tab control's window class has to be registered before the dialog is created; creating a
    // dialog fails when the class of one of its controls is unknown.
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_TAB_CLASSES | ICC_HOTKEY_CLASS};
    InitCommonControlsEx(&classes);
    // The template comes from the mapped program, but the procedure is the test's own, so the
    // program's tab switching does not run and the controls of every page stay as the template
    // made them.
    HWND built = CreateDialogParamW(module_, MAKEINTRESOURCEW(500), nullptr, PlainDialogProc, 0);
    ASSERT_NE(built, nullptr);
    int children = 0;
    // This walks direct children only, so windows that a control creates inside itself are not
    // counted.
    for (HWND child = GetWindow(built, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        ++children;
        // The style bit is read because IsWindowVisible also asks about the parents and would be
        // false for every child of this hidden dialog.
        EXPECT_TRUE(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) << GetDlgCtrlID(child);
    }
    // The same number as the rows of kExpected, written out; adding or removing a control means
    // changing both.
    EXPECT_EQ(children, 141);
    EXPECT_FALSE(IsWindowVisible(built));
    std::vector<LayoutProblem> problems = FindLayoutProblems(built);
    for (const LayoutProblem& p : problems) ADD_FAILURE() << DescribeProblem(p);
    DestroyWindow(built);

    // A copy is altered, so controls without an earlier place keep their present one, and the
    // text, kinds and order stay the same in both dialogs.
    std::vector<ExpectedControl> earlier(std::begin(kExpected), std::end(kExpected));
    // For example, 999 was 150 wide and ended at 17 + 150 = 167, past the start of 548 at 155 on
    // the same line; at its present width of 130 it ends at 147. Likewise 548 ended at 155 + 180 =
    // 335, beyond the tab control's edge at 333, and now ends at 325.
    const struct {
        int id;
        short x, y, cx, cy;
    } kEarlierPlaces[] = {
        {539, 17, 118, 155, 10}, {999, 17, 183, 150, 10},  {548, 155, 183, 180, 10}, {902, 250, 143, 30, 14},
        {1010, 17, 30, 320, 10}, {570, 100, 48, 100, 120}, {1062, 125, 50, 95, 10},  {1068, 225, 175, 65, 10},
        {575, 280, 173, 45, 14}, {576, 17, 195, 260, 10},  {577, 17, 209, 220, 10},  {578, 17, 228, 260, 14},
        {580, 17, 45, 100, 10},  {1014, 17, 108, 35, 10}, {554, 162, 89, 70, 60},  {564, 100, 145, 110, 10},
        {565, 100, 160, 160, 10}, {566, 100, 175, 120, 10},
    };
    for (const auto& place : kEarlierPlaces) {
        for (ExpectedControl& control : earlier) {
            if (control.id != place.id) continue;
            control.x = place.x;
            control.y = place.y;
            control.cx = place.cx;
            control.cy = place.cy;
        }
    }
    // The size equals that of the built dialog, so only the changed places can make the two audits
    // differ. The bytes must outlive the creation call below, which reads the template through a
    // bare pointer.
    std::vector<BYTE> bytes = BuildDialogTemplate(earlier, 340, 260);
    HWND old = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                          nullptr, PlainDialogProc, 0);
    ASSERT_NE(old, nullptr);
    // A set makes the comparison independent of the order in which problems are reported, and a
    // problem reported twice counts once.
    std::set<std::string> found;
    for (const LayoutProblem& p : FindLayoutProblems(old)) found.insert(DescribeProblem(p));
    DestroyWindow(old);
    // In each pair the control that comes first in the table is named first, and the text must
    // match DescribeProblem exactly. Control 578 appears twice: its earlier place spanned x 17 to
    // 277 and y 228 to 242, so it crossed OK, which starts at 229, 240, and also the bottom of the
    // tabs at 7 + 225 = 232.
    const std::set<std::string> known = {
        "999 overlaps 548", "539 overlaps 1002", "903 overlaps 902",  "570 overlaps 1062",
        "1068 overlaps 575", "580 overlaps 1081", "578 overlaps 1",   "548 runs past the tab control",
        "1010 runs past the tab control", "578 runs past the tab control", "1014 overlaps 833",
        "1051 overlaps 554", "562 overlaps 565",
    };
    // Equality works both ways: a missing entry means that the audit overlooks a real collision,
    // which would make the empty result for the built dialog worthless, and an extra one means
    // that it reports something not known to collide.
    EXPECT_EQ(found, known);
}

} // namespace
