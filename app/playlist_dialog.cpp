// The Playlist Manager dialog. Least bodies standing in until the dialog is
// built: nothing opens, nothing follows.
#include "app/playlist_dialog.h"

void ShowPlaylistDialog() {}
void NotifyPlaylistDialog() {}
