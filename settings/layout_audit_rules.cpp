// The layout audit's measuring rules, collision check and report text.
#include "settings/layout_audit_rules.h"

#include <cwchar>
#include <cwctype>

#include "common/text_conversion.h"

namespace {

// Ignores case, as window class names do. Lengths are compared first, so the loop can index both
// strings with one counter.
bool SameName(const std::wstring& a, const wchar_t* b) {
    size_t length = std::wcslen(b);
    if (a.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return true;
}

// The comparisons are strict, so boxes that only share an edge do not overlap: one ending at x =
// 50 and one starting at 50 pass.
bool Overlap(const ControlBox& a, const ControlBox& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Edges may coincide with the outer box and still count as inside.
bool Inside(const ControlBox& inner, const ControlBox& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

} // namespace

std::wstring DrawnCaption(const std::wstring& text) {
    std::wstring drawn;
    for (size_t i = 0; i < text.size(); ++i) {
        // An "&" at the very end has nothing after it to mark, so it is kept as an ordinary
        // character.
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

// For classes other than Static only the low four bits of the style count: 0x10003 gives 3, hence
// 18, whatever the higher flags are.
int AuditMargin(const std::wstring& className, unsigned long style) {
    if (SameName(className, L"Static")) return 2;
    switch (style & 0xF) {
    case 2: case 3: case 4: case 5: case 6: case 9: return 18;
    default: return 10;
    }
}

std::wstring AuditEntryLine(const AuditEntry& entry) {
    // A text of 61 or more units is cut to 57 plus three dots, 60 in all; one of exactly 60 stays
    // whole.
    std::wstring text = entry.text.size() > 60 ? entry.text.substr(0, 57) + L"..." : entry.text;
    wchar_t line[768] = {};
    std::swprintf(line, 768, L"  [%d] %ls \u2014 \"%ls\" (needs %d px, has %d px)\n", entry.controlId,
                  entry.className.c_str(), text.c_str(), entry.neededWidth, entry.availableWidth);
    return line;
}

std::wstring LayoutProblemLine(const LayoutProblem& problem) {
    wchar_t line[256] = {};
    // A second id of 0 is the mark FindLayoutProblems sets for a control outside the tab control.
    if (problem.secondId == 0) {
        std::swprintf(line, 256, L"  [%d] %ls runs past the tab control\n", problem.firstId,
                      problem.firstClass.c_str());
    } else {
        std::swprintf(line, 256, L"  [%d] %ls overlaps [%d] %ls\n", problem.firstId, problem.firstClass.c_str(),
                      problem.secondId, problem.secondClass.c_str());
    }
    return line;
}

// Lists every overlap first, then the controls outside the tab control, which is itself left out
// of the pairs because the page controls lie on it.
std::vector<LayoutProblem> FindLayoutProblems(const std::vector<ControlBox>& controls, const ControlBox& tabControl) {
    std::vector<LayoutProblem> problems;
    for (size_t i = 0; i < controls.size(); ++i) {
        const ControlBox& a = controls[i];
        if (a.id == tabControl.id) continue;
        // Starting at i + 1 reports each pair once and never pairs a control with itself.
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const ControlBox& b = controls[j];
            if (b.id == tabControl.id) continue;
            // A negative tab means shown on every page: -1 and 2 can collide, 1 and 2 cannot.
            bool together = a.tab < 0 || b.tab < 0 || a.tab == b.tab;
            if (together && Overlap(a, b)) problems.push_back({a.id, a.className, b.id, b.className});
        }
    }
    for (const ControlBox& box : controls) {
        if (box.tab >= 0 && !Inside(box, tabControl)) problems.push_back({box.id, box.className, 0, L""});
    }
    return problems;
}

std::wstring AuditReportText(const std::vector<AuditEntry>& entries, const std::vector<LayoutProblem>& problems,
                             const std::wstring& truncatedHeading, const std::wstring& problemHeading) {
    std::wstring text;
    if (!entries.empty()) {
        text += truncatedHeading + L"\n\n";
        for (const AuditEntry& entry : entries) text += AuditEntryLine(entry);
    }
    if (!problems.empty()) {
        // The blank line separates two sections, so a report with problems alone starts at its
        // heading.
        if (!text.empty()) text += L"\n";
        text += problemHeading + L"\n\n";
        for (const LayoutProblem& problem : problems) text += LayoutProblemLine(problem);
    }
    return text;
}

// Expects bare "\n" line ends, since each one gains a "\r". The leading bytes are the UTF-8 byte
// order mark, present even for an empty text.
std::string AuditReportFileBytes(const std::wstring& text) {
    std::wstring crlf;
    for (wchar_t c : text) {
        if (c == L'\n') crlf += L'\r';
        crlf += c;
    }
    return "\xEF\xBB\xBF" + WideToUtf8(crlf);
}
