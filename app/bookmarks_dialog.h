#pragma once
// The Bookmarks (810) and Song History (991) dialogs. UI thread only.
#include <string>

void ShowBookmarksDialog();
void ShowSongHistoryDialog();
// The file whose bookmarks "Current file" lists: the playlist entry that
// plays, empty when none does (also while a YouTube item plays).
std::wstring BookmarkFilterFile();
