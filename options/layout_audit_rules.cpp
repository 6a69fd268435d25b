// The layout audit's measuring rules and report text.
#include "options/layout_audit_rules.h"

#include <cwchar>
#include <cwctype>

#include "common/text_conversion.h"

namespace {

// Both lengths are compared first, so the loop can index either string without a bound check.
// Folding goes character by character: "BUTTON" matches "Button", "Buttons" fails on length.
bool SameName(const std::wstring& a, const wchar_t* b) {
    size_t length = std::wcslen(b);
    if (a.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return true;
}

} // namespace

std::wstring DrawnCaption(const std::wstring& text) {
    std::wstring drawn;
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound check lets a final "&" fall through and be kept. "R&&D &" becomes "R&D &": the
        // first mark is skipped and the second copied, while the last has no follower.
        if (text[i] == L'&' && i + 1 < text.size()) {
            ++i;  // "&x" draws x, "&&" draws one "&"
        }
        drawn += text[i];
    }
    return drawn;
}

bool IsMeasuredClass(const std::wstring& className) {
    return SameName(className, L"Static") || SameName(className, L"Button");
}

int AuditMargin(const std::wstring& className, unsigned long style) {
    // "Static" is answered first because the low style bits below mean a button type only for
    // "Button". A style of 0x50010003 leaves 3, an automatic check box, so 18.
    if (SameName(className, L"Static")) return 2;
    switch (style & 0xF) {
    case 2: case 3: case 4: case 5: case 6: case 9: return 18;
    default: return 10;
    }
}

std::wstring AuditEntryLine(const AuditEntry& entry) {
    // 57 characters plus three dots make exactly 60, so a 61-character text also ends up at 60.
    std::wstring text = entry.text.size() > 60 ? entry.text.substr(0, 57) + L"..." : entry.text;
    wchar_t line[768] = {};
    std::swprintf(line, 768, L"  [%d] %ls \u2014 \"%ls\" (needs %d px, has %d px)\n", entry.controlId,
                  entry.className.c_str(), text.c_str(), entry.neededWidth, entry.availableWidth);
    return line;
}

std::wstring AuditReportText(const std::vector<AuditEntry>& entries, const std::wstring& heading) {
    std::wstring text = heading + L"\n\n";
    for (const AuditEntry& entry : entries) text += AuditEntryLine(entry);
    return text;
}

std::string AuditReportFileBytes(const std::wstring& text) {
    std::wstring crlf;
    for (wchar_t c : text) {
        // Expects bare "\n" line ends, as AuditReportText writes them; a "\r\n" already in the
        // text would gain a second "\r".
        if (c == L'\n') crlf += L'\r';
        crlf += c;
    }
    return "\xEF\xBB\xBF" + WideToUtf8(crlf);
}
