/*
 * Cuts names and extensions out of paths purely as text, without touching the disk. HasExtension
 * builds on FileExtension and compares the result with a caller's list, folding ASCII letters
 * only, so the locale has no influence.
 */
#include "common/file_names.h"

namespace {

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool EqualIgnoringAsciiCase(const std::wstring& a, const wchar_t* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != L'\0'; ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    // Both must end together, or ".mp" would match ".mp3".
    return i == a.size() && b[i] == L'\0';
}

}  // namespace

std::wstring GetFileNameFromPath(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring FileNamePreferringBackslash(const std::wstring& path) {
    // For "C:\x\a/b" this gives "a/b", where GetFileNameFromPath gives "b".
    size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos) cut = path.find_last_of(L'/');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

std::wstring FileExtension(const std::wstring& path) {
    size_t dot = path.find_last_of(L'.');
    size_t slash = path.find_last_of(L"\\/");
    // In "a.b\c" the dot at 1 lies before the separator at 3, so it belongs to the folder.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return std::wstring();
    return path.substr(dot);
}

bool HasExtension(const std::wstring& path, const wchar_t* const* extensions, std::size_t count) {
    std::wstring extension = FileExtension(path);
    if (extension.empty()) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (extensions[i] && EqualIgnoringAsciiCase(extension, extensions[i])) return true;
    return false;
}
