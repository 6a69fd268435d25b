/*
 * Writes radio stations as an M3U playlist and reads them back from M3U or PLS. Export builds the
 * full text in memory and hands it to WriteWholeFile. Import goes through ReadStationFile, which
 * loads the file up to a size limit and lets the extension choose the parser. Both parsers take
 * only entries that pass IsHttpAddress and use the address as the name when there is no title.
 */
#include "online/favorites_files.h"

#include <cstdio>
#include <cwctype>

#include "common/text_conversion.h"
#include "common/whole_file.h"
#include "online/station_replies.h"
#include "settings/profile_document.h"

namespace {

constexpr size_t kLongestM3uLine = 4095;     // bytes
constexpr int kPlsEntries = 1000;
constexpr size_t kPlsAddressWidth = 4096;    // characters with the terminator
constexpr size_t kPlsTitleWidth = 512;
constexpr long long kLargestImport = 64ll << 20;  // bytes

const char kUtf8Mark[] = "\xEF\xBB\xBF";

std::string OneLine(const std::wstring& text) {
    std::wstring line;
    line.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'\r' || c == L'\n') {
            if (line.empty() || line.back() != L' ') line += L' ';
        } else {
            line += c;
        }
    }
    return WideToUtf8(line);
}

// `prefix` must be given in lower case, because only `text` is lowered before comparing. A text
// shorter than the prefix does not match.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || std::towlower(text[i]) != prefix[i]) return false;
    return true;
}

// A line of text in UTF-8, else in the ANSI code page.
std::wstring DecodeLine(const std::string& line) {
    return IsValidUtf8(line) ? Utf8ToWide(line) : AnsiToWide(line.c_str());
}

std::wstring DecodeWholeFile(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::wstring text;
        // Joins two bytes into one unit, low byte first: 41 00 gives U+0041. An odd byte at the
        // end of the file is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
        return text;
    }
    if (bytes.compare(0, 3, kUtf8Mark) == 0) return Utf8ToWide(bytes.substr(3));
    return DecodeLine(bytes);
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return false;
    bool ok = true;
    char block[65536];
    for (;;) {
        const size_t n = fread(block, 1, sizeof block, file);
        bytes.append(block, n);
        // Checked after each block, before the end-of-file test, so a file over the limit is
        // refused even when its last block is short, and memory use stays within the limit plus
        // one block.
        if (static_cast<long long>(bytes.size()) > kLargestImport) {
            ok = false;
            break;
        }
        if (n < sizeof block) {
            ok = !ferror(file);
            break;
        }
    }
    fclose(file);
    return ok;
}

}  // namespace

std::string FavoritesM3uText(const std::vector<StationEntry>& stations) {
    std::string text = kUtf8Mark;
    text += "#EXTM3U\r\n";
    for (const StationEntry& s : stations) {
        text += "#EXTINF:-1," + OneLine(s.name) + "\r\n";
        text += OneLine(s.url) + "\r\n";
    }
    return text;
}

bool WriteFavoritesFile(const std::wstring& path, const std::vector<StationEntry>& stations) {
    return WriteWholeFile(path, FavoritesM3uText(stations));
}

std::vector<StationEntry> ReadM3uStations(const std::string& bytes) {
    std::vector<StationEntry> stations;
    size_t start = bytes.compare(0, 3, kUtf8Mark) == 0 ? 3 : 0;
    // Title of the last #EXTINF line, waiting for its address. Blank lines and other "#" lines
    // leave it in place; an address uses it up, and an overlong or unusable line clears it so that
    // it cannot name a later station.
    std::wstring pendingTitle;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        const size_t length = end - start;
        std::string raw = bytes.substr(start, length);
        start = end + 1;
        if (length > kLongestM3uLine) {
            pendingTitle.clear();
            continue;
        }
        const size_t first = raw.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        // CR is trimmed only at this end. A line holding just CR therefore passes the check above,
        // finds nothing here and is skipped as blank.
        const size_t last = raw.find_last_not_of(" \t\r\n");
        if (last == std::string::npos || last < first) continue;
        const std::wstring line = DecodeLine(raw.substr(first, last - first + 1));
        if (line.empty()) continue;
        if (StartsWithNoCase(line, L"#extinf:")) {
            const size_t comma = line.find(L',');
            // The first comma ends the length field, so "#EXTINF:-1,News, live" gives the title
            // "News, live". An empty title makes the address serve as the name.
            if (comma != std::wstring::npos) {
                const size_t title = line.find_first_not_of(L" \t", comma + 1);
                pendingTitle = title == std::wstring::npos ? std::wstring() : line.substr(title);
            }
        } else if (line[0] == L'#') {
            // Other directives and comments.
        } else if (IsHttpAddress(line)) {
            stations.push_back({pendingTitle.empty() ? line : pendingTitle, line});
            pendingTitle.clear();
        } else {
            pendingTitle.clear();
        }
    }
    return stations;
}

std::vector<StationEntry> ReadPlsStations(const std::string& bytes) {
    std::vector<StationEntry> stations;
    ProfileDocument document;
    document.Parse(DecodeWholeFile(bytes));
    // Stations come out in the order of their numbers, not of their lines in the file. A missing
    // number is passed over rather than ending the loop, so File1 and File3 both load without
    // File2.
    for (int n = 1; n <= kPlsEntries; ++n) {
        const std::wstring number = std::to_wstring(n);
        const std::wstring* file = document.Find(L"playlist", L"File" + number);
        if (!file) continue;
        const std::wstring url = ProfileValueText(*file, kPlsAddressWidth);
        if (!IsHttpAddress(url)) continue;
        const std::wstring* title = document.Find(L"playlist", L"Title" + number);
        std::wstring name = title ? ProfileValueText(*title, kPlsTitleWidth) : std::wstring();
        stations.push_back({name.empty() ? url : name, url});
    }
    return stations;
}

std::vector<StationEntry> ReadStationFile(const std::wstring& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return {};
    std::wstring extension;
    // The last point may belong to a folder: "C:\a.b\list" yields ".b\list", which is not ".pls",
    // so the file is read as M3U, as is a path without a point.
    const size_t dot = path.rfind(L'.');
    if (dot != std::wstring::npos) extension = path.substr(dot);
    for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
    return extension == L".pls" ? ReadPlsStations(bytes) : ReadM3uStations(bytes);
}
