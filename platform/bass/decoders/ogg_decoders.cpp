// Ogg Opus (opusfile), reading from a ByteSource; the Ogg Vorbis opener.
#include <opus/opusfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bass.h"
#include "platform/bass/decoder.h"
#include "platform/bass/ffmpeg/ogg_vorbis.h"
#include "platform/bass/id3v2_tag.h"

namespace bass_standin {

namespace {

std::string CommentList(char** comments, const int* lengths, int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (!comments[i]) continue;
        list.append(comments[i], size_t(lengths ? lengths[i] : int(strlen(comments[i]))));
        list += '\0';
    }
    list += '\0';
    return list;
}

// Vorbis (and Opus with its mapping family 1) orders 3 to 8 channels its own
// way: left, centre, right, the surrounds, then the LFE. The engine hands
// every format over in WAV order (left, right, centre, LFE, back, side), so
// the mix-down and the effects see one layout. map[wav channel] = Vorbis
// channel; null when the orders agree.
const int* VorbisToWavOrder(int chans) {
    static const int k3[] = {0, 2, 1};
    static const int k5[] = {0, 2, 1, 3, 4};
    static const int k6[] = {0, 2, 1, 5, 3, 4};
    static const int k7[] = {0, 2, 1, 6, 5, 3, 4};
    static const int k8[] = {0, 2, 1, 7, 5, 6, 3, 4};
    switch (chans) {
    case 3: return k3;
    case 5: return k5;
    case 6: return k6;
    case 7: return k7;
    case 8: return k8;
    default: return nullptr;
    }
}

// opusfile looks for its first page at most 64 KiB in: a file's stream is
// handed over from behind a leading ID3v2 tag (`start`), as if it began there.
bool SeekSource(ByteSource& s, int64_t start, int64_t offset, int whence) {
    int64_t base = whence == SEEK_CUR ? s.tell() : (whence == SEEK_END ? s.size() : start);
    if (whence == SEEK_END && base < 0) return false;
    return base + offset >= start && s.seek(base + offset);
}

class OpusDecoder : public Decoder {
public:
    explicit OpusDecoder(std::shared_ptr<ByteSource> src) : src_(std::move(src)) {}
    ~OpusDecoder() override { if (of_) op_free(of_); }

    bool open(int64_t start) {
        start_ = start;
        if (src_->seekable() && !src_->seek(start_)) return false;
        OpusFileCallbacks cb;
        cb.read = [](void* me, unsigned char* ptr, int n) -> int {
            int64_t r = static_cast<OpusDecoder*>(me)->src_->read(ptr, n);
            return r < 0 ? -1 : int(r);
        };
        cb.seek = [](void* me, opus_int64 off, int whence) -> int {
            auto* d = static_cast<OpusDecoder*>(me);
            if (!d->src_->seekable()) return -1;
            return SeekSource(*d->src_, d->start_, off, whence) ? 0 : -1;
        };
        cb.tell = [](void* me) -> opus_int64 {
            auto* d = static_cast<OpusDecoder*>(me);
            return d->src_->tell() - d->start_;
        };
        cb.close = nullptr;
        int err = 0;
        of_ = op_open_callbacks(this, &cb, nullptr, 0, &err);
        if (!of_) return false;
        chans_ = op_channel_count(of_, -1);
        // Family 1 is the Vorbis layout; other families (255: no defined
        // layout, ambisonics) are handed on as they are.
        const OpusHead* head = op_head(of_, -1);
        if (head && head->mapping_family == 1) order_ = VorbisToWavOrder(chans_);
        total_ = op_pcm_total(of_, -1);
        if (total_ < 0) total_ = -1;
        if (const OpusTags* t = op_tags(of_, -1)) {
            tags.set(BASS_TAG_OGG, CommentList(t->user_comments, t->comment_lengths, t->comments));
            if (t->vendor) tags.set(BASS_TAG_VENDOR, std::string(t->vendor) + '\0');
        }
        buf_.resize(size_t(5760) * 8);
        return chans_ > 0 && chans_ <= 8;
    }

    int rate() const override { return 48000; }
    int channels() const override { return chans_; }
    int64_t lengthFrames() const override { return total_; }
    DWORD ctype() const override { return BASS_CTYPE_STREAM_OPUS; }
    double bitrateKbps() const override {
        opus_int32 b = op_bitrate(of_, -1);
        return b > 0 ? b / 1000.0 : 0;
    }
    bool variableBitrate() const override { return true; }

    int read(float* out, int frames) override {
        int done = 0;
        while (done < frames) {
            int n = op_read_float(of_, out + size_t(done) * chans_, (frames - done) * chans_, nullptr);
            if (n == OP_HOLE) continue;
            if (n <= 0) break;
            if (order_) ToWavOrder(out + size_t(done) * chans_, n);
            done += n;
        }
        return done;
    }

    bool seek(int64_t frame) override { return op_pcm_seek(of_, frame) == 0; }

private:
    void ToWavOrder(float* frames, int count) const {
        float in[8];
        for (int i = 0; i < count; ++i) {
            float* f = frames + size_t(i) * chans_;
            std::memcpy(in, f, sizeof(float) * size_t(chans_));
            for (int c = 0; c < chans_; ++c) f[c] = in[order_[c]];
        }
    }

    std::shared_ptr<ByteSource> src_;
    int64_t start_ = 0;   // where the Ogg stream begins in the source
    OggOpusFile* of_ = nullptr;
    const int* order_ = nullptr;
    int chans_ = 0;
    int64_t total_ = -1;
    std::vector<float> buf_;
};

// An Ogg page at `at` whose first packet is not the header of a codec
// opusfile cannot play (Vorbis, FLAC, Speex): those are left to their own
// openers before any tag is read.
bool MayHoldOpus(ByteSource& src, int64_t at) {
    unsigned char page[27 + 255 + 8];
    if (!ReadAt(src, at, page, 27) || std::memcmp(page, "OggS", 4) != 0) return false;
    const size_t segments = page[26];
    if (!ReadAt(src, at + 27, page + 27, int64_t(segments) + 8)) return true;
    const unsigned char* packet = page + 27 + segments;
    return std::memcmp(packet, "\x01vorbis", 7) != 0 && std::memcmp(packet, "\x7F" "FLAC", 5) != 0 &&
           std::memcmp(packet, "Speex   ", 8) != 0;
}

std::unique_ptr<Decoder> OpenOggOpus(std::shared_ptr<ByteSource> src) {
    const int64_t start = src->seekable() ? LeadingId3v2Bytes(*src) : 0;
    if (src->seekable() && !MayHoldOpus(*src, start)) return nullptr;
    auto d = std::make_unique<OpusDecoder>(src);
    ReadFileEdgeTags(*src, d->tags);
    if (!d->open(start)) return nullptr;
    return d;
}

} // namespace

// FFmpeg's Vorbis decoder allocates as it decodes: a seekable source (a
// file) decodes ahead on a thread of its own; another is a network body,
// whose stream already reads it on its decoding thread.
std::unique_ptr<Decoder> OpenOggVorbisDecoder(std::shared_ptr<ByteSource> src, int* error) {
    int e = BASS_ERROR_FILEFORM;
    auto d = src->seekable() ? bassffmpeg::OpenOggVorbisFile(src, &e) : bassffmpeg::OpenOggVorbis(src, &e);
    // Not Vorbis: the openers after this one look (the registry's order).
    if (!d && error && e != BASS_ERROR_FILEFORM) *error = e;
    return d;
}

std::unique_ptr<Decoder> OpenOpusDecoder(std::shared_ptr<ByteSource> src, int*) {
    return OpenOggOpus(std::move(src));
}

} // namespace bass_standin

// libogg grows its page and packet buffers with realloc whenever a page longer
// than any before arrives, and the Opus decoder runs on the mixing
// thread, which must not allocate. The link wraps the two calls that grow
// them (see CMakeLists.txt) so that each buffer is made big enough for any
// page on its first use, which is the opening thread's. Seeks read bigger
// chunks and may still grow the page buffer, on the thread that seeks.
namespace {

// The largest page (27 + 255 header bytes, 255 * 255 body bytes) with a read
// of the decoders' usual size and libogg's own slack.
constexpr long kSyncReserve = 65307 + 2048 + 4096 + 1024;
// A page body with the unreturned rest of a packet begun on earlier pages.
constexpr long kBodyReserve = 2 * 65536;

} // namespace

extern "C" char* __real_ogg_sync_buffer(ogg_sync_state* oy, long size);
extern "C" int __real_ogg_stream_pagein(ogg_stream_state* os, ogg_page* og);

extern "C" char* __wrap_ogg_sync_buffer(ogg_sync_state* oy, long size) {
    if (oy && oy->storage >= 0 && oy->storage < kSyncReserve && size < kSyncReserve) {
        if (!__real_ogg_sync_buffer(oy, kSyncReserve)) return nullptr;
    }
    return __real_ogg_sync_buffer(oy, size);
}

extern "C" int __wrap_ogg_stream_pagein(ogg_stream_state* os, ogg_page* og) {
    if (os && os->body_data && os->body_storage < kBodyReserve) {
        if (void* grown = realloc(os->body_data, size_t(kBodyReserve))) {
            os->body_data = static_cast<unsigned char*>(grown);
            os->body_storage = kBodyReserve;
        }
    }
    return __real_ogg_stream_pagein(os, og);
}
