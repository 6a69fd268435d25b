// BASS_StreamCreateURL: an HTTP(S) body decoded while it downloads. A download
// thread fills a NetBuffer (taking the ICY metadata out of the body and
// setting the metadata and ID3v2 tags itself); a decoding thread opens the
// decoder on the buffer and decodes ahead (decode_pump.h). The stream's
// reader, the mixing thread, only takes decoded frames and reads a few
// atomics: it never waits on the network, locks or allocates, and a stream
// whose data has not arrived stalls (silence, BASS_ACTIVE_STALLED).
//
// Opening is bounded by one BASS_CONFIG_NET_TIMEOUT in all: connecting,
// the first bytes, finding the format and the pre-buffering share it.
#include "platform/bass/net/net_stream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bass/decode_pump.h"
#include "platform/bass/decoder.h"
#include "platform/bass/engine.h"
#include "platform/bass/ffmpeg/ffmpeg_decoder.h"
#include "platform/bass/id3v2_tag.h"
#include "platform/bass/net/hls_playlist.h"
#include "platform/bass/net/http_connection.h"
#include "platform/bass/net/icy_metadata.h"
#include "platform/bass/mixer.h"
#include "platform/bass/net/net_buffer.h"
#include "platform/bass/net/net_threads.h"
#include "platform/bass/net/wav_stream_decoder.h"
#include "platform/bass/text_args.h"

namespace bassnet {
namespace {

using bass_standin::DecodePump;
using bass_standin::Decoder;
using bass_standin::Fail;
using bass_standin::TagStore;

constexpr char kDefaultAgent[] = "Quavelle";
constexpr DWORD kMaxPrebufferWaitMs = 2000;
// The decoders look for their format in at most this much of the body (an
// ID3v2 tag of cover art included); more is no stream we can play.
constexpr int64_t kOpenBudgetBytes = 16 * 1024 * 1024 + 256 * 1024;
constexpr size_t kMaxId3Bytes = 16 << 20;
// A failed open takes its threads along when they have ended already; under
// Wine a closed handle does not end a waiting WinINet call, so waiting longer
// would only add to the open's time (they end on their requests' time-outs).
constexpr int kAbortJoinMs = 0;
// A seek waits until this much is decoded again, as a file's seek does: the
// body is all here by then, so it waits for the decoding thread alone, and
// a reader right after the seek gets audio instead of nothing.
constexpr int kSeekPrimeMs = 250;
constexpr int kSeekPrimeWaitMs = 5000;

// What the download thread shares with its stream. The thread may outlive the
// stream (a WinINet call that does not return when its handle closes), so it
// touches nothing else, and the caller's procedure only while `closed` is false.
struct DownloadState {
    std::unique_ptr<HttpConnection> conn;
    std::shared_ptr<NetBuffer> buffer;
    std::shared_ptr<TagStore> liveTags = std::make_shared<TagStore>();   // META, ID3V2
    DOWNLOADPROC* proc = nullptr;
    void* user = nullptr;
    bool passHeaders = false;  // BASS_STREAM_STATUS
    std::mutex procLock;       // held while the caller's procedure runs
    bool closed = false;       // (procLock) the stream went away: no more calls
    std::atomic<bool> closing{false};
    std::atomic<int> metaCount{0};          // metadata blocks received so far
    std::atomic<int64_t> id3Bytes{0};       // size of the ID3v2 tag at the start
    std::atomic<int64_t> refinedLength{-1}; // an Ogg body's exact length, once complete
    std::atomic<bool> downloadComplete{false};
    // HLS: the request of the playlist or segment being fetched now.
    std::mutex partLock;
    std::unique_ptr<HttpConnection> part;   // (partLock)

    void CallProc(const void* data, DWORD length) {
        std::lock_guard<std::mutex> l(procLock);
        if (!closed && proc) proc(data, length, user);
    }
    void Close() {
        closing = true;
        {
            std::lock_guard<std::mutex> l(procLock);
            closed = true;
        }
        buffer->Close();
        // Closing the request ends a blocked read where WinINet allows it.
        conn->AbortRequest();
        std::lock_guard<std::mutex> l(partLock);
        if (part) part->AbortRequest();
    }
};

// An Ogg body's length in frames from its last page (Opus: less the pre-skip).
int64_t OggLength(const NetBuffer& buffer) {
    const std::string head = buffer.Peek(64);
    if (head.compare(0, 4, "OggS") != 0) return -1;
    int64_t granule = buffer.LastOggGranule(70000);
    if (granule <= 0) return -1;
    const size_t opusHead = head.find("OpusHead");
    if (opusHead != std::string::npos && opusHead + 12 <= head.size())
        granule -= uint8_t(head[opusHead + 10]) | uint8_t(head[opusHead + 11]) << 8;
    return granule > 0 ? granule : -1;
}

void DownloadLoop(std::shared_ptr<DownloadState> st) {
    bool error = false;
    try {
        HINTERNET request = st->conn->request;
        if (st->passHeaders) st->CallProc(st->conn->headerList.data(), 0);
        IcyDeinterleaver icy(IcyMetaInterval(st->conn->headerList));
        std::vector<uint8_t> chunk(16384);
        std::string audio, head;
        std::vector<std::string> metadata;
        bool headDone = false;
        for (;;) {
            // What has arrived, not a whole chunk: a read of a full chunk would
            // wait for it (a slow stream's bytes would come seconds late).
            DWORD available = 0, got = 0;
            if (!request || !InternetQueryDataAvailable(request, &available, 0, 0)) {
                error = true;
                break;
            }
            const DWORD want = available == 0 ? 1 : std::min<DWORD>(available, DWORD(chunk.size()));
            if (!InternetReadFile(request, chunk.data(), want, &got)) {
                error = true;
                break;
            }
            if (got == 0 || st->closing) break;
            st->CallProc(chunk.data(), got);
            audio.clear();
            metadata.clear();
            icy.feed(chunk.data(), got, audio, metadata);
            if (!metadata.empty()) {
                st->liveTags->set(BASS_TAG_META, metadata.back() + '\0');
                st->metaCount += int(metadata.size());
            }
            if (!headDone) {
                // Collect the start of the body until a whole ID3v2 tag (if any) is in.
                head.append(audio, 0, std::min(audio.size(), kMaxId3Bytes - std::min(head.size(), kMaxId3Bytes)));
                if (head.size() >= 10) {
                    const size_t size = size_t(bass_standin::Id3v2TagSize(
                        reinterpret_cast<const unsigned char*>(head.data()), head.size(), bass_standin::Id3v2Extent::HeaderAndBody));
                    if (size == 0) {
                        headDone = true;
                    } else if (head.size() >= size) {
                        st->liveTags->set(BASS_TAG_ID3V2, head.substr(0, size) + std::string(16, '\0'));
                        st->id3Bytes = int64_t(size);
                        headDone = true;
                    } else if (head.size() >= kMaxId3Bytes) {
                        headDone = true;
                    }
                    if (headDone) std::string().swap(head);
                }
            }
            if (!audio.empty() && !st->buffer->Append(audio.data(), audio.size())) break;  // closed
        }
    } catch (...) {
        error = true;
    }
    st->buffer->Finish(error);
    if (!error && !st->closing) {
        st->refinedLength = OggLength(*st->buffer);
        st->downloadComplete = true;
    }
    st->CallProc(nullptr, 0);
}

// HLS (an .m3u8 of media segments): the playlist answers the stream's own
// request; the segments are fetched one after another into the one buffer,
// so the decoder reads them as one body. A live playlist (no #EXT-X-ENDLIST)
// is fetched again about once per target duration.
constexpr size_t kMaxPlaylistBytes = 1 << 20;
constexpr size_t kMaxSegmentBytes = 32 << 20;
constexpr int kHlsLiveStartSegments = 3;    // a live stream starts this far from its end
constexpr int kHlsRefreshFailures = 3;      // refreshes in a row that fail end the stream

bool IsHlsAddress(const std::string& url, const std::string& contentType) {
    if (contentType == "application/vnd.apple.mpegurl" || contentType == "application/x-mpegurl" ||
        contentType == "audio/mpegurl" || contentType == "audio/x-mpegurl")
        return true;
    std::string path = url.substr(0, url.find_first_of("?#"));
    return path.size() > 5 && _stricmp(path.c_str() + path.size() - 5, ".m3u8") == 0;
}

// A whole body of at most `limit` bytes; false on a read error, a larger
// body, or when the stream goes away.
bool ReadWholeBody(HINTERNET request, size_t limit, const std::atomic<bool>& closing, std::string& out) {
    out.clear();
    char chunk[16384];
    for (;;) {
        DWORD got = 0;
        if (!request || !InternetReadFile(request, chunk, sizeof chunk, &got)) return false;
        if (got == 0) return !closing;
        if (closing || out.size() + got > limit) return false;
        out.append(chunk, got);
    }
}

struct HlsFetch {
    std::string url, agent;
    DWORD timeoutMs = 0;
};

// One GET through the state's part request (so closing the stream aborts it).
bool FetchPart(DownloadState& st, const HlsFetch& how, const std::string& url, size_t limit, std::string& body,
               std::string* finalUrl = nullptr) {
    auto conn = std::make_unique<HttpConnection>();
    HttpConnection* raw = conn.get();
    {
        std::lock_guard<std::mutex> l(st.partLock);
        if (st.closing) return false;
        st.part = std::move(conn);
    }
    bool ok = OpenHttp(url, 0, how.timeoutMs, how.agent, raw) == BASS_OK &&
              !st.closing && ReadWholeBody(raw->request, limit, st.closing, body);
    if (ok && finalUrl) *finalUrl = raw->finalUrl;
    std::unique_ptr<HttpConnection> done;
    {
        std::lock_guard<std::mutex> l(st.partLock);
        done = std::move(st.part);
    }
    return ok;
}

// Waits about `ms`, in short steps so a closed stream ends the wait; false then.
bool PauseUnlessClosed(const DownloadState& st, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (st.closing) return false;
        Sleep(50);
    }
    return !st.closing;
}

void HlsDownloadLoop(std::shared_ptr<DownloadState> st, HlsFetch how) {
    bool error = true;
    try {
        std::string text, playlistUrl = st->conn->finalUrl.empty() ? how.url : st->conn->finalUrl;
        if (!ReadWholeBody(st->conn->request, kMaxPlaylistBytes, st->closing, text)) throw 0;
        st->conn->AbortRequest();
        HlsPlaylist playlist = ParseHlsPlaylist(text, playlistUrl);
        if (playlist.master()) {
            // The variant's own playlist; a second master is no stream.
            const std::string variantUrl = playlist.variants[size_t(PickHlsVariant(playlist))].uri;
            if (!FetchPart(*st, how, variantUrl, kMaxPlaylistBytes, text, &playlistUrl)) throw 0;
            playlist = ParseHlsPlaylist(text, playlistUrl);
            if (playlist.master()) throw 0;
        }
        if (!playlist.valid || playlist.encrypted) throw 0;
        int64_t next = playlist.segments.front().sequence;
        if (!playlist.ended && playlist.segments.size() > size_t(kHlsLiveStartSegments))
            next = playlist.segments[playlist.segments.size() - kHlsLiveStartSegments].sequence;
        int failures = 0;
        std::string segment;
        for (;;) {
            const uint64_t fetched = GetTickCount64();
            for (const HlsSegment& s : playlist.segments) {
                if (s.sequence < next) continue;
                if (!FetchPart(*st, how, s.uri, kMaxSegmentBytes, segment)) throw 0;
                next = s.sequence + 1;
                // Packed audio carries an ID3 time stamp at each segment's start.
                const size_t skip = std::min<size_t>(segment.size(), bass_standin::Id3v2TagSize(
                    reinterpret_cast<const unsigned char*>(segment.data()), segment.size(), bass_standin::Id3v2Extent::WithFooter));
                st->CallProc(segment.data() + skip, DWORD(segment.size() - skip));
                if (!st->buffer->Append(segment.data() + skip, segment.size() - skip)) throw 0;   // closed
            }
            if (playlist.ended) break;
            // Live: look again after about a target duration (from the last look).
            const double target = playlist.targetSeconds > 0 ? playlist.targetSeconds : 5.0;
            const int waitMs = int(std::min(target, 60.0) * 1000.0) - int(GetTickCount64() - fetched);
            if (!PauseUnlessClosed(*st, std::max(waitMs, 500))) throw 0;
            HlsPlaylist fresh;
            if (FetchPart(*st, how, playlistUrl, kMaxPlaylistBytes, text))
                fresh = ParseHlsPlaylist(text, playlistUrl);
            if (!fresh.valid || fresh.master() || fresh.encrypted) {
                if (++failures >= kHlsRefreshFailures) throw 0;
                continue;
            }
            failures = 0;
            playlist = std::move(fresh);
        }
        error = false;
    } catch (...) {
        error = true;
    }
    st->buffer->Finish(error);
    if (!error && !st->closing) st->downloadComplete = true;
    st->CallProc(nullptr, 0);
}

using Reopener = std::unique_ptr<Decoder> (*)(std::shared_ptr<bass_standin::ByteSource>, int*);

enum class Kind { Unknown, Mp3, Ogg, Flac, Wav, Aac, Mp4, Text, Ts };

Kind Sniff(const std::string& head, const std::string& contentType) {
    const auto* b = reinterpret_cast<const unsigned char*>(head.data());
    const size_t n = head.size();
    // Pages and documents: an address that answers a web page is no stream.
    if (contentType.compare(0, 5, "text/") == 0 || contentType == "application/json" ||
        contentType == "application/xml" || contentType == "application/xhtml+xml" ||
        contentType == "application/javascript")
        return Kind::Text;
    size_t at = (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;   // UTF-8 BOM
    while (at < n && (b[at] == ' ' || b[at] == '\t' || b[at] == '\r' || b[at] == '\n')) ++at;
    if (at < n && (b[at] == '<' || b[at] == '{')) return Kind::Text;
    if (n >= 4 && memcmp(b, "OggS", 4) == 0) return Kind::Ogg;
    if (n >= 4 && memcmp(b, "fLaC", 4) == 0) return Kind::Flac;
    if (n >= 12 && memcmp(b, "RIFF", 4) == 0 && memcmp(b + 8, "WAVE", 4) == 0) return Kind::Wav;
    if (n >= 8 && memcmp(b + 4, "ftyp", 4) == 0) return Kind::Mp4;
    if (n >= 2 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF0) return Kind::Aac;  // ADTS: sync, layer 00
    if (contentType == "audio/aac" || contentType == "audio/aacp" || contentType == "audio/x-aac") return Kind::Aac;
    return Kind::Mp3;  // MPEG audio, possibly after an ID3v2 tag: mpg123 decides
}

bool HasHttpScheme(const std::string& url) {
    auto starts = [&](const char* p) { return _strnicmp(url.c_str(), p, strlen(p)) == 0; };
    return starts("http://") || starts("https://");
}

std::unique_ptr<Decoder> OpenInner(Kind kind, const std::shared_ptr<NetBuffer>& buffer, NetFormats formats,
                                   int* error) {
    *error = BASS_ERROR_FILEFORM;
    std::shared_ptr<bass_standin::ByteSource> src = buffer;
    if (formats == NetFormats::AacOnly) {
        if (kind == Kind::Ts) return bassffmpeg::OpenFfmpegDecoder(src, bassffmpeg::Container::MpegTs, false, error);
        if (kind != Kind::Aac && kind != Kind::Mp4) return nullptr;
        return bassffmpeg::OpenAacDecoder(src, false, error);
    }
    switch (kind) {
    case Kind::Ts: return bassffmpeg::OpenFfmpegDecoder(src, bassffmpeg::Container::MpegTs, false, error);
    case Kind::Ogg: {
        if (auto d = bass_standin::OpenOpusDecoder(src, error)) return d;
        buffer->seek(0);
        return bass_standin::OpenOggVorbisDecoder(src, error);
    }
    case Kind::Flac: return bass_standin::OpenFlacDecoder(src, error);
    case Kind::Wav: return OpenStreamingWavDecoder(src, error);
    case Kind::Mp3: return bass_standin::OpenMp3Decoder(src, error);
    case Kind::Aac:
    case Kind::Mp4: return bassffmpeg::OpenAacDecoder(src, false, error);  // as with bass_aac loaded
    default: return nullptr;  // text is no audio
    }
}

// The seekable-source opener for a detected format (see NetStreamDecoder::seek).
Reopener ReopenerFor(Kind kind, NetFormats formats) {
    if (kind == Kind::Aac || kind == Kind::Mp4)
        return [](std::shared_ptr<bass_standin::ByteSource> src, int* error) {
            return bassffmpeg::OpenAacDecoder(src, true, error);
        };
    if (formats == NetFormats::AacOnly) return nullptr;
    switch (kind) {
    case Kind::Mp3: return bass_standin::OpenMp3Decoder;
    case Kind::Flac: return bass_standin::OpenFlacDecoder;
    case Kind::Wav: return bass_standin::OpenWavDecoder;
    case Kind::Ogg:
        return [](std::shared_ptr<bass_standin::ByteSource> src, int* error) -> std::unique_ptr<Decoder> {
            if (auto d = bass_standin::OpenOpusDecoder(src, error)) return d;
            src->seek(0);
            return bass_standin::OpenOggVorbisDecoder(src, error);
        };
    default: return nullptr;
    }
}


class NetStreamDecoder final : public Decoder {
public:
    explicit NetStreamDecoder(std::shared_ptr<DownloadState> st) : st_(std::move(st)) {
        tags.set(st_->conn->icyStatus ? BASS_TAG_ICY : BASS_TAG_HTTP, st_->conn->headerList);
    }
    // The freeing thread: no wait on the network. The decoding thread is
    // joined (its reads end with the closed buffer); the download thread is
    // left to end on its own and joined at the latest by BASS_Free.
    ~NetStreamDecoder() override {
        st_->Close();
        if (pump_) pump_->Stop();
        pump_.reset();
    }

    // Caller's thread: starts the decoding thread, which waits for the first
    // bytes, tells the format and opens the decoder. BASS_OK or an error.
    int Open(NetFormats formats, uint64_t deadline, bool hls) {
        auto buffer = st_->buffer;
        // An HLS stream's type is its playlist's; the segments tell their own.
        const std::string contentType = hls ? std::string() : st_->conn->contentType;
        auto kind = std::make_shared<std::atomic<int>>(int(Kind::Unknown));
        pump_ = std::make_unique<DecodePump>(
            [buffer, contentType, formats, deadline, kind, hls](int* error) -> std::unique_ptr<Decoder> {
                // Enough of the body to tell the format (an ID3v2 tag may come first).
                const uint64_t now = GetTickCount64();
                if (now >= deadline || !buffer->WaitFor(12, int(deadline - now))) {
                    *error = BASS_ERROR_TIMEOUT;
                    return nullptr;
                }
                const std::string head = buffer->Peek(64);
                const Kind k = hls && uint8_t(head[0]) == 0x47 ? Kind::Ts : Sniff(head, contentType);
                *kind = int(k);
                std::unique_ptr<Decoder> d = OpenInner(k, buffer, formats, error);
                if (d) buffer->Commit();   // from here on the reads are the decoding ones
                return d;
            });
        const int result = pump_->WaitOpened(deadline, &facts_, &tags);
        if (result != BASS_OK) return result;
        if (Reopener reopen = ReopenerFor(Kind(kind->load()), formats)) {
            canReopen_ = true;
            pump_->SetReopener([buffer, reopen](int* error) -> std::unique_ptr<Decoder> {
                auto view = buffer->CompleteView(buffer);
                if (!view) return nullptr;
                return reopen(view, error);
            });
        }
        if (facts_.length >= 0) {
            estimate_ = facts_.length;
        } else if (buffer->size() > 0 && facts_.kbps > 0) {
            // A decoder reading the body as a pipe cannot know its length:
            // estimate it from the size and the bit rate.
            const double seconds = double(buffer->size() - st_->id3Bytes.load()) * 8.0 / (facts_.kbps * 1000.0);
            estimate_ = int64_t(seconds * facts_.rate);
        }
        return BASS_OK;
    }

    int rate() const override { return facts_.rate; }
    int channels() const override { return facts_.channels; }
    int64_t lengthFrames() const override {
        const int64_t exact = pump_->ExactLength();
        if (exact >= 0) return exact;
        const int64_t refined = st_->refinedLength.load();
        return refined >= 0 ? refined : estimate_;
    }
    DWORD ctype() const override { return facts_.ctype; }
    int originalBits() const override { return facts_.bits; }
    double bitrateKbps() const override { return facts_.kbps; }
    bool variableBitrate() const override { return facts_.vbr; }
    const char* tag(DWORD type) override {
        if (type == BASS_TAG_META || type == BASS_TAG_ID3V2)
            if (const char* live = st_->liveTags->get(type)) return live;
        return tags.get(type);
    }

    // Seeking needs the whole body, kept: the decoding thread then reopens on it
    // (which also makes the length exact). Before that, the seek fails at once.
    bool seek(int64_t frame) override {
        if (!canReopen_) return false;
        if (pump_->ExactLength() < 0 && !st_->buffer->CompleteView(st_->buffer)) return false;
        if (!pump_->Seek(frame)) return false;
        if (!bass_standin::OnMixingThread())
            pump_->WaitDecoded(facts_.rate * kSeekPrimeMs / 1000, GetTickCount64() + kSeekPrimeWaitMs);
        return true;
    }

    // Mixing thread: decoded frames and the news of the download, nothing else.
    int read(float* out, int frames) override {
        if (events) {
            const int meta = st_->metaCount.load(std::memory_order_relaxed);
            for (; metaSeen_ < meta; ++metaSeen_) events->fireSync(BASS_SYNC_META, 0);
            if (!downloadSeen_ && st_->downloadComplete.load()) {
                downloadSeen_ = true;
                events->fireSync(BASS_SYNC_DOWNLOAD, 0);
            }
        }
        return pump_->Read(out, frames);
    }

private:
    std::shared_ptr<DownloadState> st_;
    std::unique_ptr<DecodePump> pump_;
    DecodePump::Facts facts_;
    int64_t estimate_ = -1;
    int metaSeen_ = 0;
    bool downloadSeen_ = false;
    bool canReopen_ = false;
};

} // namespace

HSTREAM OpenNetStream(const void* urlArg, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user,
                      NetFormats formats) {
    if (!bass_standin::EngineInitialised()) return Fail(BASS_ERROR_INIT, HSTREAM(0));
    const std::string url = bass_standin::NarrowTextArg(urlArg, flags);
    if (!HasHttpScheme(url)) return Fail(BASS_ERROR_FILEOPEN, HSTREAM(0));
    DWORD timeoutMs = bass_standin::ConfigValue(BASS_CONFIG_NET_TIMEOUT);
    if (timeoutMs == 0) timeoutMs = 5000;
    const uint64_t deadline = GetTickCount64() + timeoutMs;
    std::string agent = bass_standin::ConfigText(BASS_CONFIG_NET_AGENT);
    if (agent.empty()) agent = kDefaultAgent;

    // WinINet's own time-outs are not kept everywhere (Wine): the connection
    // is made on a helper thread and given up at the deadline.
    struct Opening {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false, abandoned = false;
        int result = BASS_ERROR_TIMEOUT;
        std::unique_ptr<HttpConnection> conn = std::make_unique<HttpConnection>();
    };
    auto opening = std::make_shared<Opening>();
    std::shared_ptr<NetThread> connector = StartNetThread([opening, url, offset, timeoutMs, agent] {
        const int r = OpenHttp(url, offset, timeoutMs, agent, opening->conn.get());
        std::lock_guard<std::mutex> l(opening->lock);
        if (opening->abandoned) opening->conn->Close();
        opening->result = r;
        opening->finished = true;
        opening->done.notify_all();
    });
    std::unique_ptr<HttpConnection> conn;
    {
        std::unique_lock<std::mutex> l(opening->lock);
        const bool finished = opening->done.wait_for(l, std::chrono::milliseconds(timeoutMs),
                                                     [&] { return opening->finished; });
        if (!finished) {
            opening->abandoned = true;
            opening->conn->Close();   // ends the attempt where WinINet allows it
            l.unlock();
            connector->JoinWithin(kAbortJoinMs);
            return Fail(BASS_ERROR_TIMEOUT, HSTREAM(0));
        }
        if (opening->result != BASS_OK) {
            l.unlock();
            connector->Join();   // it has returned
            return Fail(opening->result, HSTREAM(0));
        }
        conn = std::move(opening->conn);
    }
    connector->Join();
    const bool hls = IsHlsAddress(conn->finalUrl.empty() ? url : conn->finalUrl, conn->contentType);
    const bool live = hls || conn->contentLength < 0;
    const bool keepAll = !live && !(flags & BASS_STREAM_BLOCK);
    const int64_t total = live ? -1 : conn->contentLength;
    auto buffer = std::make_shared<NetBuffer>(total, keepAll, int(timeoutMs));
    buffer->SetOpenLimits(deadline, kOpenBudgetBytes);
    auto st = std::make_shared<DownloadState>();
    st->conn = std::move(conn);
    st->buffer = buffer;
    st->proc = proc;
    st->user = user;
    st->passHeaders = (flags & BASS_STREAM_STATUS) != 0;
    std::shared_ptr<NetThread> downloader;
    if (hls)
        downloader = StartNetThread([st, how = HlsFetch{url, agent, timeoutMs}] { HlsDownloadLoop(st, how); });
    else
        downloader = StartNetThread([st] { DownloadLoop(st); });

    auto net = std::make_unique<NetStreamDecoder>(st);
    int error = net->Open(formats, deadline, hls);
    if (error != BASS_OK) {
        if (buffer->OpenBudgetExceeded()) error = BASS_ERROR_FILEFORM;
        else if (buffer->TimedOut()) error = BASS_ERROR_TIMEOUT;
        if (error == BASS_OK || error == BASS_ERROR_FILEOPEN) error = BASS_ERROR_FILEFORM;
        net.reset();   // closes the buffer and the request, joins the decoding thread
        downloader->JoinWithin(kAbortJoinMs);
        return Fail(error, HSTREAM(0));
    }

    // Pre-buffer a share of the network buffer before playback, within what
    // is left of the open's time and a short while at most: the caller is the
    // user-interface thread.
    const double kbps = net->bitrateKbps() > 0 ? net->bitrateKbps() : 128.0;
    const double prebufMs = double(bass_standin::ConfigValue(BASS_CONFIG_NET_BUFFER)) *
                            double(bass_standin::ConfigValue(BASS_CONFIG_NET_PREBUF)) / 100.0;
    const uint64_t now = GetTickCount64();
    const DWORD left = now >= deadline ? 0 : DWORD(deadline - now);
    buffer->WaitFor(buffer->tell() + int64_t(prebufMs / 1000.0 * kbps * 1000.0 / 8.0),
                    int(std::min<DWORD>(left, kMaxPrebufferWaitMs)));

    std::string name = url;
    return bass_standin::CreateDecoderStream(std::move(net), flags & ~DWORD(BASS_UNICODE), name);
}

} // namespace bassnet

extern "C" HSTREAM WINAPI BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc,
                                               void* user) try {
    return bassnet::OpenNetStream(url, offset, flags, proc, user, bassnet::NetFormats::General);
} catch (...) {
    return bass_standin::EntryFailed(HSTREAM(0));
}
