/*
 * Parses a WAV header from a source that is only ever read forward, then decodes the samples that
 * follow it. OpenStreamingWavDecoder walks the chunks up to the sample data and hands the source,
 * now standing at the first sample byte, to a StreamingWavDecoder. Each read() there pulls raw
 * bytes, converts the whole frames to float and carries a split frame over to the next call.
 */
#include "platform/bass/net/wav_stream_decoder.h"

#include <cstring>
#include <vector>

#include "bass.h"
#include "platform/bass/byte_readers.h"

namespace bassnet {
namespace {

using bass_standin::ByteSource;
using bass_standin::Le16;
using bass_standin::Le32;

// A false return may already have consumed part of the bytes, and they cannot be read again.
bool ReadFully(ByteSource& s, void* dst, int64_t n) {
    auto* p = static_cast<unsigned char*>(dst);
    while (n > 0) {
        const int64_t r = s.read(p, n);
        if (r <= 0) return false;
        p += r;
        n -= r;
    }
    return true;
}

bool Skip(ByteSource& s, int64_t n) {
    unsigned char tmp[4096];
    while (n > 0) {
        const int64_t k = n < int64_t(sizeof tmp) ? n : int64_t(sizeof tmp);
        if (!ReadFully(s, tmp, k)) return false;
        n -= k;
    }
    return true;
}

class StreamingWavDecoder final : public bass_standin::Decoder {
public:
    StreamingWavDecoder(std::shared_ptr<ByteSource> src, int rate, int channels, int bits, bool isFloat,
                        int64_t lengthFrames)
        : src_(std::move(src)), rate_(rate), channels_(channels), bits_(bits), float_(isFloat),
          length_(lengthFrames), frameBytes_(channels * bits / 8) {}

    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    int64_t lengthFrames() const override { return length_; }
    DWORD ctype() const override { return float_ ? BASS_CTYPE_STREAM_WAV_FLOAT : BASS_CTYPE_STREAM_WAV_PCM; }
    int originalBits() const override { return bits_; }
    // For 44100 Hz 16-bit stereo: 44100 * 4 * 8 / 1000 = 1411.2.
    double bitrateKbps() const override { return double(rate_) * frameBytes_ * 8 / 1000.0; }
    bool seek(int64_t) override { return false; }

    int read(float* out, int frames) override {
        // Stops at the end of the sample data, so chunks after it are not played as sound: with
        // 900 of 1000 frames done, a request for 256 becomes 100. A negative length sets no limit.
        if (length_ >= 0 && done_ + frames > length_) frames = int(length_ - done_);
        if (frames <= 0) return 0;
        // resize() keeps the leading bytes, where the split frame from the last call lies.
        raw_.resize(size_t(frames) * frameBytes_ + size_t(frameBytes_));
        // Keep whole frames: a partial frame waits in raw_ for the next call.
        int64_t have = pending_;
        while (have < int64_t(frames) * frameBytes_) {
            const int64_t r = src_->read(raw_.data() + have, int64_t(frames) * frameBytes_ - have);
            if (r <= 0) break;
            have += r;
        }
        // With 4-byte frames, 10 bytes give 2 whole frames and leave 2 bytes pending.
        const int whole = int(have / frameBytes_);
        Convert(raw_.data(), size_t(whole) * channels_, out);
        pending_ = have - int64_t(whole) * frameBytes_;
        if (pending_) memmove(raw_.data(), raw_.data() + size_t(whole) * frameBytes_, size_t(pending_));
        done_ += whole;
        return whole;
    }

private:
    void Convert(const unsigned char* p, size_t count, float* out) const {
        for (size_t i = 0; i < count; ++i) {
            switch (bits_) {
            // 8-bit samples are unsigned around 128: 0 becomes -1.0 and 128 becomes 0.
            case 8: out[i] = (float(p[0]) - 128.0f) / 128.0f; p += 1; break;
            case 16: out[i] = float(int16_t(Le16(p))) / 32768.0f; p += 2; break;
            // Shifting up and back down extends the sign: bytes 00 00 80 become -8388608, which is
            // -1.0.
            case 24: out[i] = float(int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8) / 8388608.0f; p += 3; break;
            default:
                if (float_) {
                    float f;
                    memcpy(&f, p, 4);
                    out[i] = f;
                } else {
                    out[i] = float(double(int32_t(Le32(p))) / 2147483648.0);
                }
                p += 4;
                break;
            }
        }
    }

    std::shared_ptr<ByteSource> src_;
    int rate_, channels_, bits_;
    bool float_;
    // Negative when the length is unknown.
    int64_t length_;
    int frameBytes_;
    int64_t done_ = 0;
    // Bytes of a split frame at the front of raw_, always fewer than frameBytes_ between calls.
    int64_t pending_ = 0;
    std::vector<unsigned char> raw_;
};

} // namespace

// The error is set up front, so every early return reports it; only reaching the data chunk clears
// it.
std::unique_ptr<bass_standin::Decoder> OpenStreamingWavDecoder(std::shared_ptr<ByteSource> src, int* error) {
    *error = BASS_ERROR_FILEFORM;
    unsigned char riff[12];
    if (!ReadFully(*src, riff, 12) || memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0) return nullptr;
    int rate = 0, channels = 0, bits = 0;
    bool isFloat = false, haveFormat = false;
    // The limit ends the search in a body that keeps sending other chunks.
    for (int chunks = 0; chunks < 64; ++chunks) {
        unsigned char head[8];
        if (!ReadFully(*src, head, 8)) return nullptr;
        const uint32_t size = Le32(head + 4);
        if (memcmp(head, "fmt ", 4) == 0) {
            // The bit depth ends at byte 16, so a shorter chunk cannot hold it; the upper bound
            // limits the allocation.
            if (size < 16 || size > 4096) return nullptr;
            // RIFF pads chunks to an even length, so a size of 17 takes 18 bytes.
            std::vector<unsigned char> f(size + (size & 1));
            if (!ReadFully(*src, f.data(), int64_t(f.size()))) return nullptr;
            uint16_t format = Le16(&f[0]);
            channels = Le16(&f[2]);
            rate = int(Le32(&f[4]));
            bits = Le16(&f[14]);
            if (format == 0xFFFE && size >= 40) format = Le16(&f[24]);  // extensible: the sub-format's tag
            isFloat = format == 3;
            if (!(format == 1 || format == 3) || channels < 1 || channels > 8 || rate < 1000 || rate > 768000) {
                return nullptr;
            }
            // Together with the channel check this keeps the frame size between 1 and 32 bytes, so
            // the division below is never by zero.
            if (!(bits == 8 || bits == 16 || bits == 24 || bits == 32) || (isFloat && bits != 32)) return nullptr;
            haveFormat = true;
        } else if (memcmp(head, "data", 4) == 0) {
            // The format must come first, as the source cannot be rewound to the samples.
            if (!haveFormat) return nullptr;
            const int frameBytes = channels * bits / 8;
            // A trailing partial frame is not counted: 10 bytes of 4-byte frames make 2.
            const int64_t frames = (size == 0 || size == 0xFFFFFFFFu) ? -1 : int64_t(size) / frameBytes;
            *error = BASS_OK;
            return std::make_unique<StreamingWavDecoder>(src, rate, channels, bits, isFloat, frames);
        } else {
            // Widened before the pad byte is added, so a size of 0xFFFFFFFF does not wrap to 0.
            if (!Skip(*src, int64_t(size) + (size & 1))) return nullptr;
        }
    }
    return nullptr;
}

} // namespace bassnet
