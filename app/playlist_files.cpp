// Playlist files and recent files. Reading playlist files and loading a
// folder are not built yet: a playlist file contributes nothing, and a
// folder load keeps just the file itself.
#include "app/playlist_files.h"

#include "app/command_ids.h"
#include "app/text_helpers.h"
#include "common/file_names.h"
#include "settings/localization.h"

#include <cwchar>

namespace {
constexpr const wchar_t* kPlaylistExtensions[] = {L".m3u", L".m3u8", L".pls"};
}  // namespace

bool IsPlaylistFile(const std::wstring& path) { return HasExtension(path, kPlaylistExtensions); }

std::vector<std::wstring> ReadPlaylistFile(const std::wstring&) { return {}; }

void AppendExpandedPath(std::vector<std::wstring>& playlist, const std::wstring& path) {
    if (!IsPlaylistFile(path)) {
        playlist.push_back(path);
        return;
    }
    std::vector<std::wstring> entries = ReadPlaylistFile(path);
    playlist.insert(playlist.end(), entries.begin(), entries.end());
}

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

// Not built yet: the commands do nothing and the clipboard gives nothing.
void OpenFiles() {}
void ShowOpenUrlDialog() {}
void AddFolder() {}
std::vector<std::wstring> ReadClipboardMedia() { return {}; }
