// BASS_Encode_OGG_StartFile: Ogg Vorbis through libvorbisenc, with
// oggenc-style options ("--bitrate 192" and the others of ParseOggOptions).
#include <vorbis/vorbisenc.h>

#include <cstdlib>
#include <ctime>

#include "bass.h"
#include "platform/bass/encoders/encoder.h"
#include "platform/bass/engine.h"
#include "platform/bass/encoders/encoder_options.h"

namespace bassenc {
namespace {

// Samples pass through libvorbis in blocks, come out as packets and are gathered into Ogg pages
// for the file. start() must succeed before encode() or finish() is called, since it sets up the
// state they share.
class OggBackend final : public FileBackend {
public:
    explicit OggBackend(FILE* file) : FileBackend(file) {}
    ~OggBackend() override {
        Clear();
    }

    // Sets up the encoder and writes the three header packets; *error on failure.
    bool start(int rate, int channels, const OggOptions& o, int* error) {
        channels_ = channels;
        vorbis_info_init(&info_);
        // Set before the mode is chosen, so that a failed start still has info_ cleared by the
        // destructor.
        infoReady_ = true;
        int r;
        if (o.managed) {
            // Limits are given in kbit/s and passed in bit/s, so 192 becomes 192000; -1 tells
            // libvorbis that a limit is unset.
            r = vorbis_encode_init(&info_, channels, rate, o.maxKbps > 0 ? o.maxKbps * 1000L : -1,
                                   o.nominalKbps > 0 ? o.nominalKbps * 1000L : -1,
                                   o.minKbps > 0 ? o.minKbps * 1000L : -1);
        } else {
            // libvorbis takes quality on a scale where 1.0 is the top, so an option value of 5
            // becomes 0.5.
            r = vorbis_encode_init_vbr(&info_, channels, rate, o.quality / 10.0f);
        }
        if (r != 0) {
            *error = BASS_ERROR_FORMAT;  // no Vorbis mode for this rate, layout or bit rate
            return false;
        }
        vorbis_comment_init(&comment_);
        vorbis_analysis_init(&dsp_, &info_);
        vorbis_block_init(&dsp_, &block_);
        // The serial number identifies this logical stream; mixing time and rand() makes it likely
        // to differ between files.
        ogg_stream_init(&stream_, int(time(nullptr) ^ (rand() << 8)));
        encoderReady_ = true;
        ogg_packet id, comm, code;
        vorbis_analysis_headerout(&dsp_, &comment_, &id, &comm, &code);
        ogg_stream_packetin(&stream_, &id);
        ogg_stream_packetin(&stream_, &comm);
        ogg_stream_packetin(&stream_, &code);
        // The headers end on their own page, as the format asks.
        ogg_page page;
        // Flushing forces out partly filled pages, where ogg_stream_pageout would wait for more
        // data. The first audio packet then starts on a fresh page.
        while (ogg_stream_flush(&stream_, &page))
            if (!WritePage(page)) {
                *error = BASS_ERROR_CREATE;
                return false;
            }
        return true;
    }

    // frames must be above 0, because reporting 0 samples to libvorbis marks the end of the
    // stream, as finish() does.
    bool encode(const float* in, int frames) override {
        float** buffer = vorbis_analysis_buffer(&dsp_, frames);
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels_; ++c) buffer[c][f] = in[size_t(f) * channels_ + c];
        vorbis_analysis_wrote(&dsp_, frames);
        return Drain();
    }
    bool finish() override {
        if (!file_) return false;
        // Zero samples mark the end, so the Drain() below gets the last blocks and the final page,
        // which is sent out even if partly filled.
        vorbis_analysis_wrote(&dsp_, 0);
        return closeFile(Drain());
    }

private:
    bool WritePage(const ogg_page& page) {
        return fwrite(page.header, 1, size_t(page.header_len), file_) == size_t(page.header_len) &&
               fwrite(page.body, 1, size_t(page.body_len), file_) == size_t(page.body_len);
    }
    // Writes every page that is ready and leaves an unfinished one in stream_ for the next call.
    // After a failed write it goes on emptying the encoder but returns false.
    bool Drain() {
        bool ok = true;
        while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
            // No packet is taken here: the block goes through the bitrate manager, which hands out
            // the packets in the loop below.
            vorbis_analysis(&block_, nullptr);
            vorbis_bitrate_addblock(&block_);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp_, &packet)) {
                ogg_stream_packetin(&stream_, &packet);
                ogg_page page;
                while (ogg_stream_pageout(&stream_, &page)) {
                    // WritePage comes first in the expression so that an earlier failure doesn't
                    // skip this page.
                    ok = WritePage(page) && ok;
                    if (ogg_page_eos(&page)) break;
                }
            }
        }
        return ok;
    }
    // Frees in reverse order of setup, with info_ last because dsp_ refers to it. The flags limit
    // it to what start() reached and make a second call harmless.
    void Clear() {
        if (encoderReady_) {
            ogg_stream_clear(&stream_);
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
            vorbis_comment_clear(&comment_);
            encoderReady_ = false;
        }
        if (infoReady_) {
            vorbis_info_clear(&info_);
            infoReady_ = false;
        }
    }

    int channels_ = 0;
    bool infoReady_ = false, encoderReady_ = false;
    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    ogg_stream_state stream_{};
};

std::unique_ptr<EncoderBackend> MakeOggBackend(FILE* file, int rate, int channels, DWORD,
                                               const std::string& options, int* error) {
    OggOptions o;
    if (!ParseOggOptions(options, &o)) {
        *error = BASS_ERROR_ILLPARAM;
        return nullptr;
    }
    auto backend = std::make_unique<OggBackend>(file);
    const bool started = backend->start(rate, channels, o, error);
    // On failure start() has already filled in *error.
    return KeptIfStarted(std::move(backend), started);
}

} // namespace
} // namespace bassenc

extern "C" HENCODE WINAPI BASS_Encode_OGG_StartFile(DWORD handle, const void* options, DWORD flags,
                                                    const void* filename) try {
    return bassenc::StartEncoder(handle, options, flags, filename, bassenc::MakeOggBackend);
} catch (...) {
    return bass_standin::EntryFailed(HENCODE(0));
}
