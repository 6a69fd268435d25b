#pragma once
// What a network stream's download thread (an HTTP body, http_download.h, or
// an HLS playlist's segments, hls_stream.h) shares with the stream. The
// thread may outlive the stream (a WinINet call that does not return when
// its handle closes), so it touches nothing else, and the caller's download
// procedure only while `closed` is false.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "bass.h"
#include "platform/bass/net/http_connection.h"
#include "platform/bass/net/net_buffer.h"
#include "platform/bass/tag_store.h"

namespace bassnet {

// How a download ended, as BASS_StreamGetFilePosition and the syncs tell it.
enum class DownloadEnd {
    Running,    // still connected
    Complete,   // the whole body (a live stream: the server closed it)
    Cut,        // broke off: a reset, a read error, a body shorter than declared
    TimedOut,   // no byte from the server for the network time-out
};

struct DownloadState {
    std::unique_ptr<HttpConnection> conn;
    std::shared_ptr<NetBuffer> buffer;
    std::shared_ptr<bass_standin::TagStore> liveTags = std::make_shared<bass_standin::TagStore>();   // META, ID3V2
    DOWNLOADPROC* proc = nullptr;
    void* user = nullptr;
    bool passHeaders = false;  // BASS_STREAM_STATUS
    std::mutex procLock;       // held while the caller's procedure runs
    bool closed = false;       // (procLock) the stream went away: no more calls
    std::atomic<bool> closing{false};
    std::atomic<int> metaCount{0};          // metadata blocks received so far
    std::atomic<int64_t> id3Bytes{0};       // size of the ID3v2 tag at the start
    std::atomic<int64_t> refinedLength{-1}; // an Ogg body's exact length, once complete
    std::atomic<int64_t> received{0};       // body bytes received (after ICY metadata was taken out)
    std::atomic<DownloadEnd> end{DownloadEnd::Running};
    // HLS: a recording's length in seconds (its segments' durations added
    // up), set before its first segment arrives; -1 for a live playlist.
    std::atomic<double> playlistSeconds{-1};
    // HLS: the request of the playlist or segment being fetched now.
    std::mutex partLock;
    std::unique_ptr<HttpConnection> part;   // (partLock)

    void CallProc(const void* data, DWORD length);
    // The download thread, once: how it ended; the buffer learns it too.
    void Finish(DownloadEnd how);
    // The stream side: no more calls of the procedure, every wait and
    // request of the download ends.
    void Close();
};

} // namespace bassnet
