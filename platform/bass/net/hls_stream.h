#pragma once
// HLS (an .m3u8 of media segments) as one network stream: the playlist
// answers the stream's own request (a master playlist's best variant is
// fetched next); the segments are fetched one after another into the one
// buffer, so the decoder reads them as one body. A recording (a playlist
// that ends with #EXT-X-ENDLIST) is kept whole and has the length its
// segments add up to, so it seeks like a downloaded file once complete; a
// live playlist is fetched again about once per target duration and
// followed from near its end, also when its media sequence starts again.
// A segment that fails is tried once more after a short pause and then
// skipped; a few failing in a row end the stream.
#include <windows.h>

#include <memory>
#include <string>

#include "platform/bass/net/download_state.h"

namespace bassnet {

struct HlsFetch {
    std::string url, agent;   // as the stream was opened
    DWORD timeoutMs = 0;      // each request's network time-out
};

// At most this much of a playlist is read; a longer one is no stream.
constexpr size_t kMaxPlaylistBytes = 1 << 20;

// Runs on the download thread until the playlist ends, the stream breaks
// off or goes away. Sets st->playlistSeconds for a recording before its
// first segment arrives.
void HlsDownloadLoop(std::shared_ptr<DownloadState> st, HlsFetch how);

} // namespace bassnet
