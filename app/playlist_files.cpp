// Playlist files and recent files. Reading playlist files and loading a
// folder are least bodies until the playlist builders are built: a playlist
// file contributes nothing, a folder load keeps just the file itself.
#include "app/playlist_files.h"

#include "app/command_ids.h"
#include "app/text_helpers.h"
#include "settings/localization.h"

#include <cwchar>

static std::wstring LowerExtension(const std::wstring& path) {
    size_t dot = path.find_last_of(L'.');
    size_t slash = path.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return std::wstring();
    std::wstring ext = path.substr(dot);
    for (wchar_t& c : ext)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return ext;
}

bool IsPlaylistFile(const std::wstring& path) {
    std::wstring ext = LowerExtension(path);
    return ext == L".m3u" || ext == L".m3u8" || ext == L".pls";
}

std::vector<std::wstring> ReadPlaylistFile(const std::wstring&) { return {}; }

int LoadFolderOfFile(const std::wstring& path, std::vector<std::wstring>& playlist) {
    playlist.assign(1, path);
    return 0;
}

void AddRecentFile(const std::wstring& entry) {
    if (entry.empty() || entry.find(L"://") != std::wstring::npos) return;
    for (auto it = RecentFiles.begin(); it != RecentFiles.end(); ++it) {
        if (CompareStringOrdinal(it->c_str(), -1, entry.c_str(), -1, TRUE) == CSTR_EQUAL) {
            RecentFiles.erase(it);
            break;
        }
    }
    RecentFiles.insert(RecentFiles.begin(), entry);
    if (RecentFiles.size() > 10) RecentFiles.resize(10);
}

void RebuildRecentMenu(HMENU menuBar) {
    HMENU fileMenu = menuBar ? GetSubMenu(menuBar, 0) : nullptr;
    if (!fileMenu) return;
    HMENU recent = nullptr;
    int count = GetMenuItemCount(fileMenu);
    for (int i = 0; i < count && !recent; ++i) recent = GetSubMenu(fileMenu, i);
    if (!recent) return;
    while (GetMenuItemCount(recent) > 0) DeleteMenu(recent, 0, MF_BYPOSITION);
    if (RecentFiles.empty()) {
        AppendMenuW(recent, MF_STRING | MF_GRAYED, 0, TranslateText("(Empty)"));
        return;
    }
    for (size_t i = 0; i < RecentFiles.size(); ++i) {
        wchar_t text[MAX_PATH + 16];
        swprintf(text, std::size(text), L"&%d %ls", static_cast<int>((i + 1) % 10),
                 GetFileNameFromPath(RecentFiles[i]).c_str());
        AppendMenuW(recent, MF_STRING, CMD_RECENT_FIRST + i, text);
    }
}

// Least bodies standing in until the playlist builders are built: the
// commands change nothing and the clipboard gives nothing.
void OpenFiles() {}
void ShowOpenUrlDialog() {}
void AddFolder() {}
std::vector<std::wstring> ReadClipboardMedia() { return {}; }
