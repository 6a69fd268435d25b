// Restoring and saving the playlist state around the settings' plain data.
#include "app/program/restore_state.h"

#include <utility>

#include "app/playing/audio_output.h"
#include "app/playing/transport.h"
#include "settings/playback_state.h"

void RestorePlaybackState() { RestorePlaybackState(ReadSavedPlaybackState()); }

void RestorePlaybackState(SavedPlaybackState saved) {
    if (saved.playlist.empty()) return;
    CurrentPlaylist = std::move(saved.playlist);
    CurrentIndex = saved.current;
    // The saved position wins over the file's own resume position; an
    // address gets it once it has connected.
    const double position = saved.position;
    auto seek = [position] {
        if (!IsLiveStream && position > 0) SeekTo(position);
    };
    OpenResult result = OpenFile(CurrentPlaylist[static_cast<size_t>(CurrentIndex)], [seek](OpenEnd end) {
        if (end == OpenEnd::Playing) seek();
    });
    if (result == OpenResult::Playing) seek();
}

void SavePlaybackState() {
    bool inside = PlaylistEntry(CurrentIndex) != nullptr;
    WriteSavedPlaybackState(CurrentPlaylist, CurrentIndex, inside ? GetPlaybackPosition() : 0.0);
}
