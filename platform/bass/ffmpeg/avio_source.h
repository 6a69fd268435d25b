#pragma once
// FFmpeg reads a container only through an AVIOContext over our ByteSource:
// no file or network code of its own is built or used.
extern "C" {
#include <libavformat/avio.h>
}

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bass/byte_source.h"

namespace bassffmpeg {

class AvioSource {
public:
    // `seekable`: FFmpeg may seek in the source (a whole file) and ask its size.
    AvioSource(std::shared_ptr<bass_standin::ByteSource> src, bool seekable);
    ~AvioSource();
    AvioSource(const AvioSource&) = delete;
    AvioSource& operator=(const AvioSource&) = delete;

    // Null when out of memory.
    AVIOContext* context() const { return io_; }
    // A read of the source failed (not its end).
    bool readError() const { return readError_; }
    // FFmpeg reads `value` for the source's byte at `offset` (a few such
    // bytes make a header FFmpeg refuses one it reads as meant).
    void OverrideByte(int64_t offset, unsigned char value) { overrides_.push_back({offset, value}); }

private:
    static int Read(void* opaque, uint8_t* buf, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    struct Override {
        int64_t offset;
        unsigned char value;
    };
    std::shared_ptr<bass_standin::ByteSource> src_;
    std::vector<Override> overrides_;
    AVIOContext* io_ = nullptr;
    bool readError_ = false;
};

} // namespace bassffmpeg
