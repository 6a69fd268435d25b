// BASS_Encode_FLAC_StartFile: FLAC through libFLAC. Float samples become
// 16-bit with BASS_ENCODE_FP_16BIT, 8-bit with FP_8BIT, else 24-bit (FLAC
// holds integers only). The STREAMINFO block (length, MD5) is completed when
// the encoder stops.
#include <FLAC/stream_encoder.h>
#include <io.h>

#include <cstdint>
#include <cstdio>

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
        if (!writeFailed_) return closeFile(FLAC__stream_encoder_finish(encoder_) != 0);
        // The disk filled: libFLAC has stopped (it writes nothing more). The
        // file is cut after the last frame written whole, and STREAMINFO
        // names the samples of those frames, so it reads as a shorter file.
        FLAC__stream_encoder_finish(encoder_);
        _chsize_s(_fileno(file_), goodEnd_);
        clearerr(file_);
        PatchTotalSamples();
        return closeFile(false);
    }

private:
    // The 36-bit total-samples field of STREAMINFO: the block follows "fLaC"
    // and its 4-byte header; the field starts 13 bytes and 4 bits into it.
    void PatchTotalSamples() {
        constexpr long kField = 4 + 4 + 13;
        uint8_t bytes[5] = {};
        if (fseek(file_, kField, SEEK_SET) != 0 || fread(bytes, 1, 5, file_) != 5) return;
        bytes[0] = uint8_t((bytes[0] & 0xF0) | ((goodSamples_ >> 32) & 0x0F));
        for (int i = 0; i < 4; ++i) bytes[1 + i] = uint8_t(goodSamples_ >> (24 - 8 * i));
        if (fseek(file_, kField, SEEK_SET) == 0) fwrite(bytes, 1, 5, file_);
    }

    // The file is unbuffered (OpenOutputFile): a write counted here is on the disk.
    static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                size_t bytes, uint32_t samples, uint32_t, void* client) {
        FlacBackend* self = static_cast<FlacBackend*>(client);
        if (fwrite(buffer, 1, bytes, self->file_) != bytes) {
            self->writeFailed_ = true;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        // Audio frames come one per call; the metadata (samples 0) before them.
        const off64_t end = ftello64(self->file_);
        if (end >= 0) self->goodEnd_ = end;
        self->goodSamples_ += samples;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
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
    bool writeFailed_ = false;   // the disk took a frame only in part, or not at all
    int64_t goodEnd_ = 0;        // file length after the last whole write
    uint64_t goodSamples_ = 0;   // samples per channel in the frames up to there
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
    const bool started = ok && backend->start(file);
    if (!started) *error = BASS_ERROR_FORMAT;  // a layout or rate FLAC cannot hold
    return KeptIfStarted(std::move(backend), started);
}

} // namespace
} // namespace bassenc

extern "C" HENCODE WINAPI BASS_Encode_FLAC_StartFile(DWORD handle, const void* options, DWORD flags,
                                                     const void* filename) try {
    return bassenc::StartEncoder(handle, options, flags, filename, bassenc::MakeFlacBackend);
} catch (...) {
    return bass_standin::EntryFailed(HENCODE(0));
}
