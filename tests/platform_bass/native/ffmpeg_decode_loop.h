/*
 * Decode wraps a byte vector in a custom AVIOContext, so libavformat pulls the file through
 * ReadPacket and Seek, which share one cursor in Memory. Packets of the best audio stream go to
 * the decoder, and each frame that comes out passes through Interleave into one reused vector and
 * on to the caller's sink. Everything runs synchronously on the calling thread, and the FFmpeg
 * objects are released before Decode returns.
 */
#pragma once
// The plain libavformat/libavcodec decode of a file held in memory to
// interleaved float frames, single-threaded: the decode benchmark's
// reference (decode_reference.cpp, native and for Windows) and the test of
// FFmpeg's assembly against its C paths. Pure FFmpeg: no Win32.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ffmpeg_decode_loop {

// The bytes are borrowed: the vector must outlive the AVIOContext and stay unchanged while it is
// read.
struct Memory {
    const std::vector<unsigned char>* bytes;
    int64_t at = 0;
};

inline int ReadPacket(void* opaque, uint8_t* buf, int size) {
    auto* m = static_cast<Memory*>(opaque);
    const int64_t left = int64_t(m->bytes->size()) - m->at;
    // The end must be reported as AVERROR_EOF, since libavformat does not take a return of 0 as
    // the end of the file.
    if (left <= 0) return AVERROR_EOF;
    const int n = int(std::min<int64_t>(size, left));
    std::memcpy(buf, m->bytes->data() + m->at, size_t(n));
    m->at += n;
    return n;
}

inline int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<Memory*>(opaque);
    const int64_t size = int64_t(m->bytes->size());
    // AVSEEK_FORCE is only a hint that may be or-ed in, so it is masked off first. AVSEEK_SIZE
    // asks for the length and leaves the cursor alone.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: break;
    case SEEK_CUR: offset += m->at; break;
    case SEEK_END: offset += size; break;
    default: return -1;
    }
    // An offset equal to the size is allowed; the next read then reports the end. A refused seek
    // leaves the cursor where it was.
    if (offset < 0 || offset > size) return -1;
    m->at = offset;
    return offset;
}

// One frame's samples as interleaved float into `out` (replaced), whatever
// the decoder's sample layout.
inline void Interleave(const AVFrame* f, std::vector<float>& out) {
    const auto format = AVSampleFormat(f->format);
    const int channels = f->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    out.resize(size_t(f->nb_samples) * size_t(channels));
    float* dst = out.data();
    for (int i = 0; i < f->nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Planar formats have one plane per channel, packed ones a single plane. For stereo, i
            // = 3 and c = 1 reads index 3 of plane 1 when planar, index 7 of plane 0 when packed.
            const uint8_t* p = f->extended_data[planar ? c : 0];
            const int index = planar ? i : i * channels + c;
            float v = 0;
            switch (av_get_packed_sample_fmt(format)) {
            // Unsigned 8-bit is centred on 128: 0 gives -1, 128 gives 0, 255 gives about 0.992.
            case AV_SAMPLE_FMT_U8: v = (float(p[index]) - 128.0f) / 128.0f; break;
            case AV_SAMPLE_FMT_S16: v = float(reinterpret_cast<const int16_t*>(p)[index]) / 32768.0f; break;
            case AV_SAMPLE_FMT_S32: v = float(reinterpret_cast<const int32_t*>(p)[index]) / 2147483648.0f; break;
            case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(p)[index]; break;
            case AV_SAMPLE_FMT_DBL: v = float(reinterpret_cast<const double*>(p)[index]); break;
            default: break;
            }
            *dst++ = v;
        }
    }
}

// Decodes the whole of `bytes`, handing `sink` each frame's interleaved
// samples (a std::vector<float>&); the seconds of audio, < 0 on a failure.
// `decoderName` picks one of several decoders of the codec (nullptr: the
// first).
template <class Sink>
double Decode(const std::vector<unsigned char>& bytes, const char* decoderName, Sink&& sink) {
    constexpr int kIoBufferBytes = 64 * 1024;
    Memory m{&bytes};
    double seconds = -1;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    AVIOContext* io = avio_alloc_context(ioBuffer, kIoBufferBytes, 0, &m, ReadPacket, nullptr, Seek);
    AVFormatContext* fmt = avformat_alloc_context();
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<float> samples;
    // Set before opening, so that avformat_open_input reads through the callbacks and needs no
    // file name.
    fmt->pb = io;
    int stream = -1;
    if (avformat_open_input(&fmt, nullptr, nullptr, nullptr) == 0 && avformat_find_stream_info(fmt, nullptr) >= 0 &&
        (stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)) >= 0) {
        const AVCodecParameters* par = fmt->streams[stream]->codecpar;
        const AVCodec* codec =
            decoderName ? avcodec_find_decoder_by_name(decoderName) : avcodec_find_decoder(par->codec_id);
        ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (ctx && avcodec_parameters_to_context(ctx, par) >= 0) {
            ctx->thread_count = 1;
            if (avcodec_open2(ctx, codec, nullptr) == 0) {
                int64_t frames = 0;
                auto drain = [&] {
                    // Runs until the decoder has no more to give, so it can accept the next
                    // packet. The sink must copy what it keeps, as the next frame overwrites the
                    // vector.
                    while (avcodec_receive_frame(ctx, frame) == 0) {
                        Interleave(frame, samples);
                        sink(samples);
                        frames += frame->nb_samples;
                    }
                };
                while (av_read_frame(fmt, packet) >= 0) {
                    if (packet->stream_index == stream && avcodec_send_packet(ctx, packet) >= 0) drain();
                    av_packet_unref(packet);
                }
                // A null packet starts the flush: the decoder hands out the frames it still holds.
                avcodec_send_packet(ctx, nullptr);
                drain();
                // Samples are counted per channel: 88200 at 44100 Hz make 2.0 seconds, mono or
                // stereo.
                if (ctx->sample_rate > 0) seconds = double(frames) / ctx->sample_rate;
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    // Freed through the context, not ioBuffer, because libavformat may have replaced the buffer.
    // Closing the input leaves a caller's own pb alone.
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
    return seconds;
}

} // namespace ffmpeg_decode_loop
