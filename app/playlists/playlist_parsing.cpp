// Text rules of playlist files; no system calls, so they are tested alone.
#include "app/playlists/playlist_parsing.h"

#include "common/text_conversion.h"

namespace {

// Splits playlist text into entry lines, makes entries full paths and writes the saved form, by
// looking at characters alone; whether a path exists is not checked. Both M3uEntryLines overloads
// run one template, and JoinPlaylistEntry uses the small path tests here to choose how an entry
// meets its base folder. No state is kept between calls.
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsDrivePath(const std::wstring& text) { return text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == L':'; }
bool IsUncPath(const std::wstring& text) { return text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]); }

// The root a leading separator refers to: "C:" of "C:\Lists\", or
// "\\server\share" of "\\server\share\Lists\"; empty when the base has none.
std::wstring RootOf(const std::wstring& base) {
    if (IsDrivePath(base)) return base.substr(0, 2);
    if (!IsUncPath(base)) return std::wstring();
    size_t server = base.find_first_of(L"\\/", 2);
    if (server == std::wstring::npos) return base;
    // For "\\server\share\Lists\" the separators are found at 8 and 14, so the first 14
    // characters, "\\server\share", are the root.
    size_t share = base.find_first_of(L"\\/", server + 1);
    return share == std::wstring::npos ? base : base.substr(0, share);
}

}  // namespace

namespace {

// The entry lines of a text from `pos` on, bytes or UTF-16 alike.
template <typename Text>
std::vector<Text> EntryLines(const Text& text, size_t pos) {
    std::vector<Text> lines;
    const size_t size = text.size();
    while (pos < size) {
        size_t end = text.find('\n', pos);
        if (end == Text::npos) end = size;
        size_t first = pos;
        size_t last = end;
        // Moved on before the line is judged, so that the continue below cannot repeat it; a last
        // line without LF sets this past the size and ends the loop.
        pos = end + 1;
        while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
        while (last > first) {
            auto c = text[last - 1];
            if (c != '\r' && c != '\n' && c != '\t' && c != ' ') break;
            --last;
        }
        // Tested after trimming, so an indented '#' line is left out too.
        if (first == last || text[first] == '#') continue;
        lines.emplace_back(text, first, last - first);
    }
    return lines;
}

}  // namespace

std::vector<std::string> M3uEntryLines(const std::string& bytes) {
    // Left in place, the mark would hide a '#' at the start of the first line.
    return EntryLines(bytes, bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0);
}

std::vector<std::wstring> M3uEntryLines(const std::wstring& text) { return EntryLines(text, 0); }

std::wstring FolderOfPath(const std::wstring& path) {
    size_t at = path.find_last_of(L"\\/");
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at + 1);
}

std::wstring JoinFolderAndName(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty()) return name;
    if (IsSeparator(folder.back())) return folder + name;
    return folder + L"\\" + name;
}

bool HasAddressScheme(const std::wstring& text) {
    size_t colon = text.find(L"://");
    if (colon == std::wstring::npos || colon < 2 || !IsAsciiLetter(text[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        wchar_t c = text[i];
        if (!IsAsciiLetter(c) && !(c >= L'0' && c <= L'9') && c != L'+' && c != L'-' && c != L'.') return false;
    }
    return true;
}

std::wstring JoinPlaylistEntry(const std::wstring& baseFolder, const std::wstring& entry) {
    if (HasAddressScheme(entry) || IsDrivePath(entry) || IsUncPath(entry)) return entry;
    // The UNC test above must come first, as those paths also start with a separator. With the
    // base "D:\Lists\", "\Music\a.mp3" becomes "D:\Music\a.mp3".
    if (!entry.empty() && IsSeparator(entry[0])) return RootOf(baseFolder) + entry;
    return baseFolder + entry;
}

std::string M3uFileBytes(const std::vector<std::wstring>& entries) {
    std::string bytes = "\xEF\xBB\xBF#EXTM3U\r\n";
    for (const std::wstring& entry : entries) {
        bytes += WideToUtf8(entry);
        bytes += "\r\n";
    }
    return bytes;
}
