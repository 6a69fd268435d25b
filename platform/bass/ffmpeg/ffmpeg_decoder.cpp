// One audio stream of a container, demuxed and decoded by FFmpeg into
// interleaved float frames. Positions are counted in output frames from the
// first frame the decoder gives. A seek places the demuxer at a packet at
// most a little before the target (with some lead-in, so a decoder whose
// frames overlap has settled) and decodes up to the exact frame: the cost is
// the same wherever it lands. The length is the container's, or the data's
// where the container's own count is not to be trusted, and the stream gives
// exactly that many frames (cut or padded with silence).
#include "platform/bass/ffmpeg/ffmpeg_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bass.h"
#include "platform/bass/decoders/flac_frames.h"
#include "platform/bass/ffmpeg/adts_frames.h"
#include "platform/bass/ffmpeg/asf_tags.h"
#include "platform/bass/ffmpeg/avio_source.h"
#include "platform/bass/ffmpeg/container_tags.h"
#include "platform/bass/ffmpeg/dsd_decimator.h"
#include "platform/bass/ffmpeg/dsd_layout.h"
#include "platform/bass/ffmpeg/ogg_pages.h"
#include "platform/bass/ffmpeg/packet_pump.h"
#include "platform/bass/ffmpeg/sample_conversion.h"
#include "platform/bass/ffmpeg/wav_blocks.h"
#include "platform/bass/ffmpeg/wavpack_blocks.h"
#include "platform/bass/id3v2_tag.h"

namespace bassffmpeg {
namespace {

using bass_standin::ByteSource;
using bass_standin::KeptPosition;

// Decoded and dropped before a seek target: covers the overlap of every
// lossy codec here (AAC 2048, WMA Pro 4096 samples) and a DSD filter.
constexpr int64_t kSeekLeadInFrames = 8192;
// Container seeks that land past their target are tried this often, each
// further back, before the seek goes to the start.
constexpr int kSeekTries = 4;
constexpr int kDsdOutputRate = 88200;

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

class FfmpegDecoder final : public bass_standin::Decoder {
public:
    FfmpegDecoder(std::shared_ptr<ByteSource> src, Container container, bool wholeFile)
        : src_(std::move(src)), container_(container), wholeFile_(wholeFile), io_(src_, wholeFile), pump_(io_) {}

    int Open() {
        int channelsIfUnknown = 0;
        if (container_ == Container::WavPack && wholeFile_) {
            // FFmpeg gives a file without a channel mask no channels at all.
            const int64_t tag = bass_standin::LeadingId3v2Bytes(*src_);
            audioEnd_ = bass_standin::AudioEndBeforeTags(*src_);
            if (NextWavPackFrame(*src_, tag, audioEnd_, &firstBlock_)) {
                const WavPackChannelInfo info = ReadWavPackChannelInfo(*src_, firstBlock_.offset);
                channelsIfUnknown = info.channels;
                if (info.countOnly) {
                    // No speakers named: FFmpeg's demuxer and decoder read a
                    // count and a mask of none, the file's order kept.
                    for (int i = 0; i < 2; ++i) io_.OverrideByte(info.mendAt[i], info.mendTo[i]);
                    pump_.MendPackets(GiveWavPackMasks);
                }
            } else {
                firstBlock_.bytes = 0;
            }
        }
        if (src_->tell() != 0 && !src_->seek(0)) return BASS_ERROR_FILEFORM;
        const int e = pump_.Open(DemuxerName(container_), channelsIfUnknown);
        if (e != BASS_OK) return e;
        // The first frame tells the real rate and channels (HE-AAC doubles
        // the header's rate) and where the time line starts.
        if (!pump_.NextFrame()) return pump_.failed() ? BASS_ERROR_FILEFORM : BASS_ERROR_CODEC;
        rate_ = pump_.rate();
        channels_ = pump_.channels();
        if (channels_ < 1 || channels_ > 8 || rate_ < 1000 || rate_ > 1536000) return BASS_ERROR_FORMAT;
        const AVFrame& first = pump_.frame();
        const AVCodecParameters* par = pump_.stream()->codecpar;
        if (first.best_effort_timestamp != AV_NOPTS_VALUE) startPts_ = first.best_effort_timestamp;
        if (container_ == Container::RiffWave) wavBlocks_.Learn(first, par->codec_id, par->block_align);
        if (container_ == Container::OggFlac) LearnOggFlac();
        if (IsDsd(par->codec_id) && rate_ % kDsdOutputRate == 0 && rate_ > kDsdOutputRate) {
            decimator_ = std::make_unique<DsdDecimator>(rate_ / kDsdOutputRate, channels_);
            decimator_->reset(0);
        }
        outRate_ = decimator_ ? kDsdOutputRate : rate_;
        AcceptFrame(0);
        length_ = FindLength();
        const AVFormatContext* fmt = pump_.format();
        if (fmt->bit_rate > 0) kbps_ = double(fmt->bit_rate) / 1000.0;
        else if (par->bit_rate > 0) kbps_ = double(par->bit_rate) / 1000.0;
        if (container_ == Container::Asf) {
            const std::string list = AsfTagList(fmt->metadata);
            if (!list.empty()) tags.set(BASS_TAG_WMA, list);
        }
        // The source's resolution: the decoder knows it once it has decoded
        // (WavPack, APE, TTA, FLAC), the container before.
        const AVCodecContext* codec = pump_.codec();
        bits_ = codec->bits_per_raw_sample > 0 ? codec->bits_per_raw_sample
                : par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample
                                               : par->bits_per_coded_sample;
        if (decimator_ || bits_ > 32 || bits_ < 0) bits_ = 0;
        ctype_ = CtypeFor(container_, par->codec_id, par->codec_tag);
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
        if (broken_) return 0;
        int got = 0;
        while (got < frames) {
            if (length_ >= 0 && position_ >= length_) break;
            const int64_t have = PendingFrames();
            if (have > 0) {
                int64_t n = std::min<int64_t>(have, frames - got);
                if (length_ >= 0) n = std::min(n, length_ - position_);
                TakePending(n, out + size_t(got) * channels_);
                got += int(n);
                position_ += n;
                continue;
            }
            if (!ended_) {
                ClearPending();
                if (pump_.NextFrame()) {
                    AcceptFrame(nextFrame_);
                    continue;
                }
                ended_ = true;
                if (decimator_) {
                    const int64_t firstOut = decimator_->flush(scratch_);
                    if (firstOut >= 0) Append(firstOut);
                    continue;
                }
            }
            // A read error ends the stream where it stands (a file cut or
            // gone); data that ended before the container's length is padded
            // with silence up to it.
            if (io_.readError()) {
                broken_ = true;
                break;
            }
            if (length_ < 0 || position_ >= length_) break;
            const int64_t n = std::min<int64_t>(frames - got, length_ - position_);
            std::fill(out + size_t(got) * channels_, out + size_t(got + n) * channels_, 0.0f);
            got += int(n);
            position_ += n;
        }
        return got;
    }

    bool seek(int64_t frame) override {
        if (!wholeFile_ || broken_ || frame < 0 || (length_ >= 0 && frame > length_)) return false;
        // From the stream's time line to the decoder's (before the DSD filter).
        const int64_t factor = decimator_ ? decimator_->factor() : 1;
        const int64_t target = frame * factor;
        int64_t lead = std::max<int64_t>(target - kSeekLeadInFrames * factor, 0);
        for (int attempt = 0; attempt <= kSeekTries; ++attempt) {
            if (attempt == kSeekTries) lead = 0;   // the last try: the very start
            int64_t at = -1;
            if (PlaceBefore(lead, &at) && at <= target) {
                StartAt(at, frame);
                SkipTo(frame);
                return true;
            }
            if (lead == 0) break;
            // Landed past the target (or nowhere): further back each time.
            const int64_t past = at > lead ? at - lead : 0;
            lead = std::max<int64_t>(lead - past - (kSeekLeadInFrames * factor << attempt), 0);
        }
        // The demuxer is somewhere unknown now: the stream ends here.
        broken_ = true;
        return false;
    }

private:
    // Ogg pages give the time of their end only: a frame's position comes
    // from the FLAC frame header that starts its packet instead.
    void LearnOggFlac() {
        const AVCodecParameters* par = pump_.stream()->codecpar;
        bass_standin::FlacStreamInfo info;
        if (par->extradata_size >= 34 &&
            bass_standin::ParseFlacStreamInfo(par->extradata, size_t(par->extradata_size), &info))
            flacFixedBlock_ = info.maxBlock;
        int64_t first = FlacPacketSample();
        flacFirstSample_ = first >= 0 ? first : 0;
        if (wholeFile_) {
            KeptPosition keep(*src_);
            oggSerialKnown_ = FirstOggSerial(*src_, &oggSerial_);
        }
    }

    // The first sample of the frame the codec decoded first since the open or
    // the last seek, from its FLAC header; -1 when it tells none.
    int64_t FlacPacketSample() const {
        size_t n = 0;
        const unsigned char* head = pump_.firstPacketHead(&n);
        bass_standin::FlacFrameHeader h;
        if (flacFixedBlock_ == 0 || !bass_standin::ParseFlacFrameHeader(head, n, &h)) return -1;
        return int64_t(h.FirstSample(flacFixedBlock_));
    }

    // Places the demuxer at a packet at or before decoder frame `lead` and
    // decodes the frame there; *at: that frame's number on the decoder's time
    // line (-1 when it tells none). False when the container could not seek.
    bool PlaceBefore(int64_t lead, int64_t* at) {
        int64_t known = -1;
        OggPage page;
        // Ogg FLAC: no page ends before the lead-in's start, so the start.
        if (oggSerialKnown_ && lead > 0 && !FindOggFlacPage(lead, &page)) lead = 0;
        bool placed = false;
        if (container_ == Container::Adts && !adts_.points.empty()) {
            const AdtsSeekPoint p = AdtsSeekPointBefore(adts_, av_rescale(lead, adts_.headerRate, rate_));
            known = av_rescale(p.sample, rate_, adts_.headerRate);
            placed = pump_.SeekByte(p.offset);
        } else if (dsd_.dataStart >= 0) {
            known = dsd_.GroupFirstFrame(lead);
            placed = pump_.SeekByte(dsd_.GroupOffset(lead));
        } else if (firstBlock_.bytes > 0) {
            WavPackBlock b;
            bool found = false;
            {
                KeptPosition keep(*src_);   // the search reads the source between FFmpeg's reads
                found = FindWavPackBlock(*src_, firstBlock_, audioEnd_, lead, &b);
            }
            if (found) {
                known = b.index - firstBlock_.index;
                placed = pump_.SeekByte(b.offset);
            }
        } else if (wavBlocks_.known() && lead > 0) {
            // The blocks lie evenly from the first packet on.
            known = wavBlocks_.BlockFirstFrame(lead);
            placed = pump_.SeekByte(wavBlocks_.BlockOffset(lead));
        } else if (oggSerialKnown_ && lead > 0) {
            placed = pump_.SeekByte(page.offset);
        } else {
            // The start is the first packet's time, before an encoder's priming.
            const int64_t ts = startPts_ + av_rescale_q(lead, AVRational{1, rate_}, pump_.stream()->time_base);
            placed = pump_.SeekTimestamp(lead == 0 ? pump_.EarliestTimestamp(ts) : ts);
        }
        // From the very start the codec begins as fresh as at the open.
        if (placed && lead == 0) placed = pump_.ResetCodec();
        if (!placed || !pump_.NextFrame()) return false;
        *at = known >= 0 ? known : FrameNumberOfDecoded();
        // At the very start the first packet is the stream's first.
        if (*at < 0 && lead == 0) *at = 0;
        return *at >= 0;
    }

    // Ogg FLAC: the page a decode up to decoder frame `lead` starts from.
    bool FindOggFlacPage(int64_t lead, OggPage* page) {
        KeptPosition keep(*src_);   // the search reads the source between FFmpeg's reads
        return FindOggPage(*src_, oggSerial_, 0, src_->size(), lead + flacFirstSample_, page);
    }

    // The decoder frame number of the frame just decoded after a seek.
    int64_t FrameNumberOfDecoded() const {
        const AVFrame& f = pump_.frame();
        if (wavBlocks_.known()) return wavBlocks_.FrameOf(f);
        if (container_ == Container::OggFlac) {
            const int64_t sample = FlacPacketSample();
            return sample < 0 ? -1 : sample - flacFirstSample_;
        }
        if (f.best_effort_timestamp == AV_NOPTS_VALUE) return -1;
        return av_rescale_q(f.best_effort_timestamp - startPts_, pump_.stream()->time_base, AVRational{1, rate_});
    }

    // The frame just decoded is decoder frame `at`; output frame `frame` is next due.
    void StartAt(int64_t at, int64_t frame) {
        ended_ = false;
        ClearPending();
        position_ = frame;
        if (!decimator_) {
            AcceptFrame(at);
            return;
        }
        // The filter starts afresh on a frame number it counts from.
        const int64_t factor = decimator_->factor();
        const int nb = pump_.frame().nb_samples;
        const int64_t aligned = ((at + factor - 1) / factor) * factor;
        const int64_t drop = aligned - at;
        decimator_->reset(aligned);
        FrameToFloat(pump_.frame(), channels_, scratch_);
        nextFrame_ = at + nb;
        if (drop < nb) {
            const std::vector<float> in(scratch_.begin() + drop * channels_, scratch_.end());
            scratch_.clear();
            const int64_t out = decimator_->push(in.data(), int(nb - drop), scratch_);
            if (out >= 0) Append(out);
            else scratch_.clear();
        } else {
            scratch_.clear();
        }
    }

    // The decoded frame enters the pending frames as frame number `first`
    // of the decoder's time line. Without the DSD filter a frame comes only
    // once the last is taken, and its samples stay in the codec's frame
    // until read() converts them into the caller's buffer.
    void AcceptFrame(int64_t first) {
        const int n = pump_.frame().nb_samples;
        nextFrame_ = first + n;
        if (!decimator_) {
            // Those before the next frame due are dropped; a gap has
            // nothing to fill it with: play on.
            const int64_t skip = std::max<int64_t>(position_ - first, 0);
            frameAt_ = int(std::min<int64_t>(skip, n));
            frameEnd_ = n;
            return;
        }
        FrameToFloat(pump_.frame(), channels_, scratch_);
        const std::vector<float> in = std::move(scratch_);
        scratch_.clear();
        const int64_t out = decimator_->push(in.data(), n, scratch_);
        if (out >= 0) Append(out);
        else scratch_.clear();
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

    // The frames decoded and not yet handed out; they begin at position_.
    int64_t PendingFrames() const {
        return decimator_ ? int64_t(pending_.size() - pendingAt_) / channels_ : int64_t(frameEnd_ - frameAt_);
    }

    // The first `n` pending frames into `out`, or dropped when it is null.
    void TakePending(int64_t n, float* out) {
        if (decimator_) {
            if (out) std::memcpy(out, pending_.data() + pendingAt_, size_t(n) * channels_ * sizeof(float));
            pendingAt_ += size_t(n) * channels_;
            return;
        }
        if (out) FramesToFloat(pump_.frame(), channels_, frameAt_, int(n), out);
        frameAt_ += int(n);
    }

    void ClearPending() {
        pending_.clear();
        pendingAt_ = 0;
        frameAt_ = frameEnd_ = 0;
    }

    // Decodes on until the pending frames begin at `frame` (the pending
    // frames always begin at position_).
    void SkipTo(int64_t frame) {
        for (;;) {
            const int64_t have = PendingFrames();
            if (position_ + have > frame) {
                TakePending(frame - position_, nullptr);
                position_ = frame;
                return;
            }
            position_ += have;
            ClearPending();
            if ((length_ >= 0 && position_ >= length_) || !pump_.NextFrame()) {
                if (!(length_ >= 0 && position_ >= length_)) ended_ = true;
                position_ = frame;   // the rest is the padding up to the length
                return;
            }
            AcceptFrame(nextFrame_);
        }
    }

    int64_t FindLength() {
        if (!wholeFile_ || src_->size() < 0) return -1;
        const int64_t factor = decimator_ ? decimator_->factor() : 1;
        KeptPosition keep(*src_);   // FFmpeg's reads go on where the source stands
        switch (container_) {
        case Container::Adts: {
            adts_ = ScanAdtsFrames(*src_, bass_standin::LeadingId3v2Bytes(*src_));
            if (adts_.samples < 0 || adts_.headerRate <= 0) return -1;
            return av_rescale(adts_.samples, rate_, adts_.headerRate);
        }
        case Container::Dsf:
        case Container::Dff:
            dsd_ = ReadDsdLayout(*src_, container_, channels_);
            return dsd_.dataStart < 0 ? -1 : dsd_.frames / factor;
        case Container::WavPack:
            // The blocks, not the first header's total, which may be damaged.
            if (firstBlock_.bytes > 0) {
                const int64_t samples = WavPackSamples(*src_, firstBlock_, audioEnd_);
                if (samples >= 0) return samples / factor;
            }
            break;
        default: break;
        }
        const AVStream* stream = pump_.stream();
        const AVFormatContext* fmt = pump_.format();
        int64_t frames = -1;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate_});
        else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
            frames = av_rescale(fmt->duration, rate_, AV_TIME_BASE);
        return frames < 0 ? -1 : frames / factor;
    }

    std::shared_ptr<ByteSource> src_;
    const Container container_;
    const bool wholeFile_;   // a seekable file, not a network body read once
    AvioSource io_;
    PacketPump pump_;        // after io_, which it reads through
    std::unique_ptr<DsdDecimator> decimator_;
    int rate_ = 0, outRate_ = 0, channels_ = 0, bits_ = 0;
    int64_t startPts_ = 0;
    // Where seeks start, by container (see PlaceBefore).
    WavBlockPositions wavBlocks_;
    AdtsFrames adts_;
    DsdLayout dsd_;
    WavPackBlock firstBlock_;     // bytes 0: none (not WavPack, or not found)
    int64_t audioEnd_ = -1;       // before trailing tags (WavPack)
    uint32_t flacFixedBlock_ = 0; // Ogg FLAC: STREAMINFO's block size
    int64_t flacFirstSample_ = 0;
    uint32_t oggSerial_ = 0;   // of the stream's pages
    bool oggSerialKnown_ = false;
    int64_t length_ = -1;
    int64_t position_ = 0;    // output frame number of the next frame read() gives
    int64_t nextFrame_ = 0;   // decoder frame number of the next decoded frame
    double kbps_ = 0;
    DWORD ctype_ = BASS_CTYPE_STREAM;
    // Pending frames: with the DSD filter its output in pending_ from
    // pendingAt_; without, frames [frameAt_, frameEnd_) of the codec's frame.
    std::vector<float> pending_, scratch_;
    size_t pendingAt_ = 0;
    int frameAt_ = 0, frameEnd_ = 0;
    bool ended_ = false;
    bool broken_ = false;     // a seek left the demuxer where no position is known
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
            KeptPosition keep(*src);
            ReadContainerTags(*src, container, d->tags);
        }
        *error = BASS_OK;
        return d;
    } catch (const std::bad_alloc&) {
        *error = BASS_ERROR_MEM;
        return nullptr;
    }
}

} // namespace bassffmpeg
