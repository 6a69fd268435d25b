// The layout audit's rules and its measuring on a real dialog: captions as
// drawn, the room beside the text, the report lines and the report file.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/layout_audit.h"
#include "tests/options/dialog_templates.h"
#include "tests/support/test_paths.h"

using namespace options_testing;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

namespace {

// Tests the layout audit from its single rules up to a live dialog: how a caption is drawn, how
// much room a control needs beside its text, how findings are worded, and how the report is
// encoded and written. The last case builds a dialog in memory, lets MeasureCaptions list the
// captions that do not fit, and compares the widths with its own measurement. That case adds the
// margins checked in the rule cases, 18, 10 and 2 pixels, so a change of margin has to be made in
// both places.
TEST(LayoutAuditRules, CaptionsAsDrawn) {
    // A doubled "&" draws one and a single "&" is dropped as a mark. In "&&&x" the first two give
    // "&" and the third marks the x, leaving "&x". A lone "&" at the end has nothing to mark and
    // stays.
    const struct {
        const wchar_t* text;
        const wchar_t* drawn;
    } cases[] = {
        {L"&Allow volume above 100%", L"Allow volume above 100%"},
        {L"Fish && Chips", L"Fish & Chips"},
        {L"&&&x", L"&x"},
        {L"last&", L"last&"},
        {L"Re&wind on pause (ms):", L"Rewind on pause (ms):"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(DrawnCaption(c.text), c.drawn) << testing::PrintToString(c.text);
}

TEST(LayoutAuditRules, RoomBesideTheText) {
    // The margin follows the button's type bits alone, so WS_TABSTOP beside them must not matter.
    // Class names match in any case, as window classes do.
    const struct {
        const wchar_t* className;
        unsigned long style;
        int margin;
    } cases[] = {
        {L"Static", SS_LEFT, 2},
        {L"STATIC", SS_RIGHT, 2},
        {L"Button", BS_AUTOCHECKBOX | WS_TABSTOP, 18},
        {L"button", BS_CHECKBOX, 18},
        {L"Button", BS_RADIOBUTTON, 18},
        {L"Button", BS_3STATE, 18},
        {L"Button", BS_AUTO3STATE, 18},
        {L"Button", BS_AUTORADIOBUTTON, 18},
        {L"Button", BS_PUSHBUTTON, 10},
        {L"Button", BS_DEFPUSHBUTTON, 10},
        {L"Button", BS_GROUPBOX, 10},
    };
    for (const auto& c : cases) EXPECT_EQ(AuditMargin(c.className, c.style), c.margin) << c.style;
    EXPECT_TRUE(IsMeasuredClass(L"static"));
    EXPECT_TRUE(IsMeasuredClass(L"Button"));
    EXPECT_FALSE(IsMeasuredClass(L"Edit"));
    EXPECT_FALSE(IsMeasuredClass(L"SysTabControl32"));
}

TEST(LayoutAuditRules, ReportLines) {
    // The entry holds the available width before the needed one (240, 262), while the line prints
    // them the other way round.
    AuditEntry entry{503, L"&Allow volume above 100%", L"Button", 240, 262};
    EXPECT_EQ(AuditEntryLine(entry),
              L"  [503] Button \u2014 \"&Allow volume above 100%\" (needs 262 px, has 240 px)\n");
    const std::wstring sixty(60, L'x');
    entry.text = sixty;
    EXPECT_NE(AuditEntryLine(entry).find(L"\"" + sixty + L"\""), std::wstring::npos) << "60 characters stay whole";
    // One character over the limit of 60: the first 57 and three dots make 60 again.
    entry.text = sixty + L"y";
    EXPECT_NE(AuditEntryLine(entry).find(L"\"" + std::wstring(57, L'x') + L"...\""), std::wstring::npos);

    std::vector<AuditEntry> entries = {{1000, L"&Output device:", L"Static", 80, 85},
                                       {1001, L"&Volume step:", L"Static", 40, 61}};
    EXPECT_EQ(AuditReportText(entries, L"Truncated controls:"),
              L"Truncated controls:\n\n  [1000] Static \u2014 \"&Output device:\" (needs 85 px, has 80 px)\n"
              L"  [1001] Static \u2014 \"&Volume step:\" (needs 61 px, has 40 px)\n");
}

TEST(LayoutAuditRules, ReportFileIsUtf8WithCrLf) {
    std::string bytes = AuditReportFileBytes(L"A:\n\n  [1] \u2014 \"\u00e9\"\n");
    // The byte order mark is a literal of its own because a hex escape takes every hex digit that
    // follows: "\xBFA" would be read as one number. The dash becomes three bytes, the accented
    // letter two.
    EXPECT_EQ(bytes, "\xEF\xBB\xBF" "A:\r\n\r\n  [1] \xE2\x80\x94 \"\xC3\xA9\"\r\n");

    TempDir dir;
    std::wstring path = dir.file(L"layout_audit.txt");
    ASSERT_TRUE(WriteLayoutAuditReport(path, L"one\ntwo\n"));
    EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF" "one\r\ntwo\r\n");
    // Shorter than the first report, so any bytes left over from it would show.
    ASSERT_TRUE(WriteLayoutAuditReport(path, L"x\n"));
    EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF" "x\r\n") << "an older report is replaced";
    // A missing folder is not created; the write reports failure.
    EXPECT_FALSE(WriteLayoutAuditReport(dir.file(L"missing\\layout_audit.txt"), L"x\n"));
    EXPECT_FALSE(WriteLayoutAuditReport(L"", L"x\n"));

    std::wstring next = LayoutAuditReportPath();
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring folder(program);
    // Cuts after the last backslash and keeps it, so the file name can be appended directly.
    folder.resize(folder.rfind(L'\\') + 1);
    EXPECT_EQ(next, folder + L"layout_audit.txt");
}

// Captions measured in the dialog's font against their control's width:
// only static texts and buttons, only with text, "&" marks as drawn.
TEST(LayoutAuditMeasure, NarrowCaptionsAreListedWithWhatTheyNeed) {
    // Three rows should be listed: 503, 1000 and 1, each too narrow for its caption. The others
    // each test a reason to be left out: 504 is wide enough, 1001 has no text, and 901-style edits
    // and tab strips are not measured classes.
    const std::vector<ExpectedControl> controls = {
        {"all", 501, kTab, 7, 7, 326, 225, L""},
        {"Playback", 503, kCheck, 17, 48, 20, 10, L"&Allow volume above 100%"},
        {"Playback", 504, kCheck, 17, 61, 300, 10, L"&Remember playback state on exit"},
        {"Playback", 1000, kText, 17, 76, 10, 10, L"Fish && Chips"},
        {"Playback", 1001, kText, 17, 90, 10, 10, L""},
        {"Playback", 902, kDigits, 17, 104, 5, 14, L"a long text in a narrow edit"},
        {"all", 1, kDefault, 229, 240, 10, 14, L"OK but wider"},
    };
    std::vector<BYTE> bytes = BuildDialogTemplate(controls, 340, 260);
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                             reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr,
                                             PlainDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    std::vector<AuditEntry> entries = MeasureCaptions(dialog);

    // The same measure, taken here with the dialog's font.
    HDC dc = GetDC(dialog);
    // Without the dialog's font selected, the device context would measure in its default font and
    // the widths would not match.
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
    auto extent = [dc](const wchar_t* text) {
        SIZE size = {};
        GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
        return int(size.cx);
    };
    // Measured without the "&" mark, which takes no room on screen, plus the margin of a check
    // box.
    const int checkNeeds = extent(L"Allow volume above 100%") + 18;
    const int staticNeeds = extent(L"Fish & Chips") + 2;
    const int buttonNeeds = extent(L"OK but wider") + 10;
    SelectObject(dc, previous);
    ReleaseDC(dialog, dc);
    // The template gives sizes in dialog units, so the width in pixels has to come from the
    // created window.
    auto width = [dialog](int id) {
        RECT r = {};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        return int(r.right - r.left);
    };

    // Entries come in the order of the controls in the template, which the indexes below rely on.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].controlId, 503);
    // The entry keeps the caption as written, marks included, though its width is that of the
    // drawn text.
    EXPECT_EQ(entries[0].text, L"&Allow volume above 100%");
    EXPECT_EQ(entries[0].className, L"Button");
    EXPECT_EQ(entries[0].neededWidth, checkNeeds);
    EXPECT_EQ(entries[0].availableWidth, width(503));
    EXPECT_EQ(entries[1].controlId, 1000);
    EXPECT_EQ(entries[1].neededWidth, staticNeeds);
    EXPECT_EQ(entries[1].text, L"Fish && Chips");
    EXPECT_EQ(entries[2].controlId, 1);
    EXPECT_EQ(entries[2].neededWidth, buttonNeeds);
    DestroyWindow(dialog);
}

} // namespace
