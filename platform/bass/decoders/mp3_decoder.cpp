// MPEG audio (layers 1-3) through mpg123, reading from a ByteSource. Lengths
// are exact: the stream is scanned once at open (gapless, encoder delay and
// padding removed), and its frames are counted, not the encoder's header.
#define _FILE_OFFSET_BITS 64
#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bass.h"
#include "platform/bass/decoder.h"
#include "platform/bass/decoders/mpeg_frames.h"
#include "platform/bass/ffmpeg/container_sniff.h"

namespace bass_standin {

namespace {

class Mp3Decoder : public Decoder {
public:
    explicit Mp3Decoder(std::shared_ptr<ByteSource> src) : src_(std::move(src)) {}
    ~Mp3Decoder() override { Close(); }

    // `audioStart`: where the frames begin (after an ID3v2 tag); `tagBytes`:
    // the tags' bytes at both ends.
    bool open(int64_t audioStart, int64_t tagBytes) {
        if (!Start(true)) return false;
        if (src_->seekable()) {
            if (mpg123_scan(mh_) != MPG123_OK) return false;
            total_ = int64_t(mpg123_length(mh_));
            if (total_ <= 0) return false;
            if (InfoCountDamaged(audioStart) && !TrimByTheFrames()) return false;
            seek(0);
        }
        mpg123_frameinfo fi;
        if (mpg123_info(mh_, &fi) == MPG123_OK) {
            vbr_ = fi.vbr != MPG123_CBR;
            frameBitrate_ = fi.bitrate;
        }
        const int64_t audioBytes = src_->size() - tagBytes;
        if (total_ > 0 && audioBytes > 0) avgKbps_ = audioBytes * 8.0 / (double(total_) / rate_) / 1000.0;
        return true;
    }

    int rate() const override { return rate_; }
    int channels() const override { return chans_; }
    int64_t lengthFrames() const override { return total_; }
    DWORD ctype() const override { return BASS_CTYPE_STREAM_MP3; }
    double bitrateKbps() const override { return avgKbps_ > 0 ? avgKbps_ : frameBitrate_; }
    bool variableBitrate() const override { return vbr_; }

    // Frames are decoded straight into `out` while a whole one fits there
    // (no copy out of mpg123's buffer); the last one of a read goes to our
    // own buffer and what does not fit waits there for the next read.
    int read(float* out, int frames) override {
        if (trimmed_) frames = int(std::clamp<int64_t>(total_ - position_, 0, frames));
        const size_t frameBytes = size_t(chans_) * sizeof(float);
        const size_t want = size_t(frames) * frameBytes;
        unsigned char* dst = reinterpret_cast<unsigned char*>(out);
        size_t got = takeSpare(dst, want);
        while (got < want) {
            const size_t room = want - got;
            const bool direct = room >= mpg123_outblock(mh_);
            unsigned char* target = direct ? dst + got : spare_.data();
            mpg123_replace_buffer(mh_, target, direct ? room : spare_.size());
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int r = mpg123_decode_frame(mh_, nullptr, &audio, &bytes);
            if (r == MPG123_NEW_FORMAT) continue;
            if (r != MPG123_OK || !audio) break;
            if (direct) {
                // mpg123 moves a frame cut for gapless playback to the start
                // of a buffer it does not own; should it not, we do.
                if (audio != target && bytes) std::memmove(target, audio, bytes);
                got += bytes;
            } else {
                spareAt_ = size_t(audio - spare_.data());
                spareBytes_ = bytes;
                got += takeSpare(dst + got, room);
            }
        }
        // mpg123 must never be left writing into the caller's memory.
        mpg123_replace_buffer(mh_, spare_.data(), spare_.size());
        position_ += int64_t(got / frameBytes);
        return int(got / frameBytes);
    }

    bool seek(int64_t frame) override {
        spareBytes_ = 0;
        position_ = frame;
        return mpg123_seek(mh_, off_t(frame + skip_), SEEK_SET) >= 0;
    }

private:
    // Opens mpg123 on the source, its gapless trim on or off.
    bool Start(bool gapless) {
        int err = 0;
        mh_ = mpg123_new(nullptr, &err);
        if (!mh_) return false;
        // The tags were read before, without mpg123, whose own reading of a
        // tag of many frames takes time quadratic in their count.
        mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
        if (gapless) mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_GAPLESS, 0);
        else mpg123_param(mh_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        mpg123_param(mh_, MPG123_RESYNC_LIMIT, 32768, 0);
        if (mpg123_replace_buffer(mh_, spare_.data(), spare_.size()) != MPG123_OK) return false;
        mpg123_format_none(mh_);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i) mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_replace_reader_handle(mh_, Read, Seek, nullptr) != MPG123_OK) return false;
        if (!src_->seek(0) || mpg123_open_handle(mh_, this) != MPG123_OK) return false;
        if (src_->size() > 0) mpg123_set_filesize(mh_, off_t(src_->size()));
        long rate = 0;
        int chans = 0, enc = 0;
        if (mpg123_getformat(mh_, &rate, &chans, &enc) != MPG123_OK || rate <= 0 || chans <= 0) return false;
        rate_ = int(rate);
        chans_ = chans;
        return true;
    }

    void Close() {
        if (!mh_) return;
        mpg123_close(mh_);
        mpg123_delete(mh_);
        mh_ = nullptr;
    }

    // True when the encoder's Info header counts other frames than the scan
    // found: mpg123's gapless trim, which goes by that count, is then wrong.
    bool InfoCountDamaged(int64_t audioStart) {
        KeptPosition keep(*src_);
        std::vector<unsigned char> head(size_t(std::min<int64_t>(src_->size() - audioStart, int64_t(kMpegLookBytes))));
        if (head.empty() || !ReadAt(*src_, audioStart, head.data(), int64_t(head.size()))) return false;
        const int64_t announced = InfoHeaderFrames(head.data(), head.size());
        return announced >= 0 && announced != int64_t(mpg123_framelength(mh_));
    }

    // mpg123 reopened without its trim: the encoder's delay and padding (from
    // its header, which the frame count does not touch) cut here instead,
    // from the frames the scan counts.
    bool TrimByTheFrames() {
        Close();
        if (!Start(false) || mpg123_scan(mh_) != MPG123_OK) return false;
        const int64_t whole = int64_t(mpg123_framelength(mh_)) * mpg123_spf(mh_);
        long delay = -1, padding = -1;
        mpg123_getstate(mh_, MPG123_ENC_DELAY, &delay, nullptr);
        mpg123_getstate(mh_, MPG123_ENC_PADDING, &padding, nullptr);
        long decoderDelay = 0;
        mpg123_getstate(mh_, MPG123_DEC_DELAY, &decoderDelay, nullptr);
        if (delay < 0 || padding < 0 || decoderDelay < 0) delay = padding = decoderDelay = 0;
        skip_ = delay + decoderDelay;
        total_ = whole - delay - padding;
        trimmed_ = true;
        return total_ > 0;
    }

    size_t takeSpare(unsigned char* dst, size_t room) {
        const size_t n = std::min(room, spareBytes_);
        std::memcpy(dst, spare_.data() + spareAt_, n);
        spareAt_ += n;
        spareBytes_ -= n;
        return n;
    }

    static mpg123_ssize_t Read(void* me, void* buf, size_t n) {
        int64_t r = static_cast<Mp3Decoder*>(me)->src_->read(buf, int64_t(n));
        return r < 0 ? -1 : mpg123_ssize_t(r);
    }
    static off_t Seek(void* me, off_t off, int whence) {
        ByteSource& s = *static_cast<Mp3Decoder*>(me)->src_;
        if (!s.seekable()) return -1;
        int64_t base = whence == SEEK_CUR ? s.tell() : (whence == SEEK_END ? s.size() : 0);
        return s.seek(base + int64_t(off)) ? off_t(s.tell()) : off_t(-1);
    }

    std::shared_ptr<ByteSource> src_;
    mpg123_handle* mh_ = nullptr;
    int rate_ = 0, chans_ = 0;
    int64_t total_ = -1;
    // Our own gapless trim (trimmed_): frames skipped at the start, and the
    // position, which reads stop at total_.
    bool trimmed_ = false;
    int64_t skip_ = 0, position_ = 0;
    bool vbr_ = false;
    double avgKbps_ = 0, frameBitrate_ = 0;
    std::vector<unsigned char> spare_ = std::vector<unsigned char>(mpg123_safe_buffer());   // one frame at most
    size_t spareAt_ = 0, spareBytes_ = 0;   // its part not handed out yet
};

// A file is taken for MPEG audio only when frames begin near its start:
// mpg123 would otherwise search the whole file byte by byte for a frame,
// which takes a minute on a large file of something else.
bool StartsWithFrames(ByteSource& src, int64_t audioStart) {
    const int64_t size = src.size();
    if (audioStart >= size) return false;
    std::string head(size_t(std::min<int64_t>(size - audioStart, int64_t(kMpegLookBytes))), '\0');
    if (!ReadAt(src, audioStart, head.data(), int64_t(head.size()))) return false;
    return FindsMpegFrames(reinterpret_cast<const unsigned char*>(head.data()), head.size());
}

// A container (Ogg, RIFF, MP4, IFF ...) is never MPEG audio, whatever its
// payload looks like to a frame search; only a WAV file whose format is MPEG
// audio (tags 0x50, 0x55) keeps going to mpg123, which steps over its header.
bool InsideContainer(ByteSource& src, int64_t at) {
    unsigned char head[24] = {};
    const int64_t size = src.size();
    const int64_t n = std::min<int64_t>(int64_t(sizeof head), size - at);
    if (n < 4 || !ReadAt(src, at, head, n)) return false;
    if (!bassffmpeg::IsContainerSignature(head, size_t(n))) return false;
    const bool mpegWave = n >= 22 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVEfmt ", 8) == 0 &&
                          (head[20] == 0x55 || head[20] == 0x50) && head[21] == 0;
    return !mpegWave;
}

} // namespace

std::unique_ptr<Decoder> OpenMp3Decoder(std::shared_ptr<ByteSource> src, int* error) {
    (void)error;
    auto d = std::make_unique<Mp3Decoder>(src);
    const int64_t audioStart = ReadFileEdgeTags(*src, d->tags);
    if (src->seekable() && (InsideContainer(*src, 0) || InsideContainer(*src, audioStart))) return nullptr;
    if (src->seekable() && !StartsWithFrames(*src, audioStart)) return nullptr;
    const int64_t tagBytes = audioStart + (d->tags.has(BASS_TAG_ID3) ? 128 : 0);
    src->seek(0);
    if (!d->open(audioStart, tagBytes)) return nullptr;
    return d;
}

} // namespace bass_standin
