/* Bookmarks and Song History dialogs. Plain #defines only: windres reads this file. */
#ifndef QUAVELLE_RESOURCES_BOOKMARKS_IDS_H
#define QUAVELLE_RESOURCES_BOOKMARKS_IDS_H

#define IDD_BOOKMARKS 810
#define IDC_BOOKMARK_LIST 811
#define IDC_BOOKMARK_SHOW 812
#define IDC_BOOKMARK_HINT 813

#define IDD_SONG_HISTORY 991
#define IDC_SONG_HISTORY_LIST 992
#define IDC_SONG_HISTORY_COPY 993
#define IDC_SONG_HISTORY_CLEAR 994

#endif
