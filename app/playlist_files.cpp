// Reading M3U, M3U8 and PLS playlist files.
#include "app/playlist_files.h"

#include "app/folder_scan.h"
#include "app/playlist_parsing.h"
#include "common/file_names.h"
#include "settings/profile_document.h"

namespace {

// Turns a playlist file into a flat list of paths and addresses. ReadPlaylistFile makes the path
// absolute and picks a reader by extension; both readers load the whole file, decode its text and
// pass every entry to AddEntry, which resolves it against the playlist's own folder and replaces a
// folder by the audio files below it. A file that cannot be read gives an empty list rather than
// an error, so callers test for emptiness.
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
    // The limit of just under 2 GB keeps the byte count within the DWORD that ReadFile takes and
    // the int that DecodeLine passes on.
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 0x7FFFFFFF;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            DWORD got = 0;
            // A successful read of zero bytes means the file became shorter after its size was
            // taken; counting it as a failure keeps the loop from running forever.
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
        // Without this flag the UTF-8 attempt would replace bad bytes and succeed, and the ANSI
        // code page would never get its turn.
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
    // The first call counts the terminating NUL and a successful second one does not: for C:\a.m3u
    // they give 9 and 8. A result of 9 or more means the full path grew between the calls, so the
    // buffer holds no usable text.
    if (written == 0 || written >= needed) return path;
    full.resize(written);
    return full;
}

bool IsExistingFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void AddEntry(const std::wstring& baseFolder, const std::wstring& text, std::vector<std::wstring>& list) {
    std::wstring entry = JoinPlaylistEntry(baseFolder, text);
    // The address test comes first, so no address is looked up in the file system. An entry that
    // does not exist is still added; nothing here checks for it.
    if (!HasAddressScheme(entry) && IsExistingFolder(entry))
        ScanFolder(entry, list, 0);
    else
        list.push_back(std::move(entry));
}

std::vector<std::wstring> ReadM3u(const std::wstring& path) {
    std::vector<std::wstring> list;
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return list;
    const std::wstring base = FolderOfPath(path);
    for (const std::string& line : M3uEntryLines(bytes)) {
        std::wstring text = DecodeLine(line);
        if (!text.empty()) AddEntry(base, text, list);
    }
    return list;
}

std::vector<std::wstring> ReadPls(const std::wstring& path) {
    std::vector<std::wstring> list;
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return list;
    // The conversion would keep a byte order mark as a character in front of the first line, so it
    // goes before the text is parsed.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    ProfileDocument document;
    document.Parse(DecodeLine(bytes));
    const std::wstring base = FolderOfPath(path);
    for (int n = 1; n <= kMaxPlsEntries; ++n) {
        const std::wstring* stored = document.Find(L"playlist", L"File" + std::to_wstring(n));
        std::wstring value = stored ? ProfileValueText(*stored, kPlsValueWidth) : std::wstring();
        // Numbering must run without gaps: with File1, File2 and File4 present, the search ends at
        // File3 and two entries are returned.
        if (value.empty()) break;
        AddEntry(base, value, list);
    }
    return list;
}

}  // namespace

bool IsPlaylistFile(const std::wstring& path) { return HasExtension(path, kPlaylistExtensions); }

std::vector<std::wstring> ReadPlaylistFile(const std::wstring& path) {
    const std::wstring extension = FileExtension(path);
    if (extension.empty()) return {};
    const std::wstring full = FullPath(path);
    if (CompareStringOrdinal(extension.c_str(), -1, L".pls", -1, TRUE) == CSTR_EQUAL) return ReadPls(full);
    return ReadM3u(full);
}

// Expands one level only: a playlist named inside a playlist is appended as a plain path, so a
// file that names itself cannot cause endless recursion.
void AppendExpandedPath(std::vector<std::wstring>& playlist, const std::wstring& path) {
    if (!IsPlaylistFile(path)) {
        playlist.push_back(path);
        return;
    }
    std::vector<std::wstring> entries = ReadPlaylistFile(path);
    playlist.insert(playlist.end(), entries.begin(), entries.end());
}
