// BASS_Encode_StartPCMFile: a WAV file (or raw PCM with BASS_ENCODE_NOHEAD)
// of the channel's samples. The floats are stored as they are unless a
// BASS_ENCODE_FP_* flag asks for integers; the header's sizes are written
// when the encoder stops.
#include <io.h>

#include <cstdio>
#include <vector>

#include "bass.h"
#include "platform/bass/encoders/encoder.h"
#include "platform/bass/engine.h"
#include "platform/bass/encoders/pcm_format.h"

namespace bassenc {
namespace {

class PcmFileBackend final : public FileBackend {
public:
    PcmFileBackend(FILE* file, const PcmLayout& layout, bool header)
        : FileBackend(file), layout_(layout), header_(header) {}
    bool start() {
        if (!header_) return true;
        const auto h = MakeWavHeader(layout_, 0);
        return fwrite(h.data(), 1, h.size(), file_) == h.size();
    }
    bool encode(const float* in, int frames) override {
        const size_t count = size_t(frames) * layout_.channels;
        bytes_.resize(count * layout_.bytesPerSample());
        ConvertFloatSamples(in, count, layout_, bytes_.data());
        // The file is unbuffered: what fwrite counts is on the disk.
        const size_t wrote = fwrite(bytes_.data(), 1, bytes_.size(), file_);
        dataBytes_ += wrote;
        if (wrote == bytes_.size()) return true;
        failed_ = true;
        return false;
    }
    bool finish() override {
        if (!file_) return false;
        bool ok = !failed_;
        if (failed_) {
            // Cut a frame the disk took only part of, so the data holds whole
            // frames and the header below names exactly them. Shrinking and
            // rewriting the header need no new room on the disk.
            const uint64_t frame = uint64_t(layout_.channels) * layout_.bytesPerSample();
            dataBytes_ -= dataBytes_ % frame;
            const int64_t end = int64_t(header_ ? kWavHeaderBytes : 0) + int64_t(dataBytes_);
            _chsize_s(_fileno(file_), end);
            clearerr(file_);
        }
        if (header_) {
            const auto h = MakeWavHeader(layout_, dataBytes_);
            ok = fseek(file_, 0, SEEK_SET) == 0 && fwrite(h.data(), 1, h.size(), file_) == h.size() && ok;
        }
        return closeFile(ok);
    }

private:
    PcmLayout layout_;
    bool header_;
    bool failed_ = false;      // a write fell short: the disk is full or gone
    uint64_t dataBytes_ = 0;   // sample bytes on the disk
    std::vector<uint8_t> bytes_;  // worker's conversion buffer (grows to the chunk size once)
};

std::unique_ptr<EncoderBackend> MakePcmBackend(FILE* file, int rate, int channels, DWORD flags,
                                               const std::string&, int* error) {
    PcmLayout layout;
    layout.channels = channels;
    layout.rate = rate;
    switch (flags & 0xE) {  // the BASS_ENCODE_FP_* field
    case BASS_ENCODE_FP_8BIT: layout.bits = 8; break;
    case BASS_ENCODE_FP_16BIT: layout.bits = 16; break;
    case BASS_ENCODE_FP_24BIT: layout.bits = 24; break;
    case BASS_ENCODE_FP_32BIT: layout.bits = 32; break;
    default:
        layout.bits = 32;
        layout.isFloat = true;
        break;
    }
    auto backend = std::make_unique<PcmFileBackend>(file, layout, !(flags & BASS_ENCODE_NOHEAD));
    const bool started = backend->start();
    if (!started) *error = BASS_ERROR_CREATE;
    return KeptIfStarted(std::move(backend), started);
}

} // namespace
} // namespace bassenc

extern "C" HENCODE WINAPI BASS_Encode_StartPCMFile(DWORD handle, DWORD flags, const void* filename) try {
    return bassenc::StartEncoder(handle, nullptr, flags, filename, bassenc::MakePcmBackend);
} catch (...) {
    return bass_standin::EntryFailed(HENCODE(0));
}
