// BASS_Encode_FLAC_StartFile: FLAC through libFLAC. Float samples become
// 16-bit with BASS_ENCODE_FP_16BIT, 8-bit with FP_8BIT, else 24-bit (FLAC
// holds integers only). The STREAMINFO block (length, MD5) is completed when
// the encoder stops.
#include <FLAC/stream_encoder.h>

#include <vector>

#include "bass.h"
#include "platform/bass/encoders/encoder.h"
#include "platform/bass/engine.h"
#include "platform/bass/encoders/encoder_options.h"
#include "platform/bass/encoders/pcm_format.h"

namespace bassenc {
namespace {

class FlacBackend final : public FileBackend {
public:
    FlacBackend(FLAC__StreamEncoder* encoder, int channels, int bits)
        : encoder_(encoder), channels_(channels), bits_(bits) {}
    ~FlacBackend() override {
        if (initialised_ && file_) FLAC__stream_encoder_finish(encoder_);
        FLAC__stream_encoder_delete(encoder_);
    }
    // The file stays ours: libFLAC writes through the callbacks below and
    // seeks back to complete STREAMINFO at finish.
    bool start(FILE* file) {
        file_ = file;
        initialised_ = FLAC__stream_encoder_init_stream(encoder_, Write, Seek, Tell, nullptr, this) ==
                       FLAC__STREAM_ENCODER_INIT_STATUS_OK;
        return initialised_;
    }
    bool encode(const float* in, int frames) override {
        const size_t count = size_t(frames) * channels_;
        ints_.resize(count);
        for (size_t i = 0; i < count; ++i) ints_[i] = FloatToInt(in[i], bits_);
        return FLAC__stream_encoder_process_interleaved(encoder_, ints_.data(), unsigned(frames)) != 0;
    }
    bool finish() override {
        if (!initialised_ || !file_) return false;
        initialised_ = false;
        return closeFile(FLAC__stream_encoder_finish(encoder_) != 0);
    }

private:
    static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                size_t bytes, uint32_t, uint32_t, void* client) {
        FILE* f = static_cast<FlacBackend*>(client)->file_;
        return fwrite(buffer, 1, bytes, f) == bytes ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                    : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    static FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
        FILE* f = static_cast<FlacBackend*>(client)->file_;
        return fseeko64(f, off64_t(offset), SEEK_SET) == 0 ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                          : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
        FILE* f = static_cast<FlacBackend*>(client)->file_;
        const off64_t pos = ftello64(f);
        if (pos < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
        *offset = FLAC__uint64(pos);
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    FLAC__StreamEncoder* encoder_;
    int channels_;
    int bits_;
    bool initialised_ = false;
    std::vector<FLAC__int32> ints_;
};

std::unique_ptr<EncoderBackend> MakeFlacBackend(FILE* file, int rate, int channels, DWORD flags,
                                                const std::string& options, int* error) {
    FlacOptions o;
    if (!ParseFlacOptions(options, &o)) {
        *error = BASS_ERROR_ILLPARAM;
        return nullptr;
    }
    int bits = 24;
    if ((flags & 0xE) == BASS_ENCODE_FP_16BIT) bits = 16;
    if ((flags & 0xE) == BASS_ENCODE_FP_8BIT) bits = 8;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (!encoder) {
        *error = BASS_ERROR_MEM;
        return nullptr;
    }
    bool ok = FLAC__stream_encoder_set_channels(encoder, unsigned(channels)) &&
              FLAC__stream_encoder_set_bits_per_sample(encoder, unsigned(bits)) &&
              FLAC__stream_encoder_set_sample_rate(encoder, unsigned(rate)) &&
              FLAC__stream_encoder_set_compression_level(encoder, unsigned(o.compressionLevel));
    auto backend = std::make_unique<FlacBackend>(encoder, channels, bits);
    if (!ok || !backend->start(file)) {
        backend->detach();
        *error = BASS_ERROR_FORMAT;  // a layout or rate FLAC cannot hold
        return nullptr;
    }
    return backend;
}

} // namespace
} // namespace bassenc

extern "C" HENCODE WINAPI BASS_Encode_FLAC_StartFile(DWORD handle, const void* options, DWORD flags,
                                                     const void* filename) try {
    return bassenc::StartEncoder(handle, options, flags, filename, bassenc::MakeFlacBackend);
} catch (...) {
    return bass_standin::EntryFailed(HENCODE(0));
}
