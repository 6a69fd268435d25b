// Folder scans and the folder of a chosen file.
#include "app/playlists/folder_scan.h"

#include <windows.h>

#include <algorithm>

#include "app/playlists/playlist_files.h"
#include "app/playlists/playlist_parsing.h"
#include "common/file_names.h"

namespace {

// Lists folders and picks out their audio files by extension. ListFolder reads and sorts a single
// folder; ScanFolder recurses through it depth first, appending to the caller's list, while
// LoadFolderOfFile uses one level only and replaces the caller's playlist. A folder that cannot be
// read counts as empty, so a scan carries on past it.
constexpr const wchar_t* kAudioExtensions[] = {L".mp3", L".wav", L".ogg", L".oga", L".flac", L".m4a",
                                               L".m4b", L".wma", L".aac", L".opus", L".aiff", L".ape",
                                               L".wv",  L".mid", L".midi", L".dff", L".dsf"};
constexpr int kMaxScanDepth = 32;

struct FolderEntry {
    std::wstring name;
    DWORD attributes;
};

// The entries of one folder except "." and "..", in name order ignoring
// case. Without short names, which the system would otherwise make up for
// every entry.
std::vector<FolderEntry> ListFolder(const std::wstring& folder) {
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(JoinFolderAndName(folder, L"*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return entries;
    // FindFirstFileExW has already delivered the first entry, so the body runs once before
    // FindNextFileW is asked for another.
    do {
        if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
        entries.push_back({data.cFileName, data.dwFileAttributes});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        // Names compare character by character, not by numeric value: "Track10" sorts before
        // "Track2".
        return CompareStringOrdinal(a.name.c_str(), static_cast<int>(a.name.size()), b.name.c_str(),
                                    static_cast<int>(b.name.size()), TRUE) == CSTR_LESS_THAN;
    });
    return entries;
}

bool IsFolder(const FolderEntry& entry) { return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

}  // namespace

bool IsAudioExtension(const std::wstring& extension) {
    for (const wchar_t* known : kAudioExtensions)
        if (CompareStringOrdinal(extension.c_str(), -1, known, -1, TRUE) == CSTR_EQUAL) return true;
    return false;
}

void ScanFolder(const std::wstring& folder, std::vector<std::wstring>& list, int depth, const std::atomic<bool>& stop) {
    // The starting folder is depth 0, so folders at depth 32 are still listed and those at 33 are
    // not.
    if (depth > kMaxScanDepth || stop.load()) return;
    for (const FolderEntry& entry : ListFolder(folder)) {
        if (stop.load()) return;
        // A junction may point back to a folder above it, and following it would list the same
        // files again at every level. The test comes before the folder check, so files that are
        // reparse points are left out too.
        if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        std::wstring path = JoinFolderAndName(folder, entry.name);
        if (IsFolder(entry))
            ScanFolder(path, list, depth + 1, stop);
        else if (IsAudioExtension(FileExtension(path)))
            list.push_back(std::move(path));
    }
}

void ScanFolder(const std::wstring& folder, std::vector<std::wstring>& list, int depth) {
    // This flag is never set, so the scan runs to its end; the caller waits for all of it.
    const std::atomic<bool> never{false};
    ScanFolder(folder, list, depth, never);
}

int LoadFolderOfFile(const std::wstring& path, std::vector<std::wstring>& playlist) {
    const std::wstring folder = FolderOfPath(path);
    const std::wstring name = GetFileNameFromPath(path);
    std::vector<std::wstring> files;
    int chosen = -1;
    if (!folder.empty()) {
        for (const FolderEntry& entry : ListFolder(folder)) {
            if (IsFolder(entry)) continue;
            bool isChosen = chosen < 0 && CompareStringOrdinal(entry.name.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
            // The chosen file plays whatever its type; the others join as audio files.
            if (!isChosen && !IsAudioExtension(FileExtension(entry.name))) continue;
            if (isChosen) {
                // The index is the size before the push, which counts the files kept so far and
                // not the entries skipped.
                chosen = static_cast<int>(files.size());
                files.push_back(path);
            } else {
                // No separator is added, so this relies on FolderOfPath returning the folder with
                // its trailing one.
                files.push_back(folder + entry.name);
            }
        }
    }
    if (chosen < 0) {
        // Not listed (no folder, or it cannot be read): the file alone.
        files.assign(1, path);
        chosen = 0;
    }
    playlist = std::move(files);
    return chosen;
}
