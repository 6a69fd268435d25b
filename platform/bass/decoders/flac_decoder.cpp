// FLAC through libFLAC's stream decoder, reading from a ByteSource. The
// length is the frames' own count (the last frame's number and size), not
// STREAMINFO's total, which a damaged header may get wrong either way.
#include <FLAC/stream_decoder.h>

#include <cstring>
#include <deque>
#include <vector>

#include "bass.h"
#include "platform/bass/decoder.h"
#include "platform/bass/id3v2_tag.h"
#include "platform/bass/decoders/flac_frames.h"

namespace bass_standin {

namespace {

class FlacDecoder : public Decoder {
public:
    explicit FlacDecoder(std::shared_ptr<ByteSource> src) : src_(std::move(src)) {}
    ~FlacDecoder() override {
        if (dec_) {
            FLAC__stream_decoder_finish(dec_);
            FLAC__stream_decoder_delete(dec_);
        }
    }

    // Where the frames lie in a whole file (after the tag at `start`), and
    // how many samples they hold.
    void measure(int64_t start) {
        FlacLayout layout;
        if (!src_->seekable() || !ReadFlacLayout(*src_, start, &layout)) return;
        const int64_t end = AudioEndBeforeTags(*src_);
        audioBytes_ = end - layout.audioStart;
        dataTotal_ = FlacSamplesByLastFrame(*src_, layout, end);
    }

    bool open() {
        fileSize_ = src_->size();
        dec_ = FLAC__stream_decoder_new();
        if (!dec_) return false;
        FLAC__stream_decoder_set_metadata_respond(dec_, FLAC__METADATA_TYPE_VORBIS_COMMENT);
        if (FLAC__stream_decoder_init_stream(dec_, Read, Seek, Tell, Length, Eof, Write, Metadata, Error, this) !=
            FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        if (!FLAC__stream_decoder_process_until_end_of_metadata(dec_) || rate_ <= 0 || chans_ <= 0) return false;
        return true;
    }

    int rate() const override { return rate_; }
    int channels() const override { return chans_; }
    int64_t lengthFrames() const override { return total_ > 0 ? total_ : -1; }
    DWORD ctype() const override { return BASS_CTYPE_STREAM_FLAC; }
    int originalBits() const override { return bits_; }
    // Of the frames alone: a picture or padding block is no audio.
    double bitrateKbps() const override {
        const int64_t bytes = audioBytes_ > 0 ? audioBytes_ : fileSize_;
        return total_ > 0 && bytes > 0 ? bytes * 8.0 / (double(total_) / rate_) / 1000.0 : 0;
    }
    bool variableBitrate() const override { return true; }

    int read(float* out, int frames) override {
        int done = 0;
        while (done < frames) {
            if (pendingRead_ < pending_.size()) {
                size_t avail = (pending_.size() - pendingRead_) / chans_;
                size_t n = std::min<size_t>(avail, size_t(frames - done));
                std::memcpy(out + size_t(done) * chans_, &pending_[pendingRead_], n * chans_ * sizeof(float));
                pendingRead_ += n * chans_;
                done += int(n);
                continue;
            }
            pending_.clear();
            pendingRead_ = 0;
            if (FLAC__stream_decoder_get_state(dec_) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
            if (!FLAC__stream_decoder_process_single(dec_)) break;
            if (pending_.empty() && FLAC__stream_decoder_get_state(dec_) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
        }
        return done;
    }

    bool seek(int64_t frame) override {
        pending_.clear();
        pendingRead_ = 0;
        if (total_ > 0 && frame >= total_) {
            // At the very end: nothing more to decode.
            bool ok = FLAC__stream_decoder_seek_absolute(dec_, FLAC__uint64(total_ - 1));
            pending_.clear();
            if (!ok) FLAC__stream_decoder_flush(dec_);
            atEnd_ = true;
            return true;
        }
        atEnd_ = false;
        if (FLAC__stream_decoder_seek_absolute(dec_, FLAC__uint64(frame))) return true;
        if (FLAC__stream_decoder_get_state(dec_) == FLAC__STREAM_DECODER_SEEK_ERROR) FLAC__stream_decoder_flush(dec_);
        return false;
    }

private:
    static FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte* buf, size_t* bytes, void* me) {
        auto* d = static_cast<FlacDecoder*>(me);
        if (d->atEnd_) { *bytes = 0; return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM; }
        int64_t r = d->src_->read(buf, int64_t(*bytes));
        if (r < 0) { *bytes = 0; return FLAC__STREAM_DECODER_READ_STATUS_ABORT; }
        *bytes = size_t(r);
        return r == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    static FLAC__StreamDecoderSeekStatus Seek(const FLAC__StreamDecoder*, FLAC__uint64 at, void* me) {
        auto* d = static_cast<FlacDecoder*>(me);
        if (!d->src_->seekable()) return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
        return d->src_->seek(int64_t(at)) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    static FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* at, void* me) {
        *at = FLAC__uint64(static_cast<FlacDecoder*>(me)->src_->tell());
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus Length(const FLAC__StreamDecoder*, FLAC__uint64* len, void* me) {
        int64_t s = static_cast<FlacDecoder*>(me)->src_->size();
        if (s < 0) return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
        *len = FLAC__uint64(s);
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool Eof(const FLAC__StreamDecoder*, void* me) {
        auto* d = static_cast<FlacDecoder*>(me);
        return d->atEnd_ || (d->src_->size() >= 0 && d->src_->tell() >= d->src_->size());
    }
    static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* me) {
        auto* d = static_cast<FlacDecoder*>(me);
        const unsigned n = frame->header.blocksize;
        const unsigned ch = std::min<unsigned>(frame->header.channels, unsigned(d->chans_));
        const int bps = int(frame->header.bits_per_sample ? frame->header.bits_per_sample : unsigned(d->bits_));
        const float scale = 1.0f / float(1u << (bps - 1));
        const size_t base = d->pending_.size();
        d->pending_.resize(base + size_t(n) * d->chans_, 0.0f);
        for (unsigned i = 0; i < n; ++i)
            for (unsigned c = 0; c < ch; ++c) d->pending_[base + size_t(i) * d->chans_ + c] = buffer[c][i] * scale;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* me) {
        auto* d = static_cast<FlacDecoder*>(me);
        if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
            d->rate_ = int(m->data.stream_info.sample_rate);
            d->chans_ = int(m->data.stream_info.channels);
            d->bits_ = int(m->data.stream_info.bits_per_sample);
            d->total_ = int64_t(m->data.stream_info.total_samples);
            if (d->dataTotal_ > 0 && d->dataTotal_ != d->total_) {
                // libFLAC bounds and aims its seeks by this total: it gets the
                // frames' count. (Its own copy of the block, not a constant.)
                const_cast<FLAC__StreamMetadata*>(m)->data.stream_info.total_samples = FLAC__uint64(d->dataTotal_);
                d->total_ = d->dataTotal_;
            }
        } else if (m->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            std::string list;
            const auto& vc = m->data.vorbis_comment;
            for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
                list.append(reinterpret_cast<const char*>(vc.comments[i].entry), vc.comments[i].length);
                list += '\0';
            }
            list += '\0';
            d->tags.set(BASS_TAG_OGG, std::move(list));
            if (vc.vendor_string.entry)
                d->tags.set(BASS_TAG_VENDOR, std::string(reinterpret_cast<const char*>(vc.vendor_string.entry),
                                                         vc.vendor_string.length) + '\0');
        }
    }
    static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    std::shared_ptr<ByteSource> src_;
    FLAC__StreamDecoder* dec_ = nullptr;
    int rate_ = 0, chans_ = 0, bits_ = 16;
    int64_t total_ = 0, fileSize_ = 0;
    int64_t audioBytes_ = -1;   // the frames' bytes, -1 when not known
    int64_t dataTotal_ = -1;    // the frames' sample count, -1 when not known
    std::vector<float> pending_;   // decoded frames not yet handed out
    size_t pendingRead_ = 0;
    bool atEnd_ = false;
};

} // namespace

std::unique_ptr<Decoder> OpenFlacDecoder(std::shared_ptr<ByteSource> src, int* error) {
    (void)error;
    auto d = std::make_unique<FlacDecoder>(src);
    // The magic (behind an ID3v2 tag, which is allowed) before the edge
    // tags: those of a file that is no FLAC are never read.
    const int64_t skip = LeadingId3v2Bytes(*src);
    unsigned char magic[4];
    if (!ReadAt(*src, skip, magic, 4) || std::memcmp(magic, "fLaC", 4) != 0) return nullptr;
    ReadFileEdgeTags(*src, d->tags);
    d->measure(skip);
    // libFLAC would read the tag again to pass it: it starts at the magic
    // (it positions by what Tell answers, so the offset does no harm).
    src->seek(skip);
    if (!d->open()) return nullptr;
    return d;
}

} // namespace bass_standin
