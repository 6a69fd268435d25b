#pragma once
// The Podcasts dialog. UI thread only.
#include <windows.h>

// Runs the modal podcasts dialog owned by MainWindow.
void ShowPodcastsDialog();

// MSG_PODCAST_REQUEST_ENDED on the main window (lParam: the finished
// request, owned here). Chapters: those of the episode played, applied when
// it is still the item playing, whether the dialog is open or not.
void OnPodcastRequestEnded(LPARAM request);
// MSG_PODCAST_IMPORT_TITLE on the main window (lParam: a heap ImportedTitle,
// owned here): an imported feed's title, stored, and shown when the dialog
// is open.
void OnPodcastImportTitle(LPARAM title);
