// BASS_StreamCreateURL: an HTTP(S) body decoded while it downloads. A download
// thread fills a NetBuffer (an HTTP body, http_download.h, or an HLS
// playlist's segments, hls_stream.h); a decoding thread tells the format
// (stream_sniffing.h), opens the decoder (decoder_choice.h) on the buffer and
// decodes ahead (decode_pump.h). The stream's reader, the mixing thread, only
// takes decoded frames and reads a few atomics: it never waits on the
// network, locks or allocates, and a stream whose data has not arrived
// stalls (silence, BASS_ACTIVE_STALLED).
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

#include "platform/bass/decode_pump.h"
#include "platform/bass/decoder.h"
#include "platform/bass/engine.h"
#include "platform/bass/mixer.h"
#include "platform/bass/net/decoder_choice.h"
#include "platform/bass/net/download_state.h"
#include "platform/bass/net/hls_stream.h"
#include "platform/bass/net/http_connection.h"
#include "platform/bass/net/http_download.h"
#include "platform/bass/net/net_buffer.h"
#include "platform/bass/net/net_threads.h"
#include "platform/bass/net/stream_sniffing.h"
#include "platform/bass/text_args.h"

namespace bassnet {
namespace {

using bass_standin::Decoder;
using bass_standin::DecodePump;
using bass_standin::Fail;

constexpr char kDefaultAgent[] = "Quavelle";
constexpr DWORD kMaxPrebufferWaitMs = 2000;
// The decoders look for their format in at most this much of the body (an
// ID3v2 tag of cover art included); more is no stream we can play.
constexpr int64_t kOpenBudgetBytes = 16 * 1024 * 1024 + 256 * 1024;
// A failed open takes its threads along when they have ended already; under
// Wine a closed handle does not end a waiting WinINet call, so waiting longer
// would only add to the open's time (they end on their requests' time-outs).
constexpr int kAbortJoinMs = 0;
// A seek waits until this much is decoded again, as a file's seek does: the
// body is all here by then, so it waits for the decoding thread alone, and
// a reader right after the seek gets audio instead of nothing.
constexpr int kSeekPrimeMs = 250;
constexpr int kSeekPrimeWaitMs = 5000;

bool HasHttpScheme(const std::string& url) {
    auto starts = [&](const char* p) { return _strnicmp(url.c_str(), p, strlen(p)) == 0; };
    return starts("http://") || starts("https://");
}

class NetStreamDecoder final : public Decoder {
public:
    NetStreamDecoder(std::shared_ptr<DownloadState> st, bool hls) : st_(std::move(st)), hls_(hls) {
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
        const std::string contentType = st_->conn->contentType;
        auto kind = std::make_shared<std::atomic<BodyKind>>(BodyKind::Unknown);
        pump_ = std::make_unique<DecodePump>(
            [buffer, contentType, formats, deadline, kind, hls](int* error) -> std::unique_ptr<Decoder> {
                // Enough of the body to tell the format (an ID3v2 tag may come first).
                const uint64_t now = GetTickCount64();
                if (now >= deadline || !buffer->WaitFor(12, int(deadline - now))) {
                    *error = BASS_ERROR_TIMEOUT;
                    return nullptr;
                }
                const std::string head = buffer->Peek(64);
                const BodyKind k = hls ? SniffHlsSegment(head) : SniffBody(head, contentType);
                *kind = k;
                std::unique_ptr<Decoder> d = OpenBodyDecoder(k, buffer, formats, error);
                if (d) buffer->Commit();   // from here on the reads are the decoding ones
                return d;
            });
        const int result = pump_->WaitOpened(deadline, &facts_, &tags);
        if (result != BASS_OK) return result;
        if (Reopener reopen = ReopenerFor(kind->load(), formats)) {
            canReopen_ = true;
            pump_->SetReopener([buffer, reopen](int* error) -> std::unique_ptr<Decoder> {
                auto view = buffer->CompleteView(buffer);
                if (!view) return nullptr;
                return reopen(view, error);
            });
        }
        const double playlistSeconds = st_->playlistSeconds.load();
        if (facts_.length >= 0) {
            estimate_ = facts_.length;
        } else if (playlistSeconds >= 0) {
            // An HLS recording: its playlist's length, exact once reopened.
            estimate_ = int64_t(playlistSeconds * facts_.rate);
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
        const int64_t end = endFrame_.load(std::memory_order_relaxed);
        if (end >= 0) return end;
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
        position_.store(frame, std::memory_order_relaxed);
        if (!bass_standin::OnMixingThread())
            pump_->WaitDecoded(facts_.rate * kSeekPrimeMs / 1000, GetTickCount64() + kSeekPrimeWaitMs);
        return true;
    }

    // Mixing thread: decoded frames and the news of the download, nothing else.
    int read(float* out, int frames) override {
        if (events) {
            const int meta = st_->metaCount.load(std::memory_order_relaxed);
            for (; metaSeen_ < meta; ++metaSeen_) events->fireSync(BASS_SYNC_META, 0);
            // However it ended, as the vendor's library tells it; the file
            // positions say whether the body was whole.
            if (!downloadSeen_ && st_->end.load() != DownloadEnd::Running) {
                downloadSeen_ = true;
                events->fireSync(BASS_SYNC_DOWNLOAD, 0);
            }
        }
        const int got = pump_->Read(out, frames);
        if (got > 0) {
            position_.fetch_add(got, std::memory_order_relaxed);
        } else if (got == 0 && st_->end.load() == DownloadEnd::Complete) {
            // The whole body decoded to its end: its length is where it ended.
            endFrame_.store(position_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
        return got;
    }

    // Any thread: the download's progress in body bytes, and whether it goes on.
    bool filePosition(DWORD mode, uint64_t* value) const override {
        const DownloadEnd end = st_->end.load();
        switch (mode) {
        case BASS_FILEPOS_CONNECTED:
            *value = end == DownloadEnd::Running && !st_->buffer->TimedOut() ? 1 : 0;
            return true;
        case BASS_FILEPOS_DOWNLOAD: *value = uint64_t(st_->received.load()); return true;
        case BASS_FILEPOS_END:
        case BASS_FILEPOS_SIZE:
            // The declared size; without one, what came once it came whole.
            if (st_->conn->contentLength >= 0 && !hls_) *value = uint64_t(st_->conn->contentLength);
            else if (end == DownloadEnd::Complete) *value = uint64_t(st_->received.load());
            else return false;
            return true;
        default: return false;
        }
    }

private:
    std::shared_ptr<DownloadState> st_;
    const bool hls_;   // the body is the segments, not what the request answered
    std::unique_ptr<DecodePump> pump_;
    DecodePump::Facts facts_;
    int64_t estimate_ = -1;
    std::atomic<int64_t> position_{0};   // the next frame read (reader; a seek sets it)
    std::atomic<int64_t> endFrame_{-1};  // where a whole body's decoding ended, -1 before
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
        downloader = StartNetThread([st] { HttpDownloadLoop(st); });

    auto net = std::make_unique<NetStreamDecoder>(st, hls);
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
