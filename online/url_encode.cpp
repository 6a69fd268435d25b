/*
 * Encodes a query value in three steps: UrlEncodeQuery joins the UTF-16 units into code points,
 * AppendUtf8Escapes splits each of them into one to four UTF-8 bytes, and AppendEscaped writes a
 * byte as "%XX".
 */
#include "online/url_encode.h"

namespace {

void AppendEscaped(std::wstring& out, unsigned byte) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    out += L'%';
    out += kHex[(byte >> 4) & 0xF];
    out += kHex[byte & 0xF];
}

void AppendUtf8Escapes(std::wstring& out, char32_t cp) {
    if (cp < 0x80) {
        AppendEscaped(out, cp);
    } else if (cp < 0x800) {
        // For U+00E9 the two bytes are C3 and A9, written "%C3%A9".
        AppendEscaped(out, 0xC0 | (cp >> 6));
        AppendEscaped(out, 0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        AppendEscaped(out, 0xE0 | (cp >> 12));
        AppendEscaped(out, 0x80 | ((cp >> 6) & 0x3F));
        AppendEscaped(out, 0x80 | (cp & 0x3F));
    } else {
        AppendEscaped(out, 0xF0 | (cp >> 18));
        AppendEscaped(out, 0x80 | ((cp >> 12) & 0x3F));
        AppendEscaped(out, 0x80 | ((cp >> 6) & 0x3F));
        AppendEscaped(out, 0x80 | (cp & 0x3F));
    }
}

// Explicit ASCII ranges keep the answer independent of the locale; an accented letter is escaped.
bool IsUnreserved(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' ||
           c == L'.' || c == L'_' || c == L'~';
}

}  // namespace

std::wstring UrlEncodeQuery(const std::wstring& value) {
    std::wstring out;
    out.reserve(value.size() * 3);
    for (size_t i = 0; i < value.size(); ++i) {
        const wchar_t c = value[i];
        if (IsUnreserved(c)) {
            out += c;
        } else if (c == L' ') {
            out += L'+';
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 &&
                   value[i + 1] <= 0xDFFF) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
            // written "%F0%9F%98%80".
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (value[i + 1] - 0xDC00);
            AppendUtf8Escapes(out, cp);
            // Skips the low half, which would otherwise be taken for a lone one and add a U+FFFD.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendUtf8Escapes(out, 0xFFFD);
        } else {
            AppendUtf8Escapes(out, static_cast<char32_t>(c));
        }
    }
    return out;
}
