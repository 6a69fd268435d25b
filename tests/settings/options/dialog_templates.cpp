/*
 * Parses a DIALOGEX resource into plain structs and writes such a template into a byte vector,
 * with the fields in the same order both ways. Reading goes through a bounds-checked cursor that
 * remembers a failed read, so the parser needs no check after each field. Writing appends raw
 * values and pads to four bytes ahead of each control. One style table per control kind serves
 * both the builder and the style check, so the two agree on what a kind looks like.
 */
#include "tests/settings/options/dialog_templates.h"

#include <commctrl.h>

#include <cwctype>

namespace options_testing {

namespace {

// Cursor over bytes it does not own, so they must outlive it. A failed read gives zero and leaves
// ok() false for good, which lets callers read a run of fields and check once.
class Reader {
public:
    Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    WORD Word() {
        WORD v = 0;
        Take(&v, 2);
        return v;
    }
    DWORD Dword() {
        DWORD v = 0;
        Take(&v, 4);
        return v;
    }
    short Short() { return static_cast<short>(Word()); }
    BYTE Byte() {
        BYTE v = 0;
        Take(&v, 1);
        return v;
    }
    std::wstring Text() {
        std::wstring text;
        for (WORD c = Word(); ok_ && c; c = Word()) text += static_cast<wchar_t>(c);
        return text;
    }
    // sz_Or_Ord: none, an ordinal (as its number) or a text.
    std::wstring TextOrOrdinal(WORD* ordinal) {
        *ordinal = 0;
        // The first word tells the forms apart: 0 is none, 0xFFFF announces an ordinal in the next
        // word, and anything else is already the first character of the text and must be kept.
        WORD first = Word();
        if (first == 0) return std::wstring();
        if (first == 0xFFFF) {
            *ordinal = Word();
            return std::wstring();
        }
        std::wstring text(1, static_cast<wchar_t>(first));
        return text + Text();
    }
    // Rounds the offset from the start of the template up to a multiple of four: 5 becomes 8, 8
    // stays 8. It may pass the end; the next read then fails.
    void AlignDword() { at_ = (at_ + 3) & ~size_t(3); }
    void Skip(size_t n) { at_ += n; ok_ = ok_ && at_ <= size_; }

private:
    void Take(void* out, size_t n) {
        // A read that would cross the end copies nothing and does not advance: with one byte left,
        // Word() fails.
        if (at_ + n > size_) {
            ok_ = false;
            return;
        }
        memcpy(out, data_ + at_, n);
        at_ += n;
    }
    const BYTE* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring ClassOfOrdinal(WORD ordinal) {
    switch (ordinal) {
    case 0x80: return L"button";
    case 0x81: return L"edit";
    case 0x82: return L"static";
    case 0x83: return L"listbox";
    case 0x84: return L"scrollbar";
    case 0x85: return L"combobox";
    default: return L"#" + std::to_wstring(ordinal);
    }
}

void Put(std::vector<BYTE>& out, const void* data, size_t n) {
    const BYTE* p = static_cast<const BYTE*>(data);
    out.insert(out.end(), p, p + n);
}
void PutWord(std::vector<BYTE>& out, WORD v) { Put(out, &v, 2); }
void PutDword(std::vector<BYTE>& out, DWORD v) { Put(out, &v, 4); }
void PutText(std::vector<BYTE>& out, const wchar_t* text) {
    for (; *text; ++text) PutWord(out, static_cast<WORD>(*text));
    PutWord(out, 0);
}
// Pads relative to the start of the vector, matching AlignDword on the reading side.
void Align(std::vector<BYTE>& out) {
    while (out.size() % 4) out.push_back(0);
}

// Holds only what distinguishes a kind; callers add WS_CHILD and WS_VISIBLE themselves.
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

// Items are appended to the dialog, so pass a fresh one. On false it may be partly filled and
// should not be used.
bool ReadDialogTemplate(HMODULE module, int id, DialogTemplate* dialog) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!data) return false;
    Reader r(data, SizeofResource(module, found));
    // The two declarators are evaluated left to right, so version is the first word and signature
    // the second.
    WORD version = r.Word(), signature = r.Word();
    dialog->extended = version == 1 && signature == 0xFFFF;
    if (!dialog->extended) return false;
    r.Dword();  // help id
    dialog->exStyle = r.Dword();
    dialog->style = r.Dword();
    WORD count = r.Word();
    dialog->x = r.Short();
    dialog->y = r.Short();
    dialog->cx = r.Short();
    dialog->cy = r.Short();
    WORD ordinal = 0;
    r.TextOrOrdinal(&ordinal);  // menu
    r.TextOrOrdinal(&ordinal);  // class
    dialog->title = r.Text();
    if (dialog->style & (DS_SETFONT | DS_SHELLFONT)) {
        dialog->pointSize = r.Word();
        dialog->weight = r.Word();
        dialog->italic = r.Byte();
        dialog->charset = r.Byte();
        dialog->font = r.Text();
    }
    for (WORD i = 0; i < count && r.ok(); ++i) {
        r.AlignDword();
        DialogItem item;
        r.Dword();  // help id
        item.exStyle = r.Dword();
        item.style = r.Dword();
        item.x = r.Short();
        item.y = r.Short();
        item.cx = r.Short();
        item.cy = r.Short();
        item.id = static_cast<int>(r.Dword());
        std::wstring name = r.TextOrOrdinal(&ordinal);
        // TextOrOrdinal clears ordinal on each call, so a nonzero value here belongs to this
        // item's class. The next call overwrites it, and a text given as an ordinal leaves
        // item.text empty.
        item.className = ordinal ? ClassOfOrdinal(ordinal) : Lower(name);
        item.text = r.TextOrOrdinal(&ordinal);
        WORD extra = r.Word();
        // Creation data has to be stepped over by its byte length, or the next item would be read
        // from the middle of it.
        r.Skip(extra);
        dialog->items.push_back(item);
    }
    return r.ok();
}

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
    // The window bits must match exactly, extra ones included: an edit needs 0x50810000, and
    // adding WS_VSCROLL makes it fail.
    if (window != wantWindow) return false;
    switch (kind) {
    case kText: return (own & SS_TYPEMASK) == SS_LEFT;
    case kCheck: case kPush: case kDefault: return (own & BS_TYPEMASK) == (want & BS_TYPEMASK);
    // The two low bits hold the combo box type as a number, so they are compared as a whole; a
    // sorted list is refused.
    case kList: return (own & 3) == CBS_DROPDOWNLIST && !(own & CBS_SORT);
    case kListBox: return own == (want & 0xFFFF);
    case kEdit: case kDigits: case kReadOnly: case kPassword:
        // ES_MULTILINE is in the mask though no kind asks for it, so a multi-line edit never fits.
        // Edit bits outside the mask are ignored.
        return (own & (ES_AUTOHSCROLL | ES_NUMBER | ES_READONLY | ES_PASSWORD | ES_MULTILINE)) == (want & 0xFFFF);
    case kTab: return own == 0;
    }
    return false;
}

std::vector<BYTE> BuildDialogTemplate(const std::vector<ExpectedControl>& controls, short cx, short cy) {
    std::vector<BYTE> t;
    PutWord(t, 1);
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
    PutWord(t, 8);
    PutWord(t, 0);
    t.push_back(0);
    t.push_back(1);
    PutText(t, L"MS Shell Dlg");
    for (const ExpectedControl& c : controls) {
        // Each item must start on a DWORD boundary, and the texts before it can end off one.
        Align(t);
        PutDword(t, 0);
        PutDword(t, 0);
        PutDword(t, StyleOfKind(c.kind) | WS_CHILD | WS_VISIBLE);
        PutWord(t, static_cast<WORD>(c.x));
        PutWord(t, static_cast<WORD>(c.y));
        PutWord(t, static_cast<WORD>(c.cx));
        PutWord(t, static_cast<WORD>(c.cy));
        PutDword(t, static_cast<DWORD>(c.id));
        // The class goes in by name, so the tab control's class must be registered before a dialog
        // is created from these bytes.
        PutText(t, ClassOfKind(c.kind).c_str());
        PutText(t, c.text);
        PutWord(t, 0);
    }
    return t;
}

// TRUE for WM_INITDIALOG lets the system set the initial focus; 0 for other messages leaves them
// to default handling.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

std::string DescribeProblem(const LayoutProblem& problem) {
    if (problem.secondId == 0) return std::to_string(problem.firstId) + " runs past the tab control";
    return std::to_string(problem.firstId) + " overlaps " + std::to_string(problem.secondId);
}

}  // namespace options_testing
