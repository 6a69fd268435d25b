// One audio stream of a container, demuxed and decoded by FFmpeg into
// interleaved float frames. Positions are counted in output frames from the
// first frame the decoder gives; a seek goes back to the packet before the
// target (with some lead-in, so a decoder whose frames overlap has settled)
// and decodes up to the exact frame. The length is the container's, and the
// stream gives exactly that many frames (cut or padded with silence).
#include "platform/bass/ffmpeg/ffmpeg_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "bass.h"
#include "platform/bass/ffmpeg/container_tags.h"
#include "platform/bass/ffmpeg/dsd_decimator.h"
#include "platform/bass/net/decode_pump.h"
#include "platform/bass/tag_store.h"

namespace bassffmpeg {
namespace {

using bass_standin::ByteSource;

constexpr int kIoBufferBytes = 64 * 1024;
// No single allocation of a hostile file's making goes beyond this.
constexpr size_t kMaxAllocation = 64u * 1024 * 1024;
// Packets in a row that give no audio before the data counts as ended.
constexpr int kMaxFruitlessPackets = 2000;
// Decoded and dropped before a seek target: covers the overlap of every
// lossy codec here (AAC 2048, WMA Pro 4096 samples) and a DSD filter.
constexpr int64_t kSeekLeadInFrames = 8192;
constexpr int kDsdOutputRate = 88200;
constexpr int kOpenMs = 15000;

void SetUpFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_max_alloc(kMaxAllocation);
        // The first walk of the codec list fills the codecs' static data
        // (under a plain flag in this build: see CodecOpenLock): once, here.
        void* walk = nullptr;
        while (av_codec_iterate(&walk)) {
        }
    });
}

std::mutex& CodecOpenLock() {
    static std::mutex lock;
    return lock;
}

const char* DemuxerName(Container c) {
    switch (c) {
    case Container::Mp4: return "mov";
    case Container::Adts: return "aac";
    case Container::Asf: return "asf";
    case Container::Ape: return "ape";
    case Container::WavPack: return "wv";
    case Container::Aiff: return "aiff";
    case Container::RiffWave: return "wav";
    case Container::Dsf: return "dsf";
    case Container::Dff: return "iff";
    case Container::Tta: return "tta";
    case Container::OggFlac: return "ogg";
    case Container::MpegTs: return "mpegts";
    default: return nullptr;
    }
}

bool IsDsd(AVCodecID id) {
    return id == AV_CODEC_ID_DSD_LSBF || id == AV_CODEC_ID_DSD_MSBF || id == AV_CODEC_ID_DSD_LSBF_PLANAR ||
           id == AV_CODEC_ID_DSD_MSBF_PLANAR;
}

DWORD CtypeFor(Container c, AVCodecID id, unsigned wavTag) {
    switch (c) {
    case Container::Mp4: return id == AV_CODEC_ID_ALAC ? BASS_CTYPE_STREAM_ALAC : BASS_CTYPE_STREAM_MP4;
    case Container::Adts: return BASS_CTYPE_STREAM_AAC;
    case Container::Asf: return BASS_CTYPE_STREAM_WMA;
    case Container::Ape: return BASS_CTYPE_STREAM_APE;
    case Container::WavPack: return BASS_CTYPE_STREAM_WV;
    case Container::Aiff: return BASS_CTYPE_STREAM_AIFF;
    case Container::RiffWave: return BASS_CTYPE_STREAM_WAV + (wavTag & 0xFFFF);
    case Container::Dsf:
    case Container::Dff: return BASS_CTYPE_STREAM_DSD;
    case Container::Tta: return BASS_CTYPE_STREAM_TTA;
    case Container::OggFlac: return BASS_CTYPE_STREAM_FLAC_OGG;
    case Container::MpegTs: return BASS_CTYPE_STREAM_AAC;
    default: return BASS_CTYPE_STREAM;
    }
}

// ASF attributes under the names the WMA add-on gives (FFmpeg has turned
// the common ones into its own), and under the plain names the player asks for.
std::string AsfTagList(const AVDictionary* metadata) {
    static const char* const kNames[][3] = {
        {"title", "Title", "Title"},           {"artist", "Author", "Artist"},
        {"album", "WM/AlbumTitle", "Album"},   {"album_artist", "WM/AlbumArtist", "AlbumArtist"},
        {"genre", "WM/Genre", "Genre"},        {"track", "WM/TrackNumber", "Track"},
        {"comment", "Description", "Comment"}, {"composer", "WM/Composer", "Composer"},
        {"WM/Year", "WM/Year", "Year"},        {"date", "WM/Year", "Date"},
        {"copyright", "Copyright", "Copyright"},
    };
    std::deque<std::pair<std::string, std::string>> entries;
    for (const auto& n : kNames) {
        const AVDictionaryEntry* e = av_dict_get(metadata, n[0], nullptr, 0);
        if (!e || !e->value || !*e->value) continue;
        entries.emplace_back(n[1], e->value);
        if (std::strcmp(n[1], n[2]) != 0) entries.emplace_back(n[2], e->value);
    }
    return entries.empty() ? std::string() : bass_standin::MakeTagList(entries);
}

// The frame count of an ADTS file, from its headers alone (every frame holds
// 1024 samples at the header's rate); -1 when the frames do not run to the end.
int64_t CountAdtsSamples(ByteSource& src, int64_t start, int* headerRate) {
    static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    const int64_t total = src.size();
    int64_t at = start, frames = 0;
    *headerRate = 0;
    while (at + 7 <= total) {
        unsigned char h[7];
        if (!bass_standin::ReadAt(src, at, h, 7)) return -1;
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) break;   // a trailing tag ends the frames
        const int rateIndex = (h[2] >> 2) & 0x0F;
        if (rateIndex > 12) break;
        if (!*headerRate) *headerRate = kRates[rateIndex];
        const int64_t length = int64_t(h[3] & 0x03) << 11 | int64_t(h[4]) << 3 | h[5] >> 5;
        if (length < 7) break;
        const int blocks = (h[6] & 0x03) + 1;
        frames += blocks;
        at += length;
    }
    return frames > 0 ? frames * 1024 : -1;
}

// The DSD samples of one channel: DSF's header holds the count, DSDIFF's
// "DSD " chunk the bytes of all channels. -1 when the header says nothing sane.
int64_t DsdSamplesPerChannel(ByteSource& src, Container container, int channels) {
    auto value = [](const unsigned char* p, bool big) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = big ? v << 8 | p[i] : v | uint64_t(p[i]) << (8 * i);
        return v;
    };
    const int64_t total = src.size();
    unsigned char b[12];
    if (container == Container::Dsf) {
        if (!bass_standin::ReadAt(src, 64, b, 8)) return -1;
        const uint64_t count = value(b, false);
        return count > 0 && count < (uint64_t(1) << 50) ? int64_t(count) : -1;
    }
    // DSDIFF: top-level chunks after the 16-byte FRM8 header, 64-bit sizes.
    for (int64_t at = 16; at + 12 <= total;) {
        if (!bass_standin::ReadAt(src, at, b, 12)) return -1;
        const uint64_t size = value(b + 4, true);
        if (std::memcmp(b, "DSD ", 4) == 0) {
            const uint64_t bytes = std::min<uint64_t>(size, uint64_t(total - at - 12));
            return channels > 0 ? int64_t(bytes * 8 / uint64_t(channels)) : -1;
        }
        if (size > uint64_t(total)) return -1;
        at += 12 + int64_t(size) + int64_t(size & 1);
    }
    return -1;
}

class FfmpegDecoder final : public bass_standin::Decoder {
public:
    FfmpegDecoder(std::shared_ptr<ByteSource> src, Container container, bool wholeFile)
        : src_(std::move(src)), container_(container), wholeFile_(wholeFile) {}

    ~FfmpegDecoder() override { Close(); }

    int Open() {
        SetUpFfmpeg();
        const int e = OpenContext();
        if (e != BASS_OK) return e;
        // The first frame tells the real rate and channels (HE-AAC doubles
        // the header's rate) and where the time line starts.
        int64_t firstPts = AV_NOPTS_VALUE;
        if (!DecodeFrame(&firstPts)) return decodeFailed_ ? BASS_ERROR_FILEFORM : BASS_ERROR_CODEC;
        if (channels_ < 1 || channels_ > 8 || rate_ < 1000 || rate_ > 1536000) return BASS_ERROR_FORMAT;
        startPts_ = firstPts;
        // WAV codecs in blocks: a seek's time stamp comes from the header's
        // rounded byte rate, so positions are counted in blocks instead. The
        // ADPCM decoders give one block per frame, the PCM ones a packet.
        const int align = stream_->codecpar->block_align;
        if (container_ == Container::RiffWave && align > 0 && frame_->pkt_pos >= 0 && frame_->pkt_size > 0) {
            firstPacketPos_ = frame_->pkt_pos;
            const bool adpcm = codec_->codec_id >= AV_CODEC_ID_FIRST_AUDIO + 0x1000 &&
                               codec_->codec_id < AV_CODEC_ID_FIRST_AUDIO + 0x2000;
            if (adpcm) blockFrames_ = frame_->nb_samples;
            else if (frame_->pkt_size % align == 0 && frame_->nb_samples % (frame_->pkt_size / align) == 0)
                blockFrames_ = frame_->nb_samples / (frame_->pkt_size / align);
        }
        // Ogg pages give the time of their end only; a seek there is not
        // trusted to the frame: it decodes from the start instead.
        linearSeek_ = container_ == Container::OggFlac;
        if (IsDsd(codec_->codec_id) && rate_ % kDsdOutputRate == 0 && rate_ > kDsdOutputRate) {
            decimator_ = std::make_unique<DsdDecimator>(rate_ / kDsdOutputRate, channels_);
            decimator_->reset(0);
        }
        outRate_ = decimator_ ? kDsdOutputRate : rate_;
        AcceptFrame(0);
        length_ = FindLength();
        if (fmt_->bit_rate > 0) kbps_ = double(fmt_->bit_rate) / 1000.0;
        else if (stream_->codecpar->bit_rate > 0) kbps_ = double(stream_->codecpar->bit_rate) / 1000.0;
        if (container_ == Container::Asf) {
            const std::string list = AsfTagList(fmt_->metadata);
            if (!list.empty()) tags.set(BASS_TAG_WMA, list);
        }
        bits_ = stream_->codecpar->bits_per_raw_sample > 0 ? stream_->codecpar->bits_per_raw_sample
                                                           : stream_->codecpar->bits_per_coded_sample;
        if (decimator_ || bits_ > 32) bits_ = 0;
        ctype_ = CtypeFor(container_, codec_->codec_id, stream_->codecpar->codec_tag);
        return BASS_OK;
    }

    int rate() const override { return outRate_; }
    int channels() const override { return channels_; }
    int64_t lengthFrames() const override { return length_; }
    DWORD ctype() const override { return ctype_; }
    int originalBits() const override { return bits_; }
    double bitrateKbps() const override { return kbps_; }
    bool variableBitrate() const override {
        return container_ == Container::Mp4 || container_ == Container::Adts || container_ == Container::Asf;
    }

    int read(float* out, int frames) override {
        int got = 0;
        while (got < frames) {
            if (length_ >= 0 && position_ >= length_) break;
            const size_t have = (pending_.size() - pendingAt_) / size_t(channels_);
            if (have > 0) {
                int64_t n = std::min<int64_t>(int64_t(have), frames - got);
                if (length_ >= 0) n = std::min(n, length_ - position_);
                std::memcpy(out + size_t(got) * channels_, pending_.data() + pendingAt_,
                            size_t(n) * channels_ * sizeof(float));
                pendingAt_ += size_t(n) * channels_;
                got += int(n);
                position_ += n;
                continue;
            }
            if (!ended_) {
                CompactPending();
                int64_t pts = AV_NOPTS_VALUE;
                if (DecodeFrame(&pts)) {
                    AcceptFrame(nextFrame_);
                    continue;
                }
                ended_ = true;
                if (decimator_) {
                    const int64_t first = decimator_->flush(scratch_);
                    if (first >= 0) Append(first);
                    continue;
                }
            }
            // The data ended before the length the container gave: silence.
            if (length_ < 0 || position_ >= length_) break;
            const int64_t n = std::min<int64_t>(frames - got, length_ - position_);
            std::fill(out + size_t(got) * channels_, out + size_t(got + n) * channels_, 0.0f);
            got += int(n);
            position_ += n;
        }
        return got;
    }

    bool seek(int64_t frame) override {
        if (!wholeFile_ || frame < 0 || (length_ >= 0 && frame > length_)) return false;
        // From the decoder's time line (before the DSD filter) to the stream's.
        const int64_t factor = decimator_ ? decimator_->factor() : 1;
        const int64_t lead = frame * factor - kSeekLeadInFrames * factor;
        // Near the start, and where the container cannot seek to the target,
        // the decoder starts afresh as at the open (an encoder's priming
        // samples are cut the same way) and decodes up to it.
        const int64_t ts = startPts_ + av_rescale_q(lead, AVRational{1, rate_}, stream_->time_base);
        bool ok = !linearSeek_ && lead > 0 && av_seek_frame(fmt_, stream_->index, ts, AVSEEK_FLAG_BACKWARD) >= 0 &&
                  SeekLands(frame);
        if (!ok) ok = Rewind() && SkipTo(frame);
        if (!ok) return false;
        position_ = frame;
        return true;
    }

private:
    static int ReadPacket(void* opaque, uint8_t* buf, int size) {
        auto* self = static_cast<FfmpegDecoder*>(opaque);
        const int64_t n = self->src_->read(buf, size);
        if (n < 0) {
            self->readError_ = true;
            return AVERROR(EIO);
        }
        return n == 0 ? AVERROR_EOF : int(n);
    }

    static int64_t SeekSource(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<FfmpegDecoder*>(opaque);
        ByteSource& src = *self->src_;
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE) return src.size() >= 0 ? src.size() : AVERROR(ENOSYS);
        int64_t target = offset;
        if (whence == SEEK_CUR) target += src.tell();
        else if (whence == SEEK_END) {
            if (src.size() < 0) return AVERROR(ENOSYS);
            target += src.size();
        } else if (whence != SEEK_SET) return AVERROR(EINVAL);
        if (target < 0 || !src.seekable() || !src.seek(target)) return AVERROR(EIO);
        return target;
    }

    int OpenContext() {
        const AVInputFormat* demuxer = av_find_input_format(DemuxerName(container_));
        if (!demuxer) return BASS_ERROR_FILEFORM;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
        if (!buffer) return BASS_ERROR_MEM;
        if (src_->tell() != 0 && !src_->seek(0)) return BASS_ERROR_FILEFORM;
        io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, this, ReadPacket, nullptr,
                                 wholeFile_ ? SeekSource : nullptr);
        if (!io_) {
            av_free(buffer);
            return BASS_ERROR_MEM;
        }
        io_->seekable = wholeFile_ ? AVIO_SEEKABLE_NORMAL : 0;
        fmt_ = avformat_alloc_context();
        if (!fmt_) return BASS_ERROR_MEM;
        fmt_->pb = io_;
        fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&fmt_, nullptr, demuxer, nullptr) < 0) {
            // avformat_open_input frees the context on failure.
            fmt_ = nullptr;
            return readError_ ? BASS_ERROR_FILEOPEN : BASS_ERROR_FILEFORM;
        }
        // The first audio stream we have a decoder for. Its rate and channels
        // may be unknown until a frame is decoded (ADTS, Ogg FLAC), so this is
        // not av_find_best_stream, which passes over such streams.
        const AVCodec* codec = nullptr;
        int index = -1;
        for (unsigned i = 0; i < fmt_->nb_streams && index < 0; ++i) {
            const AVCodecParameters* par = fmt_->streams[i]->codecpar;
            if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            if ((codec = avcodec_find_decoder(par->codec_id))) index = int(i);
        }
        if (index < 0 || !codec) return BASS_ERROR_CODEC;
        stream_ = fmt_->streams[index];
        for (unsigned i = 0; i < fmt_->nb_streams; ++i)
            if (int(i) != index) fmt_->streams[i]->discard = AVDISCARD_ALL;
        codec_ = avcodec_alloc_context3(codec);
        if (!codec_) return BASS_ERROR_MEM;
        if (avcodec_parameters_to_context(codec_, stream_->codecpar) < 0) return BASS_ERROR_CODEC;
        codec_->pkt_timebase = stream_->time_base;
        {
            // Built without threads, FFmpeg's own once-only guards of its
            // codecs' static tables are plain flags: two decoders opening at
            // once on two threads must not both fill them.
            std::lock_guard<std::mutex> l(CodecOpenLock());
            if (avcodec_open2(codec_, codec, nullptr) < 0) return BASS_ERROR_CODEC;
        }
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!packet_ || !frame_) return BASS_ERROR_MEM;
        return BASS_OK;
    }

    void Close() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        if (fmt_) avformat_close_input(&fmt_);
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
        stream_ = nullptr;
    }

    // Decodes the next frame into frame_; false at the end (or when the data
    // gives nothing but errors). *pts: the frame's time stamp in the stream's
    // time base, AV_NOPTS_VALUE when it has none.
    bool DecodeFrame(int64_t* pts) {
        int fruitless = 0;
        for (;;) {
            const int r = avcodec_receive_frame(codec_, frame_);
            if (r == 0) {
                if (frame_->nb_samples <= 0) continue;
                const int ch = frame_->ch_layout.nb_channels;
                if (channels_ == 0) {
                    channels_ = ch;
                    rate_ = frame_->sample_rate;
                } else if (ch != channels_ || frame_->sample_rate != rate_) {
                    // A stream that changes its format midway: keep what we have.
                    decodeFailed_ = true;
                    return false;
                }
                *pts = frame_->best_effort_timestamp;
                return true;
            }
            if (r == AVERROR_EOF) return false;
            if (r != AVERROR(EAGAIN)) {
                decodeFailed_ = true;
                if (++fruitless > kMaxFruitlessPackets) return false;
            }
            if (draining_) return false;
            // The decoder wants more data.
            for (;;) {
                const int rr = av_read_frame(fmt_, packet_);
                if (rr < 0) {
                    // The end (or a read error): drain what the decoder holds.
                    draining_ = true;
                    avcodec_send_packet(codec_, nullptr);
                    break;
                }
                if (packet_->stream_index != stream_->index) {
                    av_packet_unref(packet_);
                    continue;
                }
                const int sr = avcodec_send_packet(codec_, packet_);
                av_packet_unref(packet_);
                if (sr < 0 && sr != AVERROR(EAGAIN)) {
                    // A damaged packet: skip it, but not for ever.
                    decodeFailed_ = true;
                    if (++fruitless > kMaxFruitlessPackets) return false;
                    continue;
                }
                break;
            }
        }
    }

    // frame_ as interleaved float into scratch_.
    void ConvertFrame() {
        const int n = frame_->nb_samples, ch = channels_;
        scratch_.resize(size_t(n) * ch);
        const auto fmt = AVSampleFormat(frame_->format);
        const bool planar = av_sample_fmt_is_planar(fmt) != 0;
        for (int c = 0; c < ch; ++c) {
            const uint8_t* plane = frame_->extended_data[planar ? c : 0];
            for (int i = 0; i < n; ++i) {
                const size_t at = planar ? size_t(i) : size_t(i) * ch + c;
                float v = 0;
                switch (av_get_packed_sample_fmt(fmt)) {
                case AV_SAMPLE_FMT_U8: v = (float(plane[at]) - 128.0f) * (1.0f / 128.0f); break;
                case AV_SAMPLE_FMT_S16: v = float(reinterpret_cast<const int16_t*>(plane)[at]) * (1.0f / 32768.0f); break;
                case AV_SAMPLE_FMT_S32: v = float(reinterpret_cast<const int32_t*>(plane)[at]) * (1.0f / 2147483648.0f); break;
                case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(plane)[at]; break;
                case AV_SAMPLE_FMT_DBL: v = float(reinterpret_cast<const double*>(plane)[at]); break;
                case AV_SAMPLE_FMT_S64:
                    v = float(double(reinterpret_cast<const int64_t*>(plane)[at]) * (1.0 / 9223372036854775808.0));
                    break;
                default: break;
                }
                scratch_[size_t(i) * ch + c] = v;
            }
        }
    }

    // The decoded frame_ enters the pending frames as frame number `first`
    // of the decoder's time line.
    void AcceptFrame(int64_t first) {
        ConvertFrame();
        const int n = frame_->nb_samples;
        nextFrame_ = first + n;
        if (decimator_) {
            const std::vector<float> in = std::move(scratch_);
            scratch_.clear();
            const int64_t out = decimator_->push(in.data(), n, scratch_);
            if (out >= 0) Append(out);
            else scratch_.clear();
            return;
        }
        Append(first);
    }

    // scratch_ holds frames numbered from `first` on the output time line:
    // those before the next frame due are dropped, the rest kept.
    void Append(int64_t first) {
        const int64_t frames = int64_t(scratch_.size()) / channels_;
        const int64_t due = position_ + int64_t(pending_.size() - pendingAt_) / channels_;
        int64_t skip = due - first;
        if (skip < 0) skip = 0;   // a gap: nothing to fill it with, play on
        if (skip >= frames) {
            scratch_.clear();
            return;
        }
        pending_.insert(pending_.end(), scratch_.begin() + skip * channels_, scratch_.end());
        scratch_.clear();
    }

    void CompactPending() {
        if (pendingAt_ == pending_.size()) {
            pending_.clear();
            pendingAt_ = 0;
        }
    }

    // After a container seek: the first frame tells where the decoder is; it
    // must not lie after the target. Then decodes up to the target.
    bool SeekLands(int64_t frame) {
        avcodec_flush_buffers(codec_);
        draining_ = false;
        ended_ = false;
        pending_.clear();
        pendingAt_ = 0;
        int64_t pts = AV_NOPTS_VALUE;
        if (!DecodeFrame(&pts)) return false;
        int64_t at = 0;
        if (blockFrames_ > 0 && frame_->pkt_pos >= firstPacketPos_) {
            const int64_t blocks = (frame_->pkt_pos - firstPacketPos_) / stream_->codecpar->block_align;
            at = blocks * blockFrames_;
        } else {
            if (pts == AV_NOPTS_VALUE) return false;
            at = av_rescale_q(pts - startPts_, stream_->time_base, AVRational{1, rate_});
        }
        const int64_t factor = decimator_ ? decimator_->factor() : 1;
        if (at > frame * factor) return false;
        position_ = frame;
        if (decimator_) {
            // The filter starts afresh on a frame number it counts from.
            const int64_t aligned = ((at + factor - 1) / factor) * factor;
            const int64_t drop = aligned - at;
            decimator_->reset(aligned);
            ConvertFrame();
            nextFrame_ = at + frame_->nb_samples;
            if (drop < frame_->nb_samples) {
                std::vector<float> in(scratch_.begin() + drop * channels_, scratch_.end());
                scratch_.clear();
                const int64_t out = decimator_->push(in.data(), int(frame_->nb_samples - drop), scratch_);
                if (out >= 0) Append(out);
                else scratch_.clear();
            }
        } else {
            AcceptFrame(at);
        }
        return SkipTo(frame);
    }

    // Decodes on until the pending frames begin at `frame` (the pending
    // frames always begin at position_).
    bool SkipTo(int64_t frame) {
        for (;;) {
            const int64_t have = int64_t(pending_.size() - pendingAt_) / channels_;
            if (position_ + have > frame) {
                pendingAt_ += size_t(frame - position_) * channels_;
                position_ = frame;
                return true;
            }
            position_ += have;
            pending_.clear();
            pendingAt_ = 0;
            if (length_ >= 0 && position_ >= length_) {
                position_ = frame;
                return true;
            }
            int64_t pts = AV_NOPTS_VALUE;
            if (!DecodeFrame(&pts)) {
                ended_ = true;
                position_ = frame;   // the rest is the padding up to the length
                return true;
            }
            AcceptFrame(nextFrame_);
        }
    }

    // Back to the very start: the context is opened afresh.
    bool Rewind() {
        Close();
        const int keepRate = rate_, keepChannels = channels_;
        channels_ = 0;
        draining_ = ended_ = false;
        pending_.clear();
        pendingAt_ = 0;
        if (OpenContext() != BASS_OK) return false;
        int64_t pts = AV_NOPTS_VALUE;
        if (!DecodeFrame(&pts) || rate_ != keepRate || channels_ != keepChannels) return false;
        position_ = 0;
        if (decimator_) decimator_->reset(0);
        AcceptFrame(0);
        return true;
    }

    int64_t FindLength() {
        if (!wholeFile_ || src_->size() < 0) return -1;
        const int64_t factor = decimator_ ? decimator_->factor() : 1;
        if (container_ == Container::Adts) {
            unsigned char head[10];
            int64_t start = 0;
            if (bass_standin::ReadAt(*src_, 0, head, 10)) start = int64_t(LeadingId3v2Size(head, 10));
            int headerRate = 0;
            // FFmpeg's reads go on where the source stands.
            const int64_t here = src_->tell();
            const int64_t samples = CountAdtsSamples(*src_, start, &headerRate);
            src_->seek(here);
            if (samples < 0 || headerRate <= 0) return -1;
            return av_rescale(samples, rate_, headerRate);
        }
        int64_t frames = -1;
        if (container_ == Container::Dsf || container_ == Container::Dff) {
            // One PCM frame per 8 DSD samples; the demuxers leave the count out.
            const int64_t here = src_->tell();
            const int64_t samples = DsdSamplesPerChannel(*src_, container_, channels_);
            src_->seek(here);
            return samples < 0 ? -1 : samples / 8 / factor;
        }
        if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0)
            frames = av_rescale_q(stream_->duration, stream_->time_base, AVRational{1, rate_});
        else if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0)
            frames = av_rescale(fmt_->duration, rate_, AV_TIME_BASE);
        return frames < 0 ? -1 : frames / factor;
    }

    std::shared_ptr<ByteSource> src_;
    const Container container_;
    const bool wholeFile_;   // a seekable file, not a network body read once
    AVIOContext* io_ = nullptr;
    AVFormatContext* fmt_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::unique_ptr<DsdDecimator> decimator_;
    int rate_ = 0, outRate_ = 0, channels_ = 0, bits_ = 0;
    int64_t startPts_ = 0;
    int64_t firstPacketPos_ = -1;   // WAV codecs in blocks (see Open)
    int blockFrames_ = 0;
    bool linearSeek_ = false;
    int64_t length_ = -1;
    int64_t position_ = 0;    // output frame number of the next frame read() gives
    int64_t nextFrame_ = 0;   // decoder frame number of the next decoded frame
    double kbps_ = 0;
    DWORD ctype_ = BASS_CTYPE_STREAM;
    std::vector<float> pending_, scratch_;
    size_t pendingAt_ = 0;
    bool draining_ = false, ended_ = false, decodeFailed_ = false, readError_ = false;
};

} // namespace

std::unique_ptr<bass_standin::Decoder> OpenFfmpegDecoder(std::shared_ptr<ByteSource> src, Container container,
                                                         bool wholeFile, int* error) {
    try {
        if (!DemuxerName(container)) {
            *error = BASS_ERROR_FILEFORM;
            return nullptr;
        }
        auto d = std::make_unique<FfmpegDecoder>(src, container, wholeFile && src->seekable());
        const int e = d->Open();
        if (e != BASS_OK) {
            *error = e;
            return nullptr;
        }
        if (wholeFile && src->seekable()) {
            const int64_t here = src->tell();
            ReadContainerTags(*src, container, d->tags);
            src->seek(here);
        }
        *error = BASS_OK;
        return d;
    } catch (const std::bad_alloc&) {
        *error = BASS_ERROR_MEM;
        return nullptr;
    }
}

std::unique_ptr<bass_standin::Decoder> OpenFfmpegFileDecoder(std::shared_ptr<ByteSource> src, int* error) {
    unsigned char head[4096];
    src->seek(0);
    int64_t got = 0;
    while (got < int64_t(sizeof head)) {
        const int64_t n = src->read(head + got, int64_t(sizeof head) - got);
        if (n <= 0) break;
        got += n;
    }
    const Container container = SniffContainer(head, size_t(got));
    if (!DemuxerName(container)) {
        *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    // FFmpeg allocates as it decodes: it runs on a thread of its own that
    // keeps decoded frames ahead of the mixing thread.
    return bassnet::OpenDecodedAhead(
        [src, container](int* openError) { return OpenFfmpegDecoder(src, container, true, openError); }, kOpenMs, error);
}

} // namespace bassffmpeg
