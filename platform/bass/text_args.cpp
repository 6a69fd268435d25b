// Conversions of the public calls' text arguments.
#include "platform/bass/text_args.h"

#include "bass.h"

namespace bass_standin {

// Turns a text argument into UTF-16 or 8-bit text, with BASS_UNICODE in the flags deciding how the
// pointer is read. Each conversion calls the Windows function twice, first for the length and then
// for the text, and gives an empty string when the first call fails.
std::wstring WideTextArg(const void* text, DWORD flags) {
    if (!text) return L"";
    if (flags & BASS_UNICODE) return static_cast<const wchar_t*>(text);
    const char* narrow = static_cast<const char*>(text);
    const int n = MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);  // NUL included
    if (n <= 1) return L"";
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, w.data(), n);
    // n counts the NUL: "abc" gives n = 4, and the string is cut to 3.
    w.resize(size_t(n - 1));
    return w;
}

std::string NarrowTextArg(const void* text, DWORD flags) {
    if (!text) return "";
    if (!(flags & BASS_UNICODE)) return static_cast<const char*>(text);
    return Utf8OfWide(static_cast<const wchar_t*>(text));
}

std::string Utf8OfWide(const wchar_t* text) {
    if (!text) return "";
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);  // NUL included
    if (n <= 1) return "";
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
    s.resize(size_t(n - 1));
    return s;
}

} // namespace bass_standin
