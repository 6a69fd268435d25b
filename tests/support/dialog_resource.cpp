// Reading DIALOGEX templates back from a module's resources.
#include "tests/support/dialog_resource.h"

#include <cstring>
#include <cwctype>

namespace testing_support {

namespace {

// A cursor over the template's bytes. A read past the end returns 0 and clears ok_, which nothing
// sets again, so the parser can read many fields in a row and check once at the end.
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
        // A failed read also yields 0, so a text cut off by the end of the data ends the loop too.
        for (WORD c = Word(); ok_ && c; c = Word()) text += static_cast<wchar_t>(c);
        return text;
    }
    // sz_Or_Ord: none, an ordinal (as its number) or a text.
    std::wstring TextOrOrdinal(WORD* ordinal) {
        *ordinal = 0;
        // The first word decides the form: 0 is none, 0xFFFF says an ordinal follows, and anything
        // else is already the first character and must be kept. The words 0xFFFF, 0x0080 give
        // ordinal 0x80 and an empty text.
        WORD first = Word();
        if (first == 0) return std::wstring();
        if (first == 0xFFFF) {
            *ordinal = Word();
            return std::wstring();
        }
        std::wstring text(1, static_cast<wchar_t>(first));
        return text + Text();
    }
    // Rounds the offset from the start of the template up to a multiple of 4: 5 becomes 8 and 8
    // stays.
    void AlignDword() { at_ = (at_ + 3) & ~size_t(3); }
    void Skip(size_t n) { at_ += n; ok_ = ok_ && at_ <= size_; }

private:
    // Copies all n bytes or none, and a failed read does not move the position.
    void Take(void* out, size_t n) {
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

// Windows ignores case in class names, so one spelling lets tests compare them directly.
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
    // Ordinals outside the predefined controls stay visible as a number: 0x90 gives \"#144\".
    default: return L"#" + std::to_wstring(ordinal);
    }
}

BOOL CALLBACK CollectDialogId(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) {
    // A resource named by number has the number itself in place of the pointer. Those named by
    // text are skipped, and TRUE keeps the enumeration going.
    if (IS_INTRESOURCE(name)) reinterpret_cast<std::vector<int>*>(list)->push_back(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
    return TRUE;
}

}  // namespace

// Fields are read strictly in the order they are stored, so even unused ones must be read to reach
// the next. Items are appended, so pass a fresh DialogTemplate; after a false result it may be
// partly filled.
bool ReadDialogTemplate(HMODULE module, int id, DialogTemplate* dialog) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!data) return false;
    Reader r(data, SizeofResource(module, found));
    WORD version = r.Word(), signature = r.Word();
    // An older DIALOG template has its style in these four bytes and a different layout after
    // them, so it is turned down.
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
    // The font fields exist only when the style asks for a font. Reading them regardless would
    // consume the first item's bytes.
    if (dialog->style & (DS_SETFONT | DS_SHELLFONT)) {
        dialog->pointSize = r.Word();
        dialog->weight = r.Word();
        dialog->italic = r.Byte();
        dialog->charset = r.Byte();
        dialog->font = r.Text();
    }
    for (WORD i = 0; i < count && r.ok(); ++i) {
        // Each item starts on a 4-byte boundary, while the texts before it can end on any even
        // offset.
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
        item.className = ordinal ? ClassOfOrdinal(ordinal) : Lower(name);
        // A control whose title is an ordinal, such as an icon's, ends up with an empty text.
        item.text = r.TextOrOrdinal(&ordinal);
        WORD extra = r.Word();
        // Creation data of this many bytes follows the item; without the skip the next item would
        // be read from the middle of it.
        r.Skip(extra);
        dialog->items.push_back(item);
    }
    return r.ok();
}

std::vector<int> DialogResourceIds(HMODULE module) {
    std::vector<int> ids;
    EnumResourceNamesW(module, reinterpret_cast<LPCWSTR>(RT_DIALOG), CollectDialogId, reinterpret_cast<LONG_PTR>(&ids));
    return ids;
}

}  // namespace testing_support
