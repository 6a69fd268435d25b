#include "platform/bass/net/hls_stream.h"

#include <algorithm>
#include <vector>

#include "platform/bass/id3v2_tag.h"
#include "platform/bass/net/hls_playlist.h"

namespace bassnet {
namespace {

constexpr size_t kMaxSegmentBytes = 32 << 20;
constexpr int kLiveStartSegments = 3;     // a live stream starts this far from its end
constexpr int kRefreshFailures = 3;       // refreshes in a row that fail end the stream
constexpr int kSegmentAttempts = 2;       // a failing segment is asked for this often
constexpr int kSegmentRetryPauseMs = 500;
constexpr int kSkippedInARow = 3;         // segments in a row that failed end the stream

// Why a fetch failed: the stream went away, or the server's answer.
enum class Fetched { Ok, Failed, TimedOut, Closed };

// A whole body of at most `limit` bytes, arrived before `deadline` (ms of
// GetTickCount64); a longer or slower one is refused without reading on.
Fetched ReadWholeBody(HINTERNET request, size_t limit, uint64_t deadline, const std::atomic<bool>& closing,
                      std::string& out) {
    out.clear();
    std::vector<char> chunk(16384);
    for (;;) {
        DWORD got = 0;
        if (!request || !InternetReadFile(request, chunk.data(), DWORD(chunk.size()), &got))
            return GetLastError() == ERROR_INTERNET_TIMEOUT ? Fetched::TimedOut : Fetched::Failed;
        if (closing) return Fetched::Closed;
        if (got == 0) return Fetched::Ok;
        if (out.size() + got > limit) return Fetched::Failed;
        if (GetTickCount64() >= deadline) return Fetched::TimedOut;
        out.append(chunk.data(), got);
    }
}

// A body that declares more than `limit` is refused before a byte is read.
Fetched ReadLimitedBody(HttpConnection& conn, size_t limit, DWORD timeoutMs, const std::atomic<bool>& closing,
                        std::string& out) {
    if (conn.contentLength > int64_t(limit) || conn.bodyStart.size() > limit) return Fetched::Failed;
    const Fetched got =
        ReadWholeBody(conn.request, limit - conn.bodyStart.size(), GetTickCount64() + timeoutMs, closing, out);
    if (got == Fetched::Ok) out.insert(0, conn.bodyStart);
    return got;
}

// One GET through the state's part request (so closing the stream aborts it).
Fetched FetchPart(DownloadState& st, const HlsFetch& how, const std::string& url, size_t limit, std::string& body,
                  std::string* finalUrl = nullptr) {
    auto conn = std::make_unique<HttpConnection>();
    HttpConnection* raw = conn.get();
    {
        std::lock_guard<std::mutex> l(st.partLock);
        if (st.closing) return Fetched::Closed;
        st.part = std::move(conn);
    }
    const int opened = OpenHttp(url, 0, how.timeoutMs, how.agent, raw);
    Fetched result = opened == BASS_ERROR_TIMEOUT ? Fetched::TimedOut : Fetched::Failed;
    if (st.closing) result = Fetched::Closed;
    else if (opened == BASS_OK) result = ReadLimitedBody(*raw, limit, how.timeoutMs, st.closing, body);
    if (result == Fetched::Ok && finalUrl) *finalUrl = raw->finalUrl;
    std::unique_ptr<HttpConnection> done;
    {
        std::lock_guard<std::mutex> l(st.partLock);
        done = std::move(st.part);
    }
    return result;
}

// Waits about `ms`, in short steps so a closed stream ends the wait; false then.
bool PauseUnlessClosed(const DownloadState& st, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (st.closing) return false;
        Sleep(50);
    }
    return !st.closing;
}

// A segment, tried again once after a short pause when it fails.
Fetched FetchSegment(DownloadState& st, const HlsFetch& how, const std::string& url, std::string& body) {
    Fetched result = Fetched::Failed;
    for (int attempt = 0; attempt < kSegmentAttempts; ++attempt) {
        if (attempt > 0 && !PauseUnlessClosed(st, kSegmentRetryPauseMs)) return Fetched::Closed;
        result = FetchPart(st, how, url, kMaxSegmentBytes, body);
        if (result == Fetched::Ok || result == Fetched::Closed) return result;
    }
    return result;
}

// The first sequence number to fetch of a playlist just joined: a recording
// from its start, a live one near its end.
int64_t StartSequence(const HlsPlaylist& playlist) {
    if (!playlist.ended && playlist.segments.size() > size_t(kLiveStartSegments))
        return playlist.segments[playlist.segments.size() - kLiveStartSegments].sequence;
    return playlist.segments.front().sequence;
}

double TotalSeconds(const HlsPlaylist& playlist) {
    double seconds = 0;
    for (const HlsSegment& s : playlist.segments) seconds += s.seconds;
    return seconds;
}

bool Playable(const HlsPlaylist& p) { return p.valid && !p.master() && !p.encrypted && !p.segments.empty(); }

DownloadEnd EndOf(Fetched f) {
    return f == Fetched::TimedOut ? DownloadEnd::TimedOut : DownloadEnd::Cut;
}

} // namespace

void HlsDownloadLoop(std::shared_ptr<DownloadState> st, HlsFetch how) {
    DownloadEnd end = DownloadEnd::Cut;
    try {
        std::string text, playlistUrl = st->conn->finalUrl.empty() ? how.url : st->conn->finalUrl;
        Fetched got = ReadLimitedBody(*st->conn, kMaxPlaylistBytes, how.timeoutMs, st->closing, text);
        if (got != Fetched::Ok) throw EndOf(got);   // its request closes once the stream knows
        st->conn->AbortRequest();
        HlsPlaylist playlist = ParseHlsPlaylist(text, playlistUrl);
        if (playlist.master()) {
            // The variant's own playlist; a second master is no stream.
            const std::string variantUrl = playlist.variants[size_t(PickHlsVariant(playlist))].uri;
            got = FetchPart(*st, how, variantUrl, kMaxPlaylistBytes, text, &playlistUrl);
            if (got != Fetched::Ok) throw EndOf(got);
            playlist = ParseHlsPlaylist(text, playlistUrl);
        }
        if (!Playable(playlist)) throw DownloadEnd::Cut;
        if (playlist.ended) {
            // A recording: kept whole, to seek in once complete, with its length.
            st->buffer->KeepEverything();
            st->playlistSeconds = TotalSeconds(playlist);
        }
        int64_t next = StartSequence(playlist);
        int refreshFailures = 0, skipped = 0;
        std::string segment;
        for (;;) {
            const uint64_t fetched = GetTickCount64();
            for (const HlsSegment& s : playlist.segments) {
                if (s.sequence < next) continue;
                got = FetchSegment(*st, how, s.uri, segment);
                if (got == Fetched::Closed) throw DownloadEnd::Cut;
                next = s.sequence + 1;
                if (got != Fetched::Ok) {
                    // Players go on with the next one; a server that has none ends the stream.
                    if (++skipped >= kSkippedInARow) throw EndOf(got);
                    continue;
                }
                skipped = 0;
                // Packed audio carries an ID3 time stamp at each segment's start.
                size_t skip = size_t(bass_standin::Id3v2TagSize(reinterpret_cast<const unsigned char*>(segment.data()),
                                                                segment.size(), bass_standin::Id3v2Extent::WithFooter));
                skip = std::min(skip, segment.size());
                st->received += int64_t(segment.size() - skip);
                st->CallProc(segment.data() + skip, DWORD(segment.size() - skip));
                if (!st->buffer->Append(segment.data() + skip, segment.size() - skip)) throw DownloadEnd::Cut;
            }
            if (playlist.ended) break;
            // Live: look again after about a target duration (from the last look).
            const double target = playlist.targetSeconds > 0 ? playlist.targetSeconds : 5.0;
            const int waitMs = int(std::min(target, 60.0) * 1000.0) - int(GetTickCount64() - fetched);
            if (!PauseUnlessClosed(*st, std::max(waitMs, 500))) throw DownloadEnd::Cut;
            HlsPlaylist fresh;
            got = FetchPart(*st, how, playlistUrl, kMaxPlaylistBytes, text);
            if (got == Fetched::Ok) fresh = ParseHlsPlaylist(text, playlistUrl);
            if (!Playable(fresh)) {
                if (++refreshFailures >= kRefreshFailures) throw EndOf(got);
                continue;
            }
            refreshFailures = 0;
            // A media sequence never goes back: one that does is a stream
            // that started again (a restarted encoder), joined anew.
            if (fresh.segments.front().sequence < playlist.segments.front().sequence) next = StartSequence(fresh);
            playlist = std::move(fresh);
        }
        end = DownloadEnd::Complete;
    } catch (DownloadEnd broke) {
        end = broke;
    } catch (...) {
        end = DownloadEnd::Cut;
    }
    // A refused playlist's request may still have its declared body
    // flowing: the stream hears of the end first, then the close reads it
    // out here, on this thread, never on the one that frees the stream.
    std::unique_ptr<HttpConnection> playlistRequest = st->conn->TakeRequest();
    st->Finish(end);
    st->CallProc(nullptr, 0);
}

} // namespace bassnet
