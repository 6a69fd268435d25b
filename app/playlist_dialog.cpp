// The Playlist Manager dialog. Not built yet: nothing opens, nothing follows.
#include "app/playlist_dialog.h"

void ShowPlaylistDialog() {}
void NotifyPlaylistDialog() {}
