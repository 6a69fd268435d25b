// BASS_StreamCreateURL: an HTTP(S) body decoded while it downloads. A download
// thread fills a NetBuffer (taking the ICY metadata out of the body); the
// stream's decoder reads the buffer on the mixing thread and never waits on
// the network: when too little is buffered the stream stalls until more comes.
#include "platform/bass/net/net_stream.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/bass/aac/aac_decoder.h"
#include "platform/bass/decoder.h"
#include "platform/bass/engine.h"
#include "platform/bass/net/http_connection.h"
#include "platform/bass/net/icy_metadata.h"
#include "platform/bass/net/net_buffer.h"
#include "platform/bass/net/wav_stream_decoder.h"
#include "platform/bass/text_args.h"

namespace bassnet {
namespace {

using bass_standin::Decoder;
using bass_standin::Fail;

// Below this many buffered bytes (while the download goes on) the decoder is
// not asked for more, so it never waits for the network on the mixing thread.
constexpr int64_t kDecodeMargin = 16 * 1024;
constexpr int kDecodeChunkFrames = 1024;
constexpr char kDefaultAgent[] = "Quavelle";
constexpr DWORD kMaxPrebufferWaitMs = 2000;

// Length of a "NAME=value\0...\0\0" list or a one-string block, NULs included.
size_t ListLength(const char* p) {
    size_t n = 0;
    while (p[n] != '\0' || p[n + 1] != '\0') ++n;
    return n + 2;
}

// What the download thread shares with its decoder. The thread may outlive
// the decoder (WinINet calls that do not return when their handle closes),
// so it touches nothing else.
struct DownloadState {
    std::unique_ptr<HttpConnection> conn;
    std::shared_ptr<NetBuffer> buffer;
    DOWNLOADPROC* proc = nullptr;
    void* user = nullptr;
    bool passHeaders = false;  // BASS_STREAM_STATUS
    std::atomic<bool> closed{false};
    std::atomic<bool> done{false};
    std::mutex lock;          // guards the texts below
    std::string meta;         // latest metadata block, NUL-terminated
    int metaCount = 0;        // blocks received so far
    std::string id3v2;        // the whole ID3v2 tag at the start, once complete
    int64_t id3Bytes = 0;
    bool downloadComplete = false;
};

void DownloadLoop(std::shared_ptr<DownloadState> st) {
    HINTERNET request = st->conn->request;
    if (st->proc && st->passHeaders && !st->closed) st->proc(st->conn->headerList.data(), 0, st->user);
    IcyDeinterleaver icy(IcyMetaInterval(st->conn->headerList));
    std::vector<uint8_t> chunk(16384);
    std::string audio, head;
    std::vector<std::string> metadata;
    bool error = false, headDone = false;
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(request, chunk.data(), DWORD(chunk.size()), &got)) {
            error = true;
            break;
        }
        if (got == 0 || st->closed) break;
        if (st->proc) st->proc(chunk.data(), got, st->user);
        audio.clear();
        metadata.clear();
        icy.feed(chunk.data(), got, audio, metadata);
        if (!metadata.empty()) {
            std::lock_guard<std::mutex> l(st->lock);
            st->meta = metadata.back() + '\0';
            st->metaCount += int(metadata.size());
        }
        if (!headDone) {
            // Collect the start of the body until a whole ID3v2 tag (if any) is in.
            head.append(audio, 0, std::min(audio.size(), size_t(16 << 20) - std::min(head.size(), size_t(16 << 20))));
            if (head.size() >= 10) {
                const auto* h = reinterpret_cast<const unsigned char*>(head.data());
                const size_t size = size_t(h[6] & 0x7f) << 21 | size_t(h[7] & 0x7f) << 14 |
                                    size_t(h[8] & 0x7f) << 7 | (h[9] & 0x7f);
                if (head.compare(0, 3, "ID3") != 0) {
                    headDone = true;
                } else if (head.size() >= 10 + size) {
                    std::lock_guard<std::mutex> l(st->lock);
                    st->id3v2 = head.substr(0, 10 + size);
                    st->id3Bytes = int64_t(10 + size);
                    headDone = true;
                } else if (head.size() >= size_t(16 << 20)) {
                    headDone = true;
                }
                if (headDone) std::string().swap(head);
            }
        }
        if (!audio.empty() && !st->buffer->Append(audio.data(), audio.size())) break;  // closed
    }
    st->buffer->Finish(error);
    {
        std::lock_guard<std::mutex> l(st->lock);
        st->downloadComplete = !error && !st->closed;
    }
    if (st->proc && !st->closed) st->proc(nullptr, 0, st->user);
    st->done = true;
}

class NetStreamDecoder final : public Decoder {
public:
    explicit NetStreamDecoder(std::shared_ptr<DownloadState> st) : st_(std::move(st)) {
        tags.set(st_->conn->icyStatus ? BASS_TAG_ICY : BASS_TAG_HTTP, st_->conn->headerList);
    }
    ~NetStreamDecoder() override {
        st_->closed = true;
        st_->buffer->Close();
        // Closing the request ends a blocked read where WinINet allows it;
        // a thread still stuck after that is left to end on its own.
        st_->conn->AbortRequest();
        for (int i = 0; i < 200 && !st_->done; ++i) Sleep(10);
    }

    void StartDownload() { std::thread(DownloadLoop, st_).detach(); }

    // Called once the format is known (caller's thread, before the stream exists).
    void SetInner(std::unique_ptr<Decoder> inner) {
        inner_ = std::move(inner);
        for (DWORD type : {BASS_TAG_OGG, BASS_TAG_APE, BASS_TAG_RIFF_INFO, BASS_TAG_VENDOR, BASS_TAG_MP4}) {
            if (const char* block = inner_->tags.get(type)) tags.set(type, std::string(block, ListLength(block)));
        }
        if (const char* id3 = inner_->tags.get(BASS_TAG_ID3)) tags.set(BASS_TAG_ID3, std::string(id3, 128));
        TakeShared(false);
        const int64_t exact = inner_->lengthFrames();
        const int64_t total = st_->buffer->size();
        if (exact >= 0) {
            length_ = exact;
        } else if (total > 0 && inner_->bitrateKbps() > 0) {
            // The decoder cannot know the length of a body it reads as a pipe:
            // estimate it from the size and the bit rate ...
            const double seconds = double(total - id3Bytes_) * 8.0 / (inner_->bitrateKbps() * 1000.0);
            length_ = int64_t(seconds * inner_->rate());
        }
        RefineLength();
    }

    int rate() const override { return inner_->rate(); }
    int channels() const override { return inner_->channels(); }
    int64_t lengthFrames() const override { return length_.load(); }
    DWORD ctype() const override { return inner_->ctype(); }
    int originalBits() const override { return inner_->originalBits(); }
    double bitrateKbps() const override { return inner_->bitrateKbps(); }
    bool variableBitrate() const override { return inner_->variableBitrate(); }
    // Seeking needs the whole body: once it is here, the decoder is opened
    // again on a seekable view of it (which also makes the length exact).
    bool seek(int64_t frame) override {
        if (!seekableInner_) {
            auto view = st_->buffer->CompleteView(st_->buffer);
            if (!view) return false;
            int error = 0;
            std::unique_ptr<Decoder> d = reopen_ ? reopen_(view, &error) : nullptr;
            if (!d || d->rate() != inner_->rate() || d->channels() != inner_->channels()) return false;
            inner_ = std::move(d);
            seekableInner_ = true;
            if (inner_->lengthFrames() >= 0) length_ = inner_->lengthFrames();
        }
        ended_ = false;
        return inner_->seek(frame);
    }
    using Reopener = std::unique_ptr<Decoder> (*)(std::shared_ptr<bass_standin::ByteSource>, int*);
    void SetReopener(Reopener r) { reopen_ = r; }
    // The inner decoder reads the buffer on a thread of its own and answers
    // kDecoderStalled itself: it is asked whatever is buffered (AAC/MP4).
    void SetInnerReadsAhead(bool on) { innerReadsAhead_ = on; }

    int read(float* out, int frames) override {
        TakeShared(true);
        const int ch = inner_->channels();
        int got = 0;
        while (got < frames) {
            const bool finished = seekableInner_ || st_->buffer->Finished();
            if (!finished && !innerReadsAhead_ && st_->buffer->Unread() < kDecodeMargin) break;
            const int want = std::min(kDecodeChunkFrames, frames - got);
            const int n = inner_->read(out + size_t(got) * ch, want);
            if (n == bass_standin::kDecoderStalled) break;
            if (n <= 0) {
                if (finished || n < 0) ended_ = true;
                break;
            }
            got += n;
        }
        // Nothing yet but more to come: the network is behind (the stream stalls).
        if (got == 0 && !ended_) return bass_standin::kDecoderStalled;
        return got;
    }

private:
    // ... and, for Ogg, take it exactly from the last page once the body is here.
    void RefineLength() {
        if (inner_->ctype() != BASS_CTYPE_STREAM_OGG && inner_->ctype() != BASS_CTYPE_STREAM_OPUS) return;
        const std::string tail = st_->buffer->Tail(70000);
        const size_t page = tail.rfind("OggS");
        if (page == std::string::npos || page + 14 > tail.size()) return;
        int64_t granule = 0;
        for (int i = 7; i >= 0; --i) granule = granule << 8 | uint8_t(tail[page + 6 + size_t(i)]);
        if (inner_->ctype() == BASS_CTYPE_STREAM_OPUS) {
            const std::string head = st_->buffer->Peek(64);
            const size_t opusHead = head.find("OpusHead");
            if (opusHead == std::string::npos || opusHead + 12 > head.size()) return;
            granule -= uint8_t(head[opusHead + 10]) | uint8_t(head[opusHead + 11]) << 8;  // pre-skip
        }
        if (granule > 0) length_ = granule;
    }

    // Brings what the download thread received into the tags and fires the
    // syncs for it (fire: on the reading thread, while the stream exists).
    void TakeShared(bool fire) {
        std::string meta, id3;
        int newMeta = 0;
        bool complete = false;
        {
            std::lock_guard<std::mutex> l(st_->lock);
            if (st_->metaCount != metaSeen_) {
                meta = st_->meta;
                newMeta = st_->metaCount - metaSeen_;
                metaSeen_ = st_->metaCount;
            }
            if (!haveId3_ && !st_->id3v2.empty()) {
                id3 = st_->id3v2;
                id3Bytes_ = st_->id3Bytes;
                haveId3_ = true;
            }
            complete = st_->downloadComplete && !downloadSeen_;
        }
        if (!meta.empty()) tags.set(BASS_TAG_META, meta);
        if (!id3.empty()) tags.set(BASS_TAG_ID3V2, id3);
        if (!fire || !events) return;
        for (; newMeta > 0; --newMeta) events->fireSync(BASS_SYNC_META, 0);
        if (complete) {
            downloadSeen_ = true;
            RefineLength();
            events->fireSync(BASS_SYNC_DOWNLOAD, 0);
        }
    }

    std::shared_ptr<DownloadState> st_;
    std::unique_ptr<Decoder> inner_;
    std::atomic<int64_t> length_{-1};
    int64_t id3Bytes_ = 0;
    int metaSeen_ = 0;
    bool haveId3_ = false, downloadSeen_ = false, ended_ = false;
    bool seekableInner_ = false;
    bool innerReadsAhead_ = false;
    Reopener reopen_ = nullptr;
};

enum class Kind { Unknown, Mp3, Ogg, Flac, Wav, Aac, Mp4, Text };

Kind Sniff(const std::string& head, const std::string& contentType) {
    const auto* b = reinterpret_cast<const unsigned char*>(head.data());
    const size_t n = head.size();
    if (contentType.compare(0, 5, "text/") == 0 || contentType == "application/json") return Kind::Text;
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
        if (kind != Kind::Aac && kind != Kind::Mp4) return nullptr;
        return bassaac::OpenAacDecoder(src, kind == Kind::Mp4, error);
    }
    switch (kind) {
    case Kind::Ogg: {
        if (auto d = bass_standin::OpenOpusDecoder(src, error)) return d;
        buffer->seek(0);
        return bass_standin::OpenOggVorbisDecoder(src, error);
    }
    case Kind::Flac: return bass_standin::OpenFlacDecoder(src, error);
    case Kind::Wav: return OpenStreamingWavDecoder(src, error);
    case Kind::Mp3: return bass_standin::OpenMp3Decoder(src, error);
    case Kind::Aac:
    case Kind::Mp4: return bassaac::OpenAacDecoder(src, kind == Kind::Mp4, error);  // as with bass_aac loaded
    default: return nullptr;  // text is no audio
    }
}

// The seekable-source opener for a detected format (see NetStreamDecoder::seek).
NetStreamDecoder::Reopener ReopenerFor(Kind kind, NetFormats formats) {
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

} // namespace

HSTREAM OpenNetStream(const void* urlArg, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user,
                      NetFormats formats) {
    if (!bass_standin::EngineInitialised()) return Fail(BASS_ERROR_INIT, HSTREAM(0));
    const std::string url = bass_standin::NarrowTextArg(urlArg, flags);
    if (!HasHttpScheme(url)) return Fail(BASS_ERROR_FILEOPEN, HSTREAM(0));
    DWORD timeoutMs = bass_standin::ConfigValue(BASS_CONFIG_NET_TIMEOUT);
    if (timeoutMs == 0) timeoutMs = 5000;
    std::string agent = bass_standin::ConfigText(BASS_CONFIG_NET_AGENT);
    if (agent.empty()) agent = kDefaultAgent;

    // WinINet's own time-outs are not kept everywhere (Wine): the connection
    // is made on a helper thread and given up after the time-out.
    struct Opening {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        int result = BASS_ERROR_TIMEOUT;
        std::unique_ptr<HttpConnection> conn = std::make_unique<HttpConnection>();
    };
    auto opening = std::make_shared<Opening>();
    std::thread([opening, url, offset, timeoutMs, agent] {
        const int r = OpenHttp(url, offset, timeoutMs, agent, opening->conn.get());
        std::lock_guard<std::mutex> l(opening->lock);
        opening->result = r;
        opening->finished = true;
        opening->done.notify_all();
    }).detach();
    std::unique_ptr<HttpConnection> conn;
    {
        std::unique_lock<std::mutex> l(opening->lock);
        if (!opening->done.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return opening->finished; }))
            return Fail(BASS_ERROR_TIMEOUT, HSTREAM(0));
        if (opening->result != BASS_OK) return Fail(opening->result, HSTREAM(0));
        conn = std::move(opening->conn);
    }
    const bool live = conn->contentLength < 0;
    const bool keepAll = !live && !(flags & BASS_STREAM_BLOCK);
    const int64_t total = live ? -1 : conn->contentLength;
    const std::string contentType = conn->contentType;
    auto buffer = std::make_shared<NetBuffer>(total, keepAll, int(timeoutMs));
    auto st = std::make_shared<DownloadState>();
    st->conn = std::move(conn);
    st->buffer = buffer;
    st->proc = proc;
    st->user = user;
    st->passHeaders = (flags & BASS_STREAM_STATUS) != 0;
    auto net = std::make_unique<NetStreamDecoder>(st);
    net->StartDownload();

    // Enough of the body to tell the format (an ID3v2 tag may come first).
    if (!buffer->WaitFor(12)) return Fail(BASS_ERROR_TIMEOUT, HSTREAM(0));
    const Kind kind = Sniff(buffer->Peek(12), contentType);
    int error = BASS_ERROR_FILEFORM;
    std::unique_ptr<Decoder> inner = OpenInner(kind, buffer, formats, &error);
    if (!inner) {
        if (buffer->TimedOut()) error = BASS_ERROR_TIMEOUT;
        if (error == BASS_OK || error == BASS_ERROR_FILEOPEN) error = BASS_ERROR_FILEFORM;
        return Fail(error, HSTREAM(0));
    }
    buffer->Commit();
    net->SetInner(std::move(inner));
    net->SetReopener(ReopenerFor(kind, formats));
    net->SetInnerReadsAhead(kind == Kind::Aac || kind == Kind::Mp4);

    // Pre-buffer a share of the network buffer before playback, waiting at
    // most a short while: the caller is the user-interface thread.
    const double kbps = net->bitrateKbps() > 0 ? net->bitrateKbps() : 128.0;
    const double prebufMs = double(bass_standin::ConfigValue(BASS_CONFIG_NET_BUFFER)) *
                            double(bass_standin::ConfigValue(BASS_CONFIG_NET_PREBUF)) / 100.0;
    buffer->WaitFor(buffer->tell() + int64_t(prebufMs / 1000.0 * kbps * 1000.0 / 8.0),
                    int(std::min<DWORD>(timeoutMs, kMaxPrebufferWaitMs)));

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
