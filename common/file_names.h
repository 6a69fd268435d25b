#pragma once
// The file name part of a path or an address. Two rules exist on purpose:
// most texts cut at the last separator of either kind; the spoken track name
// and the source text prefer a backslash and fall back to a forward slash, so
// an address inside a Windows path keeps its slashes.
#include <cstddef>
#include <string>

// The longest path, in characters, that the system's file functions take.
inline constexpr std::size_t kMaxPathLength = 32767;

// The text after the last '\' or '/' (empty when the path ends with one); the
// whole text when there is none. For an address: its last segment, query
// string included.
std::wstring GetFileNameFromPath(const std::wstring& path);

// The text after the last '\'; without one, after the last '/'; else all.
std::wstring FileNamePreferringBackslash(const std::wstring& path);

// The extension of the file name with its dot, as written (".MP3"); empty
// when the name has no dot. A dot in a folder name is not an extension.
std::wstring FileExtension(const std::wstring& path);

// The extension is one of `extensions` (each written with its dot, ASCII),
// ignoring the case of ASCII letters.
bool HasExtension(const std::wstring& path, const wchar_t* const* extensions, std::size_t count);
template <std::size_t N>
bool HasExtension(const std::wstring& path, const wchar_t* const (&extensions)[N]) {
    return HasExtension(path, extensions, N);
}
