// Reading M3U, M3U8 and PLS playlist files.
#include "app/playlists/playlist_files.h"

#include "app/playlists/folder_scan.h"
#include "app/playlists/playlist_parsing.h"
#include "common/file_names.h"
#include "common/text_conversion.h"
#include "settings/profile_document.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr const wchar_t* kPlaylistExtensions[] = {L".m3u", L".m3u8", L".pls"};
constexpr int kMaxPlsEntries = 1000;
constexpr size_t kPlsValueWidth = 4096;

// The whole file as bytes; false when it cannot be opened or read. Others
// may have it open for reading and writing meanwhile.
bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 0x7FFFFFFF;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            DWORD got = 0;
            ok = ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr) && got > 0;
            done += got;
        }
    }
    CloseHandle(file);
    return ok;
}

// UTF-8 when the bytes are valid UTF-8, else the ANSI code page; empty when
// neither gives text.
std::wstring DecodeLine(const std::string& bytes) {
    if (bytes.empty()) return std::wstring();
    const int length = static_cast<int>(bytes.size());
    for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        int wide = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
        if (wide <= 0) continue;
        std::wstring text(static_cast<size_t>(wide), L'\0');
        MultiByteToWideChar(codePage, flags, bytes.data(), length, text.data(), wide);
        return text;
    }
    return std::wstring();
}

// The full form of a path, so a relative playlist path has a folder to join
// its entries to.
std::wstring FullPath(const std::wstring& path) {
    DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) return path;
    full.resize(written);
    return full;
}

// Which entries of a playlist name folders. Asking the file system once per
// entry costs tens of microseconds each under Wine, so each parent folder is
// listed once instead and its subfolders remembered (names folded to upper
// case, long and short forms). A path may have thousands of parts: nothing
// here recurses over them.
class FolderLookup {
public:
    bool IsFolder(const std::wstring& path) {
        if (path.size() > kMaxPathLength) return false;  // no system call takes it
        std::wstring trimmed = path;
        while (trimmed.size() > 1 && IsSeparator(trimmed.back()) && !IsRoot(trimmed)) trimmed.pop_back();
        const std::wstring parent = FolderOfPath(trimmed);
        const std::wstring name = trimmed.substr(parent.size());
        if (parent.empty() || IsRoot(trimmed) || name.empty() || name == L"." || name == L".." ||
            name.find_first_of(L"*?") != std::wstring::npos)
            return AskFileSystem(trimmed);
        const std::wstring key = Fold(parent);
        auto known = folders_.find(key);
        if (known == folders_.end()) known = folders_.emplace(key, ListSubfolders(parent)).first;
        return known->second.count(Fold(name)) != 0;
    }

private:
    static bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
    // "C:\", "C:" or "\\server\share" (with or without its separator).
    static bool IsRoot(const std::wstring& path) {
        if (path.size() >= 2 && path[1] == L':') return path.size() == 2 || (path.size() == 3 && IsSeparator(path[2]));
        if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return false;
        size_t server = path.find_first_of(L"\\/", 2);
        if (server == std::wstring::npos) return true;
        size_t share = path.find_first_of(L"\\/", server + 1);
        return share == std::wstring::npos || share == path.size() - 1;
    }
    static std::wstring Fold(std::wstring text) {
        if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
        return text;
    }
    static bool AskFileSystem(const std::wstring& path) {
        DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    // The subfolders of `parent`; none when it is no folder (the listing
    // cannot start then).
    static std::unordered_set<std::wstring> ListSubfolders(const std::wstring& parent) {
        std::unordered_set<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((parent + L"*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
            names.insert(Fold(data.cFileName));
            if (data.cAlternateFileName[0]) names.insert(Fold(data.cAlternateFileName));
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return names;
    }

    std::unordered_map<std::wstring, std::unordered_set<std::wstring>> folders_;
};

void AddEntry(const std::wstring& baseFolder, const std::wstring& text, FolderLookup& folders,
              std::vector<PlaylistFileEntry>& list) {
    std::wstring entry = JoinPlaylistEntry(baseFolder, text);
    const bool folder = !HasAddressScheme(entry) && folders.IsFolder(entry);
    list.push_back({std::move(entry), folder});
}

std::vector<PlaylistFileEntry> ReadM3u(const std::wstring& path) {
    std::vector<PlaylistFileEntry> list;
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return list;
    const std::wstring base = FolderOfPath(path);
    FolderLookup folders;
    std::wstring utf16;
    if (Utf16FileText(bytes, utf16)) {
        for (const std::wstring& text : M3uEntryLines(utf16)) AddEntry(base, text, folders, list);
        return list;
    }
    for (const std::string& line : M3uEntryLines(bytes)) {
        std::wstring text = DecodeLine(line);
        if (!text.empty()) AddEntry(base, text, folders, list);
    }
    return list;
}

// Only section headers and "File..." keys can change what the entries read
// as; the other lines (titles, lengths: two of every three in a usual file)
// are left out before the document is parsed, which makes long lists cheap.
std::wstring EntryKeyLines(const std::wstring& text) {
    std::wstring kept;
    kept.reserve(text.size() / 2);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of(L"\r\n", pos);
        if (end == std::wstring::npos) end = text.size();
        size_t first = pos;
        while (first < end && IsProfileBlank(text[first])) ++first;
        if (first < end && (text[first] == L'[' || CompareStringOrdinal(text.c_str() + first,
                                                                        static_cast<int>(std::min<size_t>(4, end - first)),
                                                                        L"file", 4, TRUE) == CSTR_EQUAL)) {
            kept.append(text, pos, end - pos);
            kept += L"\n";
        }
        pos = end + 1;
    }
    return kept;
}

std::vector<PlaylistFileEntry> ReadPls(const std::wstring& path) {
    std::vector<PlaylistFileEntry> list;
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return list;
    std::wstring text;
    if (!Utf16FileText(bytes, text)) {
        if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
        text = DecodeLine(bytes);
    }
    ProfileDocument document;
    document.Parse(EntryKeyLines(text));
    const std::wstring base = FolderOfPath(path);
    FolderLookup folders;
    for (int n = 1; n <= kMaxPlsEntries; ++n) {
        const std::wstring* stored = document.Find(L"playlist", L"File" + std::to_wstring(n));
        std::wstring value = stored ? ProfileValueText(*stored, kPlsValueWidth) : std::wstring();
        if (value.empty()) break;
        AddEntry(base, value, folders, list);
    }
    return list;
}

}  // namespace

bool IsPlaylistFile(const std::wstring& path) { return HasExtension(path, kPlaylistExtensions); }

std::vector<PlaylistFileEntry> ReadPlaylistFileEntries(const std::wstring& path) {
    const std::wstring extension = FileExtension(path);
    if (extension.empty()) return {};
    const std::wstring full = FullPath(path);
    if (CompareStringOrdinal(extension.c_str(), -1, L".pls", -1, TRUE) == CSTR_EQUAL) return ReadPls(full);
    return ReadM3u(full);
}

void ExpandPlaylistFileEntries(std::vector<PlaylistFileEntry>& entries, std::vector<std::wstring>& playlist,
                               const std::atomic<bool>& stop) {
    for (PlaylistFileEntry& entry : entries) {
        if (stop.load()) return;
        if (entry.folder)
            ScanFolder(entry.path, playlist, 0, stop);
        else
            playlist.push_back(std::move(entry.path));
    }
}

std::vector<std::wstring> ReadPlaylistFile(const std::wstring& path) {
    std::vector<PlaylistFileEntry> entries = ReadPlaylistFileEntries(path);
    std::vector<std::wstring> playlist;
    playlist.reserve(entries.size());
    const std::atomic<bool> never{false};
    ExpandPlaylistFileEntries(entries, playlist, never);
    return playlist;
}

void AppendExpandedPath(std::vector<std::wstring>& playlist, const std::wstring& path) {
    if (!IsPlaylistFile(path)) {
        playlist.push_back(path);
        return;
    }
    std::vector<std::wstring> entries = ReadPlaylistFile(path);
    playlist.insert(playlist.end(), entries.begin(), entries.end());
}
