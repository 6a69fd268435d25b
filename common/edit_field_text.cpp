/*
 * Copies the text while tracking where the current output line began and its last space, breaks
 * lines that reach the limit, and finally shortens a result that is too long. Positions refer to
 * the output, not the input, because inserted breaks shift them.
 */
#include "common/edit_field_text.h"

#include <algorithm>

namespace {

constexpr std::size_t kParagraphChars = 1000;
constexpr std::size_t npos = std::wstring::npos;

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::wstring EditFieldText(const std::wstring& text) {
    std::wstring out;
    out.reserve(std::min(text.size(), kEditFieldLimit) + 8);
    std::size_t lineStart = 0, lastSpace = npos;
    for (std::size_t i = 0; i < text.size() && out.size() <= kEditFieldLimit; ++i) {
        const wchar_t c = text[i];
        if (c == L'\n') {
            out.push_back(c);
            lineStart = out.size();
            lastSpace = npos;
            continue;
        }
        // No break goes before a carriage return or a low surrogate, which would split a line end
        // or a pair.
        if (out.size() - lineStart >= kParagraphChars && c != L'\r' && !IsLowSurrogate(c)) {
            if (lastSpace != npos && lastSpace > lineStart) {
                out[lastSpace] = L'\r';
                out.insert(lastSpace + 1, 1, L'\n');
                // The space became the carriage return, so the new line starts two places on.
                lineStart = lastSpace + 2;
            } else {
                out += L"\r\n";
                lineStart = out.size();
            }
            lastSpace = npos;
        }
        if (c == L' ') lastSpace = out.size();
        out.push_back(c);
    }
    if (out.size() <= kEditFieldLimit) return out;
    std::size_t cut = kEditFieldLimit - 3;
    if (IsHighSurrogate(out[cut - 1])) --cut;  // a pair stays whole
    if (out[cut - 1] == L'\r') --cut;          // and so does a line end
    out.resize(cut);
    return out + L"...";
}
