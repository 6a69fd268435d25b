/* Playlist Manager dialog. Plain #defines only: windres reads this file. */
#ifndef QUAVELLE_RESOURCES_PLAYLIST_MANAGER_IDS_H
#define QUAVELLE_RESOURCES_PLAYLIST_MANAGER_IDS_H

#define IDD_PLAYLIST_MANAGER 930
#define IDC_PLAYLIST_LIST 931
#define IDC_PLAYLIST_SAVE 932
#define IDC_PLAYLIST_HINT 933

#endif
