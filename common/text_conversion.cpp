/*
 * Turns byte strings into UTF-16 and back. The system's converters do the code page and UTF-8
 * work, called once to measure and once more to fill a buffer of that size; UTF-16 and Latin-1
 * bytes are widened by hand, and UTF-8 is checked by hand. The functions share no state, so they
 * can be called in any order.
 */
#include "common/text_conversion.h"

#include <windows.h>

namespace {

std::wstring ToWide(const char* text, UINT codePage) {
    if (!text || !*text) return std::wstring();
    int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, out.data(), n);
    // With a length of -1 the count n includes the terminating zero, which is dropped here: "abc"
    // measures 4 and keeps 3.
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) { return ToWide(text.c_str(), CP_UTF8); }

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::wstring AnsiToWide(const char* text) { return ToWide(text, CP_ACP); }

bool CodePageToWide(const std::string& bytes, unsigned codePage, std::wstring& text) {
    if (bytes.empty()) {
        text.clear();
        return true;
    }
    // The system takes the length as an int: a larger size could turn negative in the cast, even
    // into -1, which means zero-terminated.
    if (bytes.size() > 0x7fffffff) return false;
    const int size = static_cast<int>(bytes.size());
    // No flags: some code pages (ISO-2022, UTF-7) refuse any.
    const int n = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (n <= 0) return false;
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (MultiByteToWideChar(codePage, 0, bytes.data(), size, out.data(), n) != n) return false;
    text = std::move(out);
    return true;
}

std::wstring Utf16BytesToWide(const std::string& bytes, size_t offset, bool littleEndian) {
    if (offset >= bytes.size()) return {};
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    std::wstring text((bytes.size() - offset) / 2, L'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char* unit = b + 2 * i;
        // The order decides which byte is shifted: 41 00 gives 0x0041 when little-endian and
        // 0x4100 when big-endian.
        text[i] = static_cast<wchar_t>(littleEndian ? unit[0] | (unit[1] << 8) : (unit[0] << 8) | unit[1]);
    }
    return text;
}

bool Utf16FileText(const std::string& bytes, std::wstring& text) {
    if (bytes.size() < 2) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool little = b[0] == 0xFF && b[1] == 0xFE;
    if (!little && !(b[0] == 0xFE && b[1] == 0xFF)) return false;
    text = Utf16BytesToWide(bytes, 2, little);
    return true;
}

bool IsValidUtf8(const std::string& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const unsigned char lead = b[i];
        size_t length;
        // Only the second byte's range depends on the lead: E0 80 80 fails because 80 is below A0,
        // while E0 A0 80 is U+0800 and passes.
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (lead < 0x80) length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // The subtraction cannot wrap, since i < n here. A sequence cut off by the end of the
        // bytes fails before the loop below could read past them.
        if (n - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char c = b[i + k];
            if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return false;
        }
        i += length;
    }
    return true;
}

std::wstring Latin1ToWide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    // Through unsigned char first: where char is signed, E9 would otherwise widen to FFE9 instead
    // of 00E9.
    for (char c : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}
