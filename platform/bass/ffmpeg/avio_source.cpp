/*
 * Lets FFmpeg's buffered I/O run on a ByteSource. The context carries this object as its opaque
 * pointer, through which the static callbacks reach the source, the byte overrides and the read
 * error flag, which stays set once raised.
 */
#include "platform/bass/ffmpeg/avio_source.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cstdio>

namespace bassffmpeg {
namespace {
constexpr int kBufferBytes = 64 * 1024;
}

AvioSource::AvioSource(std::shared_ptr<bass_standin::ByteSource> src, bool seekable) : src_(std::move(src)) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (!buffer) return;
    io_ = avio_alloc_context(buffer, kBufferBytes, 0, this, Read, nullptr, seekable ? Seek : nullptr);
    if (!io_) {
        av_free(buffer);
        return;
    }
    io_->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
}

AvioSource::~AvioSource() {
    if (io_) {
        // FFmpeg may have replaced the buffer given at creation, so the context's current one is
        // freed, and before the context that points to it.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

int AvioSource::Read(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<AvioSource*>(opaque);
    // Taken before the read moves the position; only overrides need it.
    const int64_t from = self->overrides_.empty() ? 0 : self->src_->tell();
    const int64_t n = self->src_->read(buf, size);
    if (n < 0) {
        self->readError_ = true;
        return AVERROR(EIO);
    }
    // With from at 100 and n at 50, an override at 120 changes buf[20] and one at 150 is left for
    // a later read.
    for (const Override& o : self->overrides_)
        if (o.offset >= from && o.offset < from + n) buf[o.offset - from] = o.value;
    return n == 0 ? AVERROR_EOF : int(n);
}

int64_t AvioSource::Seek(void* opaque, int64_t offset, int whence) {
    bass_standin::ByteSource& src = *static_cast<AvioSource*>(opaque)->src_;
    // The force flag may be combined with whence and would defeat the comparisons below.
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

} // namespace bassffmpeg
