#include "platform/bass/ffmpeg/packet_pump.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

#include "bass.h"

namespace bassffmpeg {
namespace {

// No single allocation of a hostile file's making goes beyond this.
constexpr size_t kMaxAllocation = 64u * 1024 * 1024;
// Packets in a row that give no audio before the data counts as ended.
constexpr int kMaxFruitlessPackets = 2000;

} // namespace

std::mutex& CodecOpenLock() {
    static std::mutex lock;
    return lock;
}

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

PacketPump::~PacketPump() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (fmt_) avformat_close_input(&fmt_);
}

int PacketPump::Open(const char* demuxerName, int channelsIfUnknown) {
    SetUpFfmpeg();
    const AVInputFormat* demuxer = av_find_input_format(demuxerName);
    if (!demuxer) return BASS_ERROR_FILEFORM;
    if (!io_.context()) return BASS_ERROR_MEM;
    fmt_ = avformat_alloc_context();
    if (!fmt_) return BASS_ERROR_MEM;
    fmt_->pb = io_.context();
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&fmt_, nullptr, demuxer, nullptr) < 0) {
        // avformat_open_input frees the context on failure.
        fmt_ = nullptr;
        return io_.readError() ? BASS_ERROR_FILEOPEN : BASS_ERROR_FILEFORM;
    }
    // The first audio stream we have a decoder for. Its rate and channels
    // may be unknown until a frame is decoded (ADTS, Ogg FLAC), so this is
    // not av_find_best_stream, which passes over such streams.
    const AVCodec* decoder = nullptr;
    int index = -1;
    for (unsigned i = 0; i < fmt_->nb_streams && index < 0; ++i) {
        const AVCodecParameters* par = fmt_->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        if ((decoder = avcodec_find_decoder(par->codec_id))) index = int(i);
    }
    if (index < 0 || !decoder) return BASS_ERROR_CODEC;
    stream_ = fmt_->streams[index];
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
        if (int(i) != index) fmt_->streams[i]->discard = AVDISCARD_ALL;
    AVCodecParameters* par = stream_->codecpar;
    if (par->ch_layout.nb_channels == 0 && channelsIfUnknown > 0) {
        // No layout named: the channels keep the file's order, which the
        // engine reads as the standard order for their count.
        av_channel_layout_uninit(&par->ch_layout);
        par->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        par->ch_layout.nb_channels = channelsIfUnknown;
    }
    decoder_ = decoder;
    const int e = OpenCodec();
    if (e != BASS_OK) return e;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) return BASS_ERROR_MEM;
    return BASS_OK;
}

int PacketPump::OpenCodec() {
    avcodec_free_context(&codec_);
    codec_ = avcodec_alloc_context3(decoder_);
    if (!codec_) return BASS_ERROR_MEM;
    if (avcodec_parameters_to_context(codec_, stream_->codecpar) < 0) return BASS_ERROR_CODEC;
    codec_->pkt_timebase = stream_->time_base;
    // Built without threads, FFmpeg's own once-only guards of its codecs'
    // static tables are plain flags: two decoders opening at once on two
    // threads must not both fill them.
    std::lock_guard<std::mutex> l(CodecOpenLock());
    if (avcodec_open2(codec_, decoder_, nullptr) < 0) return BASS_ERROR_CODEC;
    return BASS_OK;
}

bool PacketPump::NextFrame() {
    if (!codec_) return false;   // a reset that failed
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
                failed_ = true;
                return false;
            }
            return true;
        }
        if (r == AVERROR_EOF) return false;
        if (r != AVERROR(EAGAIN)) {
            failed_ = true;
            if (++fruitless > kMaxFruitlessPackets) return false;
        }
        if (draining_) return false;
        // The codec wants more data.
        for (;;) {
            if (!packetHeld_) {
                if (av_read_frame(fmt_, packet_) < 0) {
                    // The end (or a read error): drain what the codec holds.
                    draining_ = true;
                    avcodec_send_packet(codec_, nullptr);
                    break;
                }
                if (packet_->stream_index != stream_->index) {
                    av_packet_unref(packet_);
                    continue;
                }
                if (packet_->pts != AV_NOPTS_VALUE && (earliestPts_ == AV_NOPTS_VALUE || packet_->pts < earliestPts_))
                    earliestPts_ = packet_->pts;
                if (mend_) {
                    if (av_packet_make_writable(packet_) < 0) {
                        av_packet_unref(packet_);
                        failed_ = true;
                        return false;   // out of memory
                    }
                    mend_(packet_->data, size_t(packet_->size));
                }
            }
            packetHeld_ = false;
            const int sr = avcodec_send_packet(codec_, packet_);
            if (sr == AVERROR(EAGAIN)) {
                // Its output first; this packet goes in after, not lost.
                packetHeld_ = true;
                break;
            }
            if (sr == 0 && firstPacketBytes_ == 0) {
                firstPacketBytes_ = std::min<size_t>(size_t(packet_->size), kPacketHeadBytes);
                std::memcpy(firstPacketHead_, packet_->data, firstPacketBytes_);
            }
            av_packet_unref(packet_);
            if (sr < 0) {
                // A damaged packet: skip it, but not for ever.
                failed_ = true;
                if (++fruitless > kMaxFruitlessPackets) return false;
                continue;
            }
            break;
        }
    }
}

void PacketPump::Restart() {
    avcodec_flush_buffers(codec_);
    if (packetHeld_) av_packet_unref(packet_);
    packetHeld_ = false;
    draining_ = false;
    failed_ = false;
    firstPacketBytes_ = 0;
}

bool PacketPump::SeekTimestamp(int64_t ts) {
    if (av_seek_frame(fmt_, stream_->index, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    Restart();
    return true;
}

int64_t PacketPump::EarliestTimestamp(int64_t otherwise) const {
    int64_t earliest = otherwise;
    const AVIndexEntry* first = avformat_index_get_entry(stream_, 0);
    if (first && first->timestamp != AV_NOPTS_VALUE) earliest = std::min(earliest, first->timestamp);
    if (earliestPts_ != AV_NOPTS_VALUE) earliest = std::min(earliest, earliestPts_);
    return earliest;
}

bool PacketPump::ResetCodec() {
    if (OpenCodec() != BASS_OK) {
        avcodec_free_context(&codec_);
        return false;
    }
    return true;
}

bool PacketPump::SeekByte(int64_t offset) {
    avformat_flush(fmt_);
    if (avio_seek(fmt_->pb, offset, SEEK_SET) < 0) return false;
    fmt_->io_repositioned = 1;   // a demuxer that keeps pages or blocks of its own drops them
    Restart();
    return true;
}

} // namespace bassffmpeg
