#pragma once
// The Bookmarks (810) and Song History (991) dialogs. UI thread only.
void ShowBookmarksDialog();
void ShowSongHistoryDialog();
