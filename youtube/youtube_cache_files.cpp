// The files of the YouTube audio cache. Any thread.
#include "youtube/youtube_cache_files.h"

#include <windows.h>

#include <vector>

#include "youtube/ytdlp_output.h"

namespace {

// A folder of that name counts as absent, and so does a path whose attributes can't be read for
// whatever reason.
bool Exists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "<folder>\yt-<id>", empty when either would lead outside the folder.
std::wstring Base(const std::wstring& folder, const std::wstring& id) {
    // The empty result is the refusal itself: callers must test for it before appending an
    // extension.
    if (folder.empty() || !IsSafeVideoId(id)) return std::wstring();
    return folder + L"\\yt-" + id;
}

// Calls visit once per matching file while the search is still open, so a visitor may delete the
// file it is given but must not keep the reference: the next step overwrites the same structure.
template <typename Visit>
void ForEachCacheFile(const std::wstring& folder, Visit visit) {
    if (folder.empty()) return;
    WIN32_FIND_DATAW found;
    // Catches markers, refresh copies and partial downloads as well as finished audio, since their
    // names all start with "yt-".
    HANDLE search = FindFirstFileW((folder + L"\\yt-*.*").c_str(), &found);
    // A missing folder and one without matches both end here, with visit never called.
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) visit(found);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

std::wstring FirstExistingAudioFile(const std::wstring& base) {
    // Without this test an empty base would probe bare names such as ".m4a" in the current
    // directory.
    if (base.empty()) return std::wstring();
    for (const wchar_t* extension : kCacheAudioExtensions) {
        std::wstring path = base + extension;
        if (Exists(path)) return path;
    }
    return std::wstring();
}

namespace {

bool EndsWith(const std::wstring& text, const wchar_t* tail) {
    const size_t n = wcslen(tail);
    // The length test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

void RemovePartialDownloads(const std::wstring& base) {
    const size_t slash = base.find_last_of(L'\\');
    if (base.empty() || slash == std::wstring::npos) return;
    const std::wstring folder = base.substr(0, slash + 1);
    const std::wstring name = base.substr(slash + 1);
    // Paths are gathered first and deleted once the search is closed, so the deletions can't
    // disturb the enumeration.
    std::vector<std::wstring> partial;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((base + L".*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring file = found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // The pattern also matches short names: only the long name counts.
        if (file.compare(0, name.size() + 1, name + L".") != 0) continue;
        // For the name "yt-abc", the file "yt-abc.m4a.part" leaves "m4a.part", which is deleted;
        // "yt-abc.m4a" leaves "m4a", which matches no test and stays.
        const std::wstring rest = file.substr(name.size() + 1);
        if (EndsWith(rest, L".part") || EndsWith(rest, L".ytdl") || rest.find(L".part-Frag") != std::wstring::npos ||
            rest.compare(0, 5, L"temp.") == 0)
            partial.push_back(folder + file);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const std::wstring& path : partial) DeleteFileW(path.c_str());
}

// A refresh copy is never returned: the extension must directly follow the id.
std::wstring FindCachedAudio(const std::wstring& folder, const std::wstring& id) {
    return FirstExistingAudioFile(Base(folder, id));
}

std::wstring CacheMarkerPath(const std::wstring& folder, const std::wstring& id) {
    std::wstring base = Base(folder, id);
    return base.empty() ? base : base + L".v2";
}

bool HasCacheMarker(const std::wstring& folder, const std::wstring& id) {
    std::wstring marker = CacheMarkerPath(folder, id);
    return !marker.empty() && Exists(marker);
}

void WriteCacheMarker(const std::wstring& folder, const std::wstring& id) {
    std::wstring marker = CacheMarkerPath(folder, id);
    if (marker.empty()) return;
    // CREATE_ALWAYS makes a repeated call harmless; only the marker's existence is ever tested.
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

bool HasRefreshCopy(const std::wstring& folder, const std::wstring& id) {
    std::wstring base = Base(folder, id);
    if (base.empty()) return false;
    for (const wchar_t* extension : kCacheRefreshExtensions)
        if (Exists(base + L".refresh" + extension)) return true;
    return false;
}

// The order matters: move, delete the other extensions, then mark. With "yt-abc.refresh.mp4" and
// an old "yt-abc.m4a", the copy becomes "yt-abc.mp4" and the ".m4a" goes.
void PromoteRefreshedCache(const std::wstring& folder, const std::wstring& id) {
    std::wstring base = Base(folder, id);
    if (base.empty()) return;
    std::wstring refresh, extension;
    for (const wchar_t* candidate : kCacheRefreshExtensions) {
        if (Exists(base + L".refresh" + candidate)) {
            refresh = base + L".refresh" + candidate;
            extension = candidate;
            break;
        }
    }
    if (refresh.empty()) return;
    const std::wstring target = base + extension;
    if (!MoveFileExW(refresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    // Older copies under another extension would be found before the new one.
    for (const wchar_t* other : kCacheAudioExtensions)
        if (extension != other) DeleteFileW((base + other).c_str());
    // Written last; from then on StartCacheRefreshIn skips this id.
    WriteCacheMarker(folder, id);
}

std::uint64_t CacheFolderSize(const std::wstring& folder) {
    std::uint64_t total = 0;
    ForEachCacheFile(folder, [&](const WIN32_FIND_DATAW& found) {
        // Widened before the shift, which would otherwise overflow 32 bits: high 1 and low 5 give
        // 4294967301.
        total += (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    });
    return total;
}

int ClearCacheFolder(const std::wstring& folder) {
    int deleted = 0;
    ForEachCacheFile(folder, [&](const WIN32_FIND_DATAW& found) {
        // A file that can't be deleted, for instance because it is in use, stays and isn't
        // counted.
        if (DeleteFileW((folder + L"\\" + found.cFileName).c_str())) ++deleted;
    });
    return deleted;
}

void RemoveLegacyCacheFolder(const std::wstring& folder) {
    bool any = false;
    ForEachCacheFile(folder, [&](const WIN32_FIND_DATAW& found) {
        any = true;
        DeleteFileW((folder + L"\\" + found.cFileName).c_str());
    });
    // RemoveDirectoryW fails on a folder that still holds something, so unrelated files keep it
    // alive.
    if (any) RemoveDirectoryW(folder.c_str());
}
