// Ogg Vorbis: our own Ogg reading (pages, packets, chained streams, seeks
// by bisection over the page headers) and FFmpeg's Vorbis decoder for the
// packets, which costs about half of libvorbis's CPU. Positions come from the
// pages' granule positions and the packets' durations (FFmpeg's Vorbis
// parser reads a packet's block size from its first byte): a page with a
// granule position tells where the output of its packets begins, before any
// of them is decoded. So the start is trimmed and the end cut where the
// stream says, a seek lands on its exact frame, and a lost page is filled
// with silence instead of moving what follows.
#include "platform/bass/ffmpeg/ogg_vorbis.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/vorbis_parser.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bass.h"
#include "platform/bass/decode_pump.h"
#include "platform/bass/ffmpeg/ogg_packets.h"
#include "platform/bass/ffmpeg/ogg_pages.h"
#include "platform/bass/ffmpeg/packet_pump.h"
#include "platform/bass/ffmpeg/vorbis_headers.h"
#include "platform/bass/id3v2_tag.h"

namespace bassffmpeg {
namespace {

using bass_standin::ByteSource;

// A seek starts on a page this far before its target at least: more than
// one packet's output (4096 frames at most), so the packet that only primes
// the decoder never holds the target.
constexpr int64_t kSeekLeadFrames = 8192;
constexpr int kSeekTries = 4;
// Decoding errors in a row before the data counts as ended.
constexpr int kMaxErrorsInARow = 2000;
constexpr int kMaxLinks = 1024;
// Pages read while looking for a stream's headers before it counts as none.
constexpr int kMaxHeaderPages = 4096;
constexpr int kOpenMs = 15000;

struct Link {
    uint32_t serial = 0;
    VorbisIdentification id;
    std::string identification, setup;   // the header packets the decoder needs
    std::string comments, vendor;         // the tag blocks
    int64_t begin = 0;        // its first page
    int64_t audio = 0;        // the first page after its headers
    int64_t end = -1;         // where the next link begins, or the data ends
    int64_t startPcm = 0;     // the granule position of its first frame
    int64_t endGranule = -1;  // of its last frame; -1: not known (a stream read front to back)
    int64_t base = 0;         // frames of the links before it
    int64_t frames() const { return endGranule - startPcm; }
};

// Reads on from a BOS page of a Vorbis stream to the end of its three
// headers. False when they are not there or damaged.
bool ReadLinkHeaders(OggPageReader& reader, const OggPageView& bos, const OggPacketAssembler::Packet& idPacket,
                     Link* link) {
    link->serial = bos.serial;
    link->begin = bos.offset;
    link->identification.assign(reinterpret_cast<const char*>(idPacket.data), idPacket.bytes);
    if (!ParseVorbisIdentification(idPacket.data, idPacket.bytes, &link->id)) return false;
    OggPacketAssembler packets;
    int have = 1;
    OggPageView page;
    for (int pages = 0; have < 3 && pages < kMaxHeaderPages; ++pages) {
        if (!reader.Next(&page)) return false;
        if (page.serial != link->serial) continue;
        packets.Add(page);
        if (packets.gap()) return false;
        for (const auto& p : packets.packets()) {
            if (have == 1) {
                if (!ParseVorbisComments(p.data, p.bytes, &link->comments, &link->vendor)) {
                    if (!IsVorbisHeader(p.data, p.bytes, 3)) return false;
                    link->comments.assign(1, '\0');   // a damaged list: the audio still plays
                    link->vendor.clear();
                }
            } else if (have == 2) {
                if (!IsVorbisHeader(p.data, p.bytes, 5)) return false;
                link->setup.assign(reinterpret_cast<const char*>(p.data), p.bytes);
            }
            if (++have == 3) break;
        }
        link->audio = page.offset + page.bytes;
    }
    return have == 3;
}

// The first BOS page of a Vorbis stream among the BOS pages that start the
// data at `start` (a file may hold other streams beside it), and its first
// packet.
bool FindVorbisStart(OggPageReader& reader, int64_t start, OggPacketAssembler& packets, OggPageView* bos) {
    if (!reader.StartsWithPage(start)) return false;
    for (int pages = 0; pages < 64; ++pages) {
        // Pages in a row from the start: no search through data that is none.
        if (!reader.Next(bos) || !bos->first || bos->afterGap || bos->offset != start) return false;
        start += bos->bytes;
        packets.Reset();
        packets.Add(*bos);
        const auto& p = packets.packets();
        if (!p.empty() && IsVorbisHeader(p[0].data, p[0].bytes, 1)) return true;
    }
    return false;
}

class OggVorbisDecoder : public bass_standin::Decoder {
public:
    explicit OggVorbisDecoder(std::shared_ptr<ByteSource> src)
        : src_(std::move(src)), reader_(*src_), seekable_(src_->seekable()) {}
    ~OggVorbisDecoder() override {
        FreeCodec();
        av_packet_free(&packet_);
        av_frame_free(&frame_);
    }

    int open() {
        SetUpFfmpeg();
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!packet_ || !frame_) return BASS_ERROR_MEM;
        const int64_t start = seekable_ ? bass_standin::LeadingId3v2Bytes(*src_) : 0;
        OggPageView bos;
        Link first;
        if (!FindVorbisStart(reader_, start, assembler_, &bos) ||
            !ReadLinkHeaders(reader_, bos, assembler_.packets()[0], &first))
            return BASS_ERROR_FILEFORM;
        links_.push_back(std::move(first));
        if (seekable_ && !FindLinks()) return BASS_ERROR_FILEFORM;
        const Link& l = links_[0];
        chans_ = std::min(l.id.channels, 8);
        rate_ = l.id.rate;
        if (seekable_) {
            const Link& last = links_.back();
            total_ = last.base + last.frames();
        }
        tags.set(BASS_TAG_OGG, l.comments);
        if (!l.vendor.empty()) tags.set(BASS_TAG_VENDOR, l.vendor + '\0');
        if (!StartLink(0)) return BASS_ERROR_CODEC;
        // A stream read front to back goes on from its headers as they are.
        if (seekable_ && !reader_.StartAt(l.audio)) return BASS_ERROR_FILEOPEN;
        return BASS_OK;
    }

    int rate() const override { return rate_; }
    int channels() const override { return chans_; }
    int64_t lengthFrames() const override { return total_; }
    DWORD ctype() const override { return BASS_CTYPE_STREAM_VORBIS; }
    double bitrateKbps() const override {
        if (total_ > 0 && rate_ > 0) {
            const int64_t bytes = links_.back().end - links_[0].audio;
            return double(bytes) * 8.0 / (double(total_) / rate_) / 1000.0;
        }
        const int32_t nominal = links_[0].id.bitrateNominal;
        return nominal > 0 ? nominal / 1000.0 : 0;
    }
    bool variableBitrate() const override {
        const VorbisIdentification& id = links_[0].id;
        return !(id.bitrateMax == id.bitrateMin && id.bitrateMax > 0);
    }

    int read(float* out, int frames) override {
        int done = 0;
        while (done < frames) {
            if (total_ >= 0 && position_ >= total_) break;
            int64_t room = frames - done;
            if (total_ >= 0) room = std::min(room, total_ - position_);
            if (silence_ > 0) {
                const int64_t n = std::min(room, silence_);
                std::fill(out + size_t(done) * chans_, out + size_t(done + n) * chans_, 0.0f);
                silence_ -= n;
                Handed(n);
                done += int(n);
                continue;
            }
            if (frameLeft_ > 0) {
                const int64_t n = std::min(room, frameLeft_);
                CopyFrame(out + size_t(done) * chans_, int(n));
                frameOffset_ += n;
                frameLeft_ -= n;
                Handed(n);
                done += int(n);
                continue;
            }
            if (!NextFrame()) {
                // The data ended early: a file still gives its whole length.
                if (total_ >= 0 && position_ < total_) {
                    silence_ = total_ - position_;
                    continue;
                }
                break;
            }
        }
        return done;
    }

    bool seek(int64_t frame) override {
        if (!seekable_ || frame < 0 || frame > total_) return false;
        if (frame == total_) {   // the end itself: nothing to decode
            position_ = frame;
            return true;
        }
        size_t i = 0;
        while (i + 1 < links_.size() && frame >= links_[i + 1].base) ++i;
        if (i != link_ && !StartLink(i)) return false;
        const Link& l = links_[i];
        const int64_t target = l.startPcm + (frame - l.base);
        int64_t lead = kSeekLeadFrames;
        for (int tries = 0; tries <= kSeekTries; ++tries, lead *= 4) {
            int64_t at = l.audio;
            OggPage page;
            if (tries < kSeekTries && target - lead > l.startPcm &&
                FindOggPage(*src_, l.serial, l.audio, l.end, target - lead, &page))
                at = page.offset;
            if (!Restart(at)) return false;
            next_ = target;
            limit_ = l.endGranule;
            position_ = frame;
            // Where the output begins: never after the target.
            while (!known_ && LoadPage()) {
            }
            if (!known_ || pos_ <= target || at == l.audio) return true;
        }
        return true;
    }

private:
    // Links after the first (a chained file): each begins with a BOS page
    // after the last page of the one before. Their lengths from their last
    // pages, found by bisection; their first frames from their first pages.
    bool FindLinks() {
        const int64_t size = src_->size();
        const int64_t dataEnd = bass_standin::AudioEndBeforeTags(*src_);
        const int64_t end = dataEnd >= 0 ? dataEnd : size;
        for (size_t i = 0; i < links_.size(); ++i) {
            Link& l = links_[i];
            OggPage last;
            if (!FindOggPage(*src_, l.serial, l.audio, end, INT64_MAX, &last)) {
                // No page with a granule position: a link without audio.
                last = OggPage{l.audio, 0, -1};
            }
            l.end = end;
            l.endGranule = last.granule;
            if (!FirstFrame(l)) return false;
            if (l.endGranule < l.startPcm) l.endGranule = l.startPcm;
            if (i > 0) l.base = links_[i - 1].base + links_[i - 1].frames();
            // A BOS page after its last page begins the next link.
            if (links_.size() >= size_t(kMaxLinks) || !reader_.StartAt(last.offset + last.bytes)) break;
            OggPacketAssembler packets;
            OggPageView bos;
            Link next;
            bool found = false;
            while (reader_.Next(&bos)) {
                if (!bos.first || bos.serial == l.serial) continue;
                packets.Reset();
                packets.Add(bos);
                if (packets.packets().empty() || !IsVorbisHeader(packets.packets()[0].data, packets.packets()[0].bytes, 1))
                    break;   // a stream of another codec ends what we play
                found = ReadLinkHeaders(reader_, bos, packets.packets()[0], &next);
                break;
            }
            if (!found) break;
            l.end = next.begin;
            links_.push_back(std::move(next));
        }
        return true;
    }

    // The granule position of a link's first frame, from the packets on its
    // first pages (vorbisfile's rule: a start below 0 is trimmed to 0).
    bool FirstFrame(Link& l) {
        AVVorbisParseContext* parser = NewParser(l);
        if (!parser) return false;
        OggPacketAssembler packets;
        OggPageView page;
        int64_t start = 0;
        bool primed = false, found = false;
        if (reader_.StartAt(l.audio)) {
            for (int pages = 0; pages < kMaxHeaderPages && reader_.Next(&page); ++pages) {
                if (page.serial != l.serial) continue;
                packets.Add(page);
                int64_t sum = 0;
                for (const auto& p : packets.packets()) {
                    const int d = av_vorbis_parse_frame(parser, p.data, int(p.bytes));
                    if (d < 0) continue;   // a header or damaged packet
                    if (primed) sum += d;
                    primed = true;
                }
                if (page.granule >= 0 && primed) {
                    start = page.granule - sum;
                    found = true;
                    break;
                }
            }
        }
        av_vorbis_parse_free(&parser);
        l.startPcm = found ? std::max<int64_t>(0, start) : 0;
        if (!found) l.endGranule = l.startPcm;
        return true;
    }

    static AVVorbisParseContext* NewParser(const Link& l) {
        const std::string laced = LacedVorbisHeaders(l.identification, l.setup);
        return av_vorbis_parse_init(reinterpret_cast<const uint8_t*>(laced.data()), int(laced.size()));
    }

    void FreeCodec() {
        avcodec_free_context(&codec_);
        if (parser_) av_vorbis_parse_free(&parser_);
    }

    // The decoder and parser for link i, from its headers.
    bool StartLink(size_t i) {
        FreeCodec();
        link_ = i;
        const Link& l = links_[i];
        const AVCodec* vorbis = avcodec_find_decoder(AV_CODEC_ID_VORBIS);
        const std::string laced = LacedVorbisHeaders(l.identification, l.setup);
        parser_ = NewParser(l);
        codec_ = vorbis ? avcodec_alloc_context3(vorbis) : nullptr;
        if (!parser_ || !codec_) return false;
        codec_->extradata = static_cast<uint8_t*>(av_mallocz(laced.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!codec_->extradata) return false;
        std::memcpy(codec_->extradata, laced.data(), laced.size());
        codec_->extradata_size = int(laced.size());
        {
            std::lock_guard<std::mutex> lock(CodecOpenLock());
            if (avcodec_open2(codec_, vorbis, nullptr) < 0) return false;
        }
        ResetState();
        next_ = l.startPcm;
        limit_ = seekable_ ? l.endGranule : INT64_MAX;
        return true;
    }

    // The decoder starts afresh: the next packet only primes it.
    void ResetState() {
        avcodec_flush_buffers(codec_);
        av_vorbis_parse_reset(parser_);
        assembler_.Reset();
        feed_ = 0;
        primed_ = known_ = false;
        frameLeft_ = 0;
        silence_ = 0;
    }

    bool Restart(int64_t offset) {
        if (!reader_.StartAt(offset)) return false;
        ResetState();
        return true;
    }

    void Handed(int64_t n) {
        position_ += n;
        next_ += n;
    }

    void CopyFrame(float* out, int n) const {
        const int ch = frame_->ch_layout.nb_channels;
        for (int c = 0; c < chans_; ++c) {
            float* o = out + c;
            if (c >= ch) {
                for (int i = 0; i < n; ++i, o += chans_) *o = 0.0f;
                continue;
            }
            const float* in = reinterpret_cast<const float*>(frame_->extended_data[c]) + frameOffset_;
            for (int i = 0; i < n; ++i, o += chans_) *o = in[i];
        }
    }

    // The next page of the link into the assembler, with where its packets'
    // output begins once a granule position tells it. False at the end of
    // the link's data.
    bool LoadPage() {
        OggPageView page;
        for (;;) {
            if (!reader_.Next(&page)) return false;
            // Past the headers, a BOS page begins the next link.
            if (page.first) {
                if (seekable_) return false;   // known from the open
                if (!NextStreamedLink(page)) return false;
                continue;
            }
            if (page.serial == links_[link_].serial) break;
        }
        assembler_.Add(page);
        if (assembler_.gap() && (primed_ || known_)) {
            // A page lost: start afresh, the silence in its place.
            avcodec_flush_buffers(codec_);
            av_vorbis_parse_reset(parser_);
            primed_ = known_ = false;
        }
        int64_t sum = 0;
        durations_.clear();
        for (const auto& p : assembler_.packets()) {
            // A header packet, or a damaged one: not decoded (-1).
            int d = std::max(-1, av_vorbis_parse_frame(parser_, p.data, int(p.bytes)));
            if (d >= 0 && !primed_) {
                primed_ = true;
                d = 0;
            }
            durations_.push_back(d);
            if (d > 0) sum += d;
        }
        const bool lastPage = page.last || (seekable_ && page.granule == links_[link_].endGranule);
        if (page.last && page.granule >= 0) limit_ = std::min(limit_, page.granule);
        if (page.granule >= 0 && primed_) {
            const int64_t start = page.granule - sum;
            if (!known_) {
                known_ = true;
                pos_ = start;
                if (!seekable_ && !streamStarted_) {
                    // A stream read front to back: its first frame is where it joined.
                    streamStarted_ = true;
                    next_ = std::max<int64_t>(0, start);
                }
                Resync();
            } else if (!lastPage && start != pos_) {
                // The decoder gave other than the packets said (a damaged one).
                pos_ = start;
                Resync();
            }
        }
        feed_ = 0;
        return true;
    }

    // The output resumes at pos_ while next_ is due: silence fills a hole;
    // frames before next_ are dropped as they come. A stream read front to
    // back only follows a small hole (not a jump of its positions).
    void Resync() {
        const int64_t ahead = pos_ - next_;
        if (ahead > 0) {
            if (!seekable_ && ahead > 2 * int64_t(rate_)) {
                next_ = pos_;
                return;
            }
            silence_ = ahead;
            if (seekable_) silence_ = std::min(silence_, limit_ - next_);
        } else if (!seekable_ && -ahead > 2 * int64_t(rate_)) {
            next_ = pos_;
        }
    }

    // A new link in a stream read front to back: its headers, its decoder.
    // Only the link playing is kept: a station may chain a link per song
    // for days.
    bool NextStreamedLink(const OggPageView& bos) {
        OggPacketAssembler packets;
        packets.Add(bos);
        if (packets.packets().empty()) return false;
        Link next;
        if (!ReadLinkHeaders(reader_, bos, packets.packets()[0], &next)) return false;
        next.base = position_;
        links_[0] = std::move(next);
        if (!StartLink(0)) return false;
        streamStarted_ = false;
        return true;
    }

    // The next decoded frame with some of it to hand out, or silence due
    // (silence_); false at the end.
    bool NextFrame() {
        int errors = 0;
        for (;;) {
            const int r = avcodec_receive_frame(codec_, frame_);
            if (r == 0) {
                const int64_t n = frame_->nb_samples;
                const int64_t at = pos_;
                pos_ += n;
                if (!known_ || n <= 0) continue;
                const int64_t from = std::max(at, next_), to = std::min(at + n, limit_);
                if (from >= to) continue;
                frameOffset_ = from - at;
                frameLeft_ = to - from;
                return true;
            }
            if (r != AVERROR(EAGAIN)) {
                // A damaged packet: the next page's granule position puts
                // the output back in place.
                if (++errors > kMaxErrorsInARow) return false;
            }
            if (seekable_ && next_ >= limit_) {
                if (!NextLink()) return false;
                continue;
            }
            // The codec wants packets: the page's next, or the next page.
            while (feed_ >= assembler_.packets().size()) {
                if (!LoadPage()) {
                    if (!seekable_) return false;
                    if (next_ < limit_) {
                        // The link's data ended before its last frame.
                        silence_ = limit_ - next_;
                        return true;
                    }
                    if (!NextLink()) return false;
                    continue;
                }
                if (silence_ > 0) return true;
            }
            const auto& p = assembler_.packets()[feed_];
            const int d = durations_[feed_++];
            if (d < 0) continue;
            packet_->data = const_cast<uint8_t*>(p.data);
            packet_->size = int(p.bytes);
            if (avcodec_send_packet(codec_, packet_) < 0 && ++errors > kMaxErrorsInARow) return false;
        }
    }

    // A file's next link, once every frame of this one was handed out;
    // false after the last.
    bool NextLink() {
        if (link_ + 1 >= links_.size()) return false;
        return StartLink(link_ + 1) && reader_.StartAt(links_[link_].audio);
    }

    std::shared_ptr<ByteSource> src_;
    OggPageReader reader_;
    OggPacketAssembler assembler_;
    const bool seekable_;
    std::vector<Link> links_;
    size_t link_ = 0;
    AVCodecContext* codec_ = nullptr;
    AVVorbisParseContext* parser_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::vector<int> durations_;   // of the assembler's packets; -1: not decoded
    size_t feed_ = 0;              // the next of them to decode
    bool primed_ = false;          // a packet went in since the decoder started afresh
    bool known_ = false;           // pos_ is known
    bool streamStarted_ = false;
    int64_t pos_ = 0;              // granule position of the decoder's next output frame
    int64_t next_ = 0;             // granule position of the next frame to hand out
    int64_t limit_ = INT64_MAX;    // the link's end
    int64_t position_ = 0;         // frames handed out, across links
    int64_t silence_ = 0;          // frames of silence due before the decoder's
    int64_t frameOffset_ = 0, frameLeft_ = 0;   // of frame_, to hand out
    int rate_ = 0, chans_ = 0;
    int64_t total_ = -1;
};

} // namespace

bool LooksLikeOggVorbis(ByteSource& src) {
    OggPageReader reader(src);
    OggPacketAssembler packets;
    OggPageView bos;
    const int64_t start = src.seekable() ? bass_standin::LeadingId3v2Bytes(src) : 0;
    return FindVorbisStart(reader, start, packets, &bos);
}

std::unique_ptr<bass_standin::Decoder> OpenOggVorbis(std::shared_ptr<ByteSource> src, int* error) {
    auto d = std::make_unique<OggVorbisDecoder>(src);
    if (src->seekable()) bass_standin::ReadFileEdgeTags(*src, d->tags);
    const int e = d->open();
    if (e != BASS_OK) {
        if (error) *error = e;
        return nullptr;
    }
    return d;
}

std::unique_ptr<bass_standin::Decoder> OpenOggVorbisFile(std::shared_ptr<ByteSource> src, int* error) {
    if (!LooksLikeOggVorbis(*src)) {
        if (error) *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    return bass_standin::OpenDecodedAhead([src](int* openError) { return OpenOggVorbis(src, openError); }, kOpenMs,
                                          error);
}

} // namespace bassffmpeg
