// The media a paste names: files dropped on the clipboard, or text lines
// holding paths and addresses. Also the text copy of the Song History.
#include "app/playlists/clipboard_text.h"
#include "app/playlists/folder_scan.h"
#include "app/playlists/playlist_files.h"

#include <shellapi.h>

#include <cstring>

#include "common/file_names.h"

namespace {

// Reads media from the clipboard into a list, and writes text to it. ReadClipboardMedia prefers
// dropped files and looks at the text only when they yielded nothing; in both, folders are
// expanded through ScanFolder and names that do not exist are passed over. PutTextOnClipboard
// works the other way and has to track who owns the memory block, which changes hands once the
// clipboard accepts it.
constexpr const wchar_t* kPasteVideoExtensions[] = {L".mp4", L".mkv", L".avi",  L".mov", L".webm", L".wmv",
                                                    L".flv", L".ts",  L".m2ts", L".vob", L".ogv",  L".3gp",
                                                    L".mpg", L".mpeg", L".m4v", L".divx", L".rmvb"};
constexpr UINT kMaxDroppedName = 32768;
constexpr const wchar_t* kPastedSchemes[] = {L"http://", L"https://", L"mms://", L"rtsp://"};

// Closes the clipboard on every way out, an exception included.
struct OpenedClipboard {
    bool open = OpenClipboard(nullptr) != FALSE;
    ~OpenedClipboard() {
        if (open) CloseClipboard();
    }
};

void AddDroppedFiles(HDROP drop, std::vector<std::wstring>& list) {
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        if (length == 0 || length >= kMaxDroppedName) continue;
        std::wstring path(length + 1, L'\0');
        // The length reported excludes the NUL, so the buffer has one character more; the resize
        // then cuts the string to what was really copied, which is empty if the call failed.
        path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            ScanFolder(path, list, 0);
            continue;
        }
        std::wstring extension = FileExtension(path);
        if (IsAudioExtension(extension) || HasExtension(path, kPasteVideoExtensions)) list.push_back(std::move(path));
    }
}

bool StartsWithPastedScheme(const std::wstring& line) {
    for (const wchar_t* scheme : kPastedSchemes)
        if (line.compare(0, wcslen(scheme), scheme) == 0) return true;
    return false;
}

void AddTextLines(const wchar_t* text, std::vector<std::wstring>& list) {
    const wchar_t* p = text;
    while (*p) {
        const wchar_t* end = p;
        while (*end && *end != L'\r' && *end != L'\n') ++end;
        const wchar_t* first = p;
        const wchar_t* last = end;
        while (first < last && (*first == L' ' || *first == L'\t')) ++first;
        while (last > first && (last[-1] == L' ' || last[-1] == L'\t')) --last;
        // Moving on before the tests below lets each of them use continue without reading the same
        // line twice. A run of line ends is swallowed whole, so CR LF and blank lines produce no
        // entries.
        p = end;
        while (*p == L'\r' || *p == L'\n') ++p;
        if (first == last) continue;
        std::wstring line(first, last);
        if (StartsWithPastedScheme(line)) {
            list.push_back(std::move(line));
            continue;
        }
        DWORD attributes = GetFileAttributesW(line.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            ScanFolder(line, list, 0);
        else if (IsAudioExtension(FileExtension(line)))
            list.push_back(std::move(line));
    }
}

}  // namespace

std::vector<std::wstring> ReadClipboardMedia() {
    std::vector<std::wstring> list;
    OpenedClipboard clipboard;
    if (!clipboard.open) return list;
    if (HANDLE drop = GetClipboardData(CF_HDROP)) AddDroppedFiles(static_cast<HDROP>(drop), list);
    if (!list.empty()) return list;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        // The handle stays the clipboard's property: it is locked and unlocked but never freed
        // here. The unlocker is declared after the clipboard guard and therefore runs before
        // CloseClipboard.
        if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
            // Unlocked again however the reading ends.
            struct Unlock {
                HANDLE h;
                ~Unlock() { GlobalUnlock(h); }
            } unlock{data};
            AddTextLines(text, list);
        }
    }
    return list;
}

bool PutTextOnClipboard(HWND owner, const std::wstring& text) {
    // Counts the terminating NUL, which CF_UNICODETEXT requires: "abc" takes 4 characters, 8
    // bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block) return false;
    void* target = GlobalLock(block);
    if (!target) {
        GlobalFree(block);
        return false;
    }
    std::memcpy(target, text.c_str(), bytes);
    GlobalUnlock(block);
    if (!OpenClipboard(owner)) {
        GlobalFree(block);
        return false;
    }
    bool placed = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    // After a successful SetClipboardData the system owns the block and freeing it would corrupt
    // the clipboard; only a refused block is still ours to free.
    if (!placed) GlobalFree(block);
    CloseClipboard();
    return placed;
}
