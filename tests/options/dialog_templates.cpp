/*
 * Turns a table of controls into the bytes of an extended dialog template, and checks the styles
 * and window rectangles of such dialogs. StyleOfKind is the common base: BuildDialogTemplate
 * writes its styles and StyleFitsKind measures a given style against them, so a change there moves
 * both. The layout check works on a live dialog instead, comparing the rectangles of its child
 * windows by the tab each belongs to. No state is kept between calls.
 */
#include "tests/options/dialog_templates.h"

#include <commctrl.h>

#include "options/options_tabs.h"
#include "resources/options_dialog_ids.h"

namespace options_testing {

namespace {

void Put(std::vector<BYTE>& out, const void* data, size_t n) {
    const BYTE* p = static_cast<const BYTE*>(data);
    out.insert(out.end(), p, p + n);
}
void PutWord(std::vector<BYTE>& out, WORD v) { Put(out, &v, 2); }
void PutDword(std::vector<BYTE>& out, DWORD v) { Put(out, &v, 4); }
// Writes the closing zero too, so an empty text still takes one word.
void PutText(std::vector<BYTE>& out, const wchar_t* text) {
    for (; *text; ++text) PutWord(out, static_cast<WORD>(*text));
    PutWord(out, 0);
}
// Pads relative to the start of the vector: 70 bytes become 72. The items are aligned in memory
// only if the buffer itself starts on a DWORD boundary.
void Align(std::vector<BYTE>& out) {
    while (out.size() % 4) out.push_back(0);
}

// Leaves out WS_CHILD and WS_VISIBLE, which both callers add themselves.
DWORD StyleOfKind(Kind kind) {
    switch (kind) {
    case kTab: return WS_TABSTOP;
    case kText: return SS_LEFT | WS_GROUP;
    case kCheck: return BS_AUTOCHECKBOX | WS_TABSTOP;
    case kPush: return BS_PUSHBUTTON | WS_TABSTOP;
    case kDefault: return BS_DEFPUSHBUTTON | WS_TABSTOP;
    case kList: return CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    case kEdit: return WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;
    case kDigits: return WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP | ES_NUMBER;
    case kReadOnly: return WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP | ES_READONLY;
    case kPassword: return WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP | ES_PASSWORD;
    case kListBox: return WS_BORDER | WS_VSCROLL | LBS_NOTIFY | WS_TABSTOP;
    }
    return 0;
}

}  // namespace

// Window class names ignore case, so these lower-case names also serve to create the controls.
std::wstring ClassOfKind(Kind kind) {
    switch (kind) {
    case kTab: return L"systabcontrol32";
    case kText: return L"static";
    case kCheck: case kPush: case kDefault: return L"button";
    case kList: return L"combobox";
    case kEdit: case kDigits: case kReadOnly: case kPassword: return L"edit";
    case kListBox: return L"listbox";
    }
    return L"";
}

bool StyleFitsKind(Kind kind, DWORD style) {
    DWORD want = StyleOfKind(kind);
    DWORD own = style & 0xFFFF;          // the class's own bits
    DWORD window = style & 0xFFFF0000;   // WS_ bits
    DWORD wantWindow = (want & 0xFFFF0000) | WS_CHILD | WS_VISIBLE;
    // Window bits must match exactly: a missing WS_TABSTOP fails, and so does an extra WS_GROUP.
    if (window != wantWindow) return false;
    switch (kind) {
    case kText: return (own & SS_TYPEMASK) == SS_LEFT;
    case kCheck: case kPush: case kDefault: return (own & BS_TYPEMASK) == (want & BS_TYPEMASK);
    // The style is a number in the two lowest bits, so they are compared as a whole. CBS_SORT is
    // refused because it would reorder the entries.
    case kList: return (own & 3) == CBS_DROPDOWNLIST && !(own & CBS_SORT);
    case kListBox: return own == (want & 0xFFFF);
    case kEdit: case kDigits: case kReadOnly: case kPassword:
        // No kind asks for ES_MULTILINE, so having it in the mask rejects multi-line fields. Bits
        // outside the mask, such as ES_CENTER, are ignored.
        return (own & (ES_AUTOHSCROLL | ES_NUMBER | ES_READONLY | ES_PASSWORD | ES_MULTILINE)) == (want & 0xFFFF);
    case kTab: return own == 0;
    }
    return false;
}

std::vector<BYTE> BuildDialogTemplate(const std::vector<ExpectedControl>& controls, short cx, short cy) {
    std::vector<BYTE> t;
    PutWord(t, 1);
    // This word after the version marks the template as extended; the field order and sizes below
    // depend on it.
    PutWord(t, 0xFFFF);
    PutDword(t, 0);
    PutDword(t, 0);
    PutDword(t, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS);
    PutWord(t, static_cast<WORD>(controls.size()));
    PutWord(t, 0);
    PutWord(t, 0);
    PutWord(t, static_cast<WORD>(cx));
    PutWord(t, static_cast<WORD>(cy));
    PutWord(t, 0);  // no menu
    PutWord(t, 0);  // dialog class
    PutText(t, L"Options");
    // The font fields, from the size to the face name, belong here only because DS_SETFONT is in
    // the style.
    PutWord(t, 8);
    PutWord(t, 0);
    t.push_back(0);
    t.push_back(1);
    PutText(t, L"MS Shell Dlg");
    for (const ExpectedControl& c : controls) {
        // Each item must start on a DWORD boundary, and the texts before it can end on any even
        // offset.
        Align(t);
        PutDword(t, 0);
        PutDword(t, 0);
        PutDword(t, StyleOfKind(c.kind) | WS_CHILD | WS_VISIBLE);
        PutWord(t, static_cast<WORD>(c.x));
        PutWord(t, static_cast<WORD>(c.y));
        PutWord(t, static_cast<WORD>(c.cx));
        PutWord(t, static_cast<WORD>(c.cy));
        PutDword(t, static_cast<DWORD>(c.id));
        PutText(t, ClassOfKind(c.kind).c_str());
        PutText(t, c.text);
        PutWord(t, 0);
    }
    return t;
}

// TRUE for WM_INITDIALOG lets the system set the first focus; FALSE leaves other messages to the
// default handling.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

namespace {

struct ControlBox {
    int id = 0;
    int tab = -1;  // -1: shown on every tab
    RECT rect = {};
};

// The rectangle is in screen coordinates, so boxes of different children compare directly.
ControlBox BoxOf(HWND control) {
    ControlBox box;
    box.id = GetDlgCtrlID(control);
    box.tab = OptionsTabOfControl(box.id);
    GetWindowRect(control, &box.rect);
    return box;
}

// Strict comparisons: a control ending at x = 100 and one starting at 100 touch but do not
// overlap.
bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace

std::vector<LayoutProblem> FindLayoutProblems(HWND dialog) {
    HWND tabs = GetDlgItem(dialog, IDC_OPT_TABS);
    // A dialog without the tab control gives an empty list, the same result as a layout with no
    // problems.
    if (!tabs) return {};
    const ControlBox tabControl = BoxOf(tabs);
    std::vector<ControlBox> boxes;
    // Visits direct children only, not the windows inside a combo box. Hidden ones count as well,
    // so pages that are not showing are checked too.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (child != tabs) boxes.push_back(BoxOf(child));
    std::vector<LayoutProblem> problems;
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const ControlBox& a = boxes[i];
            const ControlBox& b = boxes[j];
            // A control shown on every tab (-1) meets all others; controls of tabs 1 and 2 never
            // appear at once and may share a place.
            const bool together = a.tab < 0 || b.tab < 0 || a.tab == b.tab;
            if (together && Overlap(a.rect, b.rect)) problems.push_back({a.id, b.id});
        }
    // Always-shown controls are exempt, as they may lie outside the tab control. Second id 0 marks
    // this kind of problem for DescribeProblem.
    for (const ControlBox& box : boxes)
        if (box.tab >= 0 && !Inside(box.rect, tabControl.rect)) problems.push_back({box.id, 0});
    return problems;
}

std::string DescribeProblem(const LayoutProblem& problem) {
    if (problem.secondId == 0) return std::to_string(problem.firstId) + " runs past the tab control";
    return std::to_string(problem.firstId) + " overlaps " + std::to_string(problem.secondId);
}

}  // namespace options_testing
