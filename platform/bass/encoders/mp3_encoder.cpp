// BASS_Encode_MP3_StartFile: MP3 through the LAME library, with lame-style
// options ("--preset cbr 192" and the others of ParseMp3Options). The LAME
// info frame at the start of the file is rewritten when the encoder stops,
// so decoders know the exact length.
#include <lame/lame.h>

#include <vector>

#include "bass.h"
#include "platform/bass/encoders/encoder.h"
#include "platform/bass/engine.h"
#include "platform/bass/encoders/encoder_options.h"

namespace bassenc {
namespace {

constexpr int kMaxFrames = 4096;  // the worker's largest chunk

// Owns the LAME handle: encode() feeds it, and finish() flushes what it still holds and completes
// the info frame. out_ follows LAME's worst case of 1.25 bytes per sample plus 7200, here 1.25 *
// 4096 + 7200 = 12320 bytes, which also covers the flush.
class Mp3Backend final : public FileBackend {
public:
    Mp3Backend(FILE* file, lame_t lame, int channels)
        : FileBackend(file), lame_(lame), channels_(channels),
          out_(size_t(1.25 * kMaxFrames) + 7200), mono_(kMaxFrames) {}
    ~Mp3Backend() override {
        // finish() leaves the handle open, so it is released here whether or not encoding got that
        // far.
        if (lame_) lame_close(lame_);
    }

    bool encode(const float* in, int frames) override {
        while (frames > 0) {
            // Both buffers are sized for kMaxFrames, so longer input is split: 10000 frames go in
            // as 4096, 4096 and 1808.
            const int n = frames < kMaxFrames ? frames : kMaxFrames;
            int bytes;
            if (channels_ == 2) {
                bytes = lame_encode_buffer_interleaved_ieee_float(lame_, in, n, out_.data(), int(out_.size()));
            } else {
                for (int i = 0; i < n; ++i) mono_[i] = in[i];
                // One channel needs no right buffer. Both LAME calls here take floats with full
                // scale +-1.
                bytes = lame_encode_buffer_ieee_float(lame_, mono_.data(), nullptr, n, out_.data(), int(out_.size()));
            }
            // LAME may hold input back and return 0 bytes, which passes as an empty write. A
            // negative result is an error code and has to be caught before the cast to size_t.
            if (bytes < 0 || fwrite(out_.data(), 1, size_t(bytes), file_) != size_t(bytes)) return false;
            in += size_t(n) * channels_;
            frames -= n;
        }
        return true;
    }
    bool finish() override {
        if (!file_) return false;
        const int bytes = lame_encode_flush(lame_, out_.data(), int(out_.size()));
        bool ok = bytes >= 0 && fwrite(out_.data(), 1, size_t(bytes), file_) == size_t(bytes);
        // The info frame needs the final totals, so it is written only after the flushed frames
        // are in the file.
        if (ok) lame_mp3_tags_fid(lame_, file_);
        return closeFile(ok);
    }

private:
    lame_t lame_;
    int channels_;
    std::vector<unsigned char> out_;
    std::vector<float> mono_;
};

bool Configure(lame_t lame, const Mp3Options& o, int rate, int channels) {
    lame_set_in_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_write_id3tag_automatic(lame, 0);
    // Reserves the frame at the start of the stream that finish() fills in.
    lame_set_bWriteVbrTag(lame, 1);
    switch (o.mode) {
    case Mp3Options::Mode::Cbr:
        lame_set_VBR(lame, vbr_off);
        lame_set_brate(lame, o.bitrateKbps);
        break;
    case Mp3Options::Mode::Abr:
        lame_set_VBR(lame, vbr_abr);
        lame_set_VBR_mean_bitrate_kbps(lame, o.bitrateKbps);
        break;
    case Mp3Options::Mode::Vbr:
        lame_set_VBR(lame, vbr_default);
        lame_set_VBR_q(lame, o.vbrQuality);
        break;
    }
    // A negative quality leaves LAME's own default in place.
    if (o.quality >= 0) lame_set_quality(lame, o.quality);
    if (channels == 1) {
        lame_set_mode(lame, MONO);
    } else if (o.channelMode == 's') {
        lame_set_mode(lame, STEREO);
    } else if (o.channelMode == 'j') {
        lame_set_mode(lame, JOINT_STEREO);
    } else if (o.channelMode == 'm') {
        // LAME mixes the two channels down itself; channels_ stays 2, so encode() still passes
        // interleaved pairs.
        lame_set_mode(lame, MONO);
    }
    // Has to follow the setters: LAME checks the combined settings here and fixes them for the
    // encode.
    return lame_init_params(lame) >= 0;
}

std::unique_ptr<EncoderBackend> MakeMp3Backend(FILE* file, int rate, int channels, DWORD,
                                               const std::string& options, int* error) {
    Mp3Options o;
    if (!ParseMp3Options(options, &o)) {
        *error = BASS_ERROR_ILLPARAM;
        return nullptr;
    }
    if (channels < 1 || channels > 2) {
        *error = BASS_ERROR_FORMAT;  // MP3 carries mono or stereo only
        return nullptr;
    }
    lame_t lame = lame_init();
    if (!lame) {
        *error = BASS_ERROR_MEM;
        return nullptr;
    }
    if (!Configure(lame, o, rate, channels)) {
        // No backend owns the handle yet, so this path has to close it.
        lame_close(lame);
        *error = BASS_ERROR_FORMAT;  // a rate or bit rate LAME cannot encode
        return nullptr;
    }
    return std::make_unique<Mp3Backend>(file, lame, channels);
}

} // namespace
} // namespace bassenc

extern "C" HENCODE WINAPI BASS_Encode_MP3_StartFile(DWORD handle, const void* options, DWORD flags,
                                                    const void* filename) try {
    return bassenc::StartEncoder(handle, options, flags, filename, bassenc::MakeMp3Backend);
} catch (...) {
    return bass_standin::EntryFailed(HENCODE(0));
}
