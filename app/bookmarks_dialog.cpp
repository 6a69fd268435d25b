// Bookmarks and song history dialogs. The dialogs are not built yet and do
// not open; BookmarkFilterFile is complete.
#include "app/bookmarks_dialog.h"

#include "app/current_entry.h"

void ShowBookmarksDialog() {}
void ShowSongHistoryDialog() {}

std::wstring BookmarkFilterFile() {
    const std::wstring* entry = GetCurrentEntry();
    return entry ? *entry : std::wstring();
}
