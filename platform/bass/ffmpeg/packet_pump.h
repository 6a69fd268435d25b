#pragma once
// One audio stream of a container, demuxed and decoded by FFmpeg: packets
// are read and fed to the codec until it gives a frame. The demuxer is the
// one named (chosen by our sniffing, never by FFmpeg's probe); it reads only
// through an AvioSource. Runs on one thread, which also frees it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/bass/ffmpeg/avio_source.h"

namespace bassffmpeg {

class PacketPump {
public:
    explicit PacketPump(AvioSource& io) : io_(io) {}   // `io` outlives the pump
    ~PacketPump();
    PacketPump(const PacketPump&) = delete;
    PacketPump& operator=(const PacketPump&) = delete;

    // Opens the demuxer and the codec of the first audio stream we decode.
    // `channelsIfUnknown`: given to a stream whose container names no channel
    // layout (0: none). BASS_OK, BASS_ERROR_FILEFORM (damaged or not that
    // container), BASS_ERROR_CODEC (no audio we decode), BASS_ERROR_FILEOPEN
    // (a read error) or BASS_ERROR_MEM.
    int Open(const char* demuxer, int channelsIfUnknown);

    // Each packet of the stream passes through `mend` (its bytes, writable)
    // before the codec has it; null: none.
    using PacketMend = void (*)(unsigned char* data, size_t bytes);
    void MendPackets(PacketMend mend) { mend_ = mend; }

    // Decodes the next frame into frame(); false at the end of the data, when
    // the data gives nothing but errors, or when the stream changes its rate
    // or channels midway (failed() then tells it was not a clean end).
    bool NextFrame();
    const AVFrame& frame() const { return *frame_; }
    bool failed() const { return failed_; }
    int channels() const { return channels_; }   // of the first frame
    int rate() const { return rate_; }

    AVFormatContext* format() const { return fmt_; }
    AVStream* stream() const { return stream_; }
    const AVCodecContext* codec() const { return codec_; }

    // Container seeks, then the codec starts afresh. By time stamp: the
    // demuxer's own seek to the packet at or before `ts` (the stream's time
    // base). By byte: the demuxer reads on from `offset`, which must be where
    // a packet begins. False when the demuxer could not seek.
    bool SeekTimestamp(int64_t ts);
    bool SeekByte(int64_t offset);
    // The earliest time stamp of the stream (its first packet's, before an
    // encoder's priming is cut): the least of the demuxer's index and the
    // packets read so far (an index built as the demuxer reads may lack the
    // first), and `otherwise`.
    int64_t EarliestTimestamp(int64_t otherwise) const;
    // After a seek to the start: the codec made afresh, as at the open (a
    // flushed one keeps some state, a window shape, that a fresh one has not).
    bool ResetCodec();

    // The first bytes of the first packet fed to the codec since the open or
    // the last seek (a FLAC frame's header tells where it lies), `size` of
    // them; 0 until a packet was fed.
    static constexpr size_t kPacketHeadBytes = 16;
    const unsigned char* firstPacketHead(size_t* size) const {
        *size = firstPacketBytes_;
        return firstPacketHead_;
    }

private:
    int OpenCodec();
    void Restart();

    AvioSource& io_;
    AVFormatContext* fmt_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    const AVCodec* decoder_ = nullptr;
    int rate_ = 0, channels_ = 0;
    bool draining_ = false, failed_ = false;
    PacketMend mend_ = nullptr;
    int64_t earliestPts_ = AV_NOPTS_VALUE;   // of the packets read
    bool packetHeld_ = false;   // packet_ was refused for now (the codec had output first)
    unsigned char firstPacketHead_[kPacketHeadBytes] = {};
    size_t firstPacketBytes_ = 0;
};

// Once per process: FFmpeg quiet, allocations bounded, codec tables filled.
void SetUpFfmpeg();
// Held around avcodec_open2: built without threads, FFmpeg's own once-only
// guards of its codecs' static tables are plain flags.
std::mutex& CodecOpenLock();

} // namespace bassffmpeg
