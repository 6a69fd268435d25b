// The recent-files list and its submenu of the File menu.
#include "app/playlists/playlist_files.h"

#include <cwchar>

#include "common/file_names.h"
#include "resources/command_ids.h"
#include "settings/localization.h"

namespace {
constexpr size_t kMaxRecentFiles = 10;

// The entries as the submenu shows them. A track change while the submenu is
// open reorders RecentFiles; the item chosen must still play what it showed.
std::vector<std::wstring> ShownRecentFiles;
bool RecentMenuFilled = false;

// A menu text shows '&' as a mnemonic mark unless it is doubled.
std::wstring EscapeMenuText(const std::wstring& text) {
    std::wstring escaped;
    escaped.reserve(text.size());
    for (wchar_t c : text) {
        escaped += c;
        if (c == L'&') escaped += L'&';
    }
    return escaped;
}
}  // namespace

void AddRecentFile(const std::wstring& entry) {
    if (entry.empty() || entry.find(L"://") != std::wstring::npos) return;
    for (auto it = RecentFiles.begin(); it != RecentFiles.end(); ++it) {
        if (CompareStringOrdinal(it->c_str(), -1, entry.c_str(), -1, TRUE) == CSTR_EQUAL) {
            RecentFiles.erase(it);
            break;
        }
    }
    RecentFiles.insert(RecentFiles.begin(), entry);
    if (RecentFiles.size() > kMaxRecentFiles) RecentFiles.resize(kMaxRecentFiles);
}

void RebuildRecentMenu(HMENU menuBar) {
    HMENU fileMenu = menuBar ? GetSubMenu(menuBar, 0) : nullptr;
    if (!fileMenu) return;
    HMENU recent = nullptr;
    int count = GetMenuItemCount(fileMenu);
    for (int i = 0; i < count && !recent; ++i) recent = GetSubMenu(fileMenu, i);
    if (!recent) return;
    while (GetMenuItemCount(recent) > 0) DeleteMenu(recent, 0, MF_BYPOSITION);
    ShownRecentFiles = RecentFiles;
    RecentMenuFilled = true;
    if (RecentFiles.empty()) {
        AppendMenuW(recent, MF_STRING | MF_GRAYED, 0, TranslateText("(Empty)"));
        return;
    }
    for (size_t i = 0; i < RecentFiles.size(); ++i) {
        std::wstring text = L"&" + std::to_wstring((i + 1) % 10) + L" " +
                            EscapeMenuText(GetFileNameFromPath(RecentFiles[i]));
        AppendMenuW(recent, MF_STRING, CMD_RECENT_FIRST + i, text.c_str());
    }
}

std::wstring RecentFileShownAt(int index) {
    // Before the submenu was ever filled (a command from elsewhere) the list
    // itself is what an item would show.
    const std::vector<std::wstring>& shown = RecentMenuFilled ? ShownRecentFiles : RecentFiles;
    if (index < 0 || index >= static_cast<int>(shown.size())) return std::wstring();
    return shown[static_cast<size_t>(index)];
}
