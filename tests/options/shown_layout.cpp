// The layout audit's measurement of a shown dialog, from another process.
#include "tests/options/shown_layout.h"

#include <commctrl.h>

#include "common/text_conversion.h"
#include "options/layout_audit_rules.h"
#include "tests/support/player_harness.h"

namespace options_testing {

namespace {

// The audit takes one snapshot of the dialog's visible direct children, then runs each check over
// that same list: captions first, then overlapping pairs, then the dialog's bounds. Rectangles are
// kept in screen coordinates, so controls compare directly with each other, and the client area
// has to be mapped to the screen before it is compared.
struct Shown {
    HWND window = nullptr;
    int id = 0;
    std::wstring className, text;
    LONG style = 0;
    RECT rect = {};
};

std::vector<Shown> ShownChildren(HWND dialog) {
    std::vector<Shown> shown;
    // Only direct children are walked, so controls nested in a child window are not listed.
    // IsWindowVisible also looks at the parents, so a hidden dialog yields an empty list.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        Shown control;
        control.window = child;
        control.id = GetDlgCtrlID(child);
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        control.className = name;
        control.text = testing_support::WindowText(child);
        control.style = GetWindowLongW(child, GWL_STYLE);
        GetWindowRect(child, &control.rect);
        shown.push_back(control);
    }
    return shown;
}

bool IsClass(const Shown& control, const wchar_t* name) { return _wcsicmp(control.className.c_str(), name) == 0; }

// The button type is a number in the low style bits, not a set of flags, so it is masked out and
// compared whole.
bool IsGroupBox(const Shown& control) {
    return IsClass(control, L"Button") && (control.style & BS_TYPEMASK) == BS_GROUPBOX;
}

// Static texts that wrap their words onto the next line.
bool Wraps(const Shown& control) {
    // SS_LEFT is zero and cannot be tested as a flag, hence the mask. An ellipsis style keeps the
    // text on one line, so such a control must fit by width.
    const LONG type = control.style & SS_TYPEMASK;
    return IsClass(control, L"Static") && (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) &&
           !(control.style & (SS_ENDELLIPSIS | SS_PATHELLIPSIS | SS_WORDELLIPSIS));
}

std::string Name(const Shown& control) {
    return std::to_string(control.id) + " \"" + WideToUtf8(control.text) + "\"";
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// The caption's fault, empty when it fits.
std::string CaptionFault(HDC dc, const Shown& control) {
    if (!IsMeasuredClass(control.className) || control.text.empty()) return "";
    const std::wstring drawn = DrawnCaption(control.text);
    SIZE extent = {};
    GetTextExtentPoint32W(dc, drawn.c_str(), static_cast<int>(drawn.size()), &extent);
    const int margin = AuditMargin(control.className, static_cast<unsigned long>(control.style));
    const int needed = extent.cx + margin;
    const int width = Width(control.rect);
    if (needed <= width) return "";
    if (Wraps(control)) {
        // DT_CALCRECT draws nothing: it keeps the given width and grows the height to the wrapped
        // lines, but widens the rectangle when a single word is too long. With 96 px to fill, a
        // 120 px word returns a width of 120, which the width test below catches.
        RECT lines = {0, 0, width - margin, 0};
        UINT format = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | ((control.style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
        DrawTextW(dc, control.text.c_str(), static_cast<int>(control.text.size()), &lines, format);
        if (Height(lines) <= Height(control.rect) && Width(lines) <= width - margin) return "";
        return Name(control) + " needs " + std::to_string(Height(lines)) + " px of height, has " +
               std::to_string(Height(control.rect));
    }
    return Name(control) + " needs " + std::to_string(needed) + " px, has " + std::to_string(width);
}

}  // namespace

HFONT CreateTemplateFont(const testing_support::DialogTemplate& dialog) {
    if (dialog.font.empty()) return nullptr;
    HDC screen = GetDC(nullptr);
    // A point is 1/72 inch: 9 points at 96 dpi give 12 pixels. The height is passed negative to
    // ask for character height, not cell height.
    const int pixels = MulDiv(dialog.pointSize, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontW(-pixels, 0, 0, 0, dialog.weight, dialog.italic, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                       PROOF_QUALITY, FF_DONTCARE, dialog.font.c_str());
}

int HorizontalBaseUnit(HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent = {};
    GetTextExtentPoint32W(dc, kLetters, 52, &extent);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    // Dividing by 26 gives twice the average letter width, and adding one before halving rounds
    // it: 338 px gives 13, then 7.
    return (extent.cx / 26 + 1) / 2;
}

std::vector<std::string> ShownLayoutFaults(HWND dialog, HFONT font, const std::string& where) {
    std::vector<std::string> faults;
    const std::vector<Shown> shown = ShownChildren(dialog);

    HDC dc = GetDC(nullptr);
    // Without a font the DC keeps its default one, and the null `previous` skips the restore.
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    for (const Shown& control : shown) {
        const std::string fault = CaptionFault(dc, control);
        if (!fault.empty()) faults.push_back(where + ": " + fault);
    }
    if (previous) SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);

    for (size_t i = 0; i < shown.size(); ++i) {
        if (IsClass(shown[i], WC_TABCONTROLW) || IsGroupBox(shown[i])) continue;
        // Starting at i + 1 reports each pair once. Controls that merely touch, one ending at 100
        // where the next starts, do not intersect.
        for (size_t j = i + 1; j < shown.size(); ++j) {
            if (IsClass(shown[j], WC_TABCONTROLW) || IsGroupBox(shown[j])) continue;
            RECT both;
            if (IntersectRect(&both, &shown[i].rect, &shown[j].rect))
                faults.push_back(where + ": " + Name(shown[i]) + " overlaps " + Name(shown[j]));
        }
    }

    RECT client;
    GetClientRect(dialog, &client);
    MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
    for (const Shown& control : shown) {
        RECT inside;
        // The intersection equals the control only when it lies wholly inside: 10 to 210 against a
        // client of 0 to 200 leaves 10 to 200, a fault.
        IntersectRect(&inside, &control.rect, &client);
        if (!EqualRect(&inside, &control.rect)) faults.push_back(where + ": " + Name(control) + " runs past the dialog");
    }
    return faults;
}

}  // namespace options_testing
