// RIFF WAVE: PCM 8/16/24/32-bit, float 32/64-bit, plain or extensible, with
// LIST INFO and "id3 " chunks as tags. An ID3v2 tag before the RIFF header is skipped.
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "bass.h"
#include "platform/bass/byte_readers.h"
#include "platform/bass/decoder.h"
#include "platform/bass/id3v2_tag.h"

namespace bass_standin {

namespace {

// open() walks the chunk list once, records the format and where the samples lie, and leaves the
// source at the first of them. read() then streams from there in blocks and convert() turns each
// block into floats, with pos_ kept in step with the source's position.
class WavDecoder : public Decoder {
public:
    WavDecoder(std::shared_ptr<ByteSource> src) : src_(std::move(src)) {}

    // Writes *error only for a file that has both a format and a data chunk but in a coding or
    // shape not played here; anything else returns false with *error untouched.
    bool open(int* error) {
        const int64_t skip = ReadFileEdgeTags(*src_, tags);
        unsigned char riff[12];
        if (!ReadAt(*src_, skip, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
            return false;
        int64_t at = skip + 12;
        const int64_t fileEnd = src_->size();
        bool haveFmt = false, haveData = false;
        std::deque<std::pair<std::string, std::string>> info;
        // Chunks may come in any order, so the checks on format and data wait until the walk is
        // over.
        while (at + 8 <= fileEnd) {
            unsigned char ck[8];
            if (!ReadAt(*src_, at, ck, 8)) break;
            int64_t size = Le32(ck + 4);
            const int64_t body = at + 8;
            if (std::memcmp(ck, "fmt ", 4) == 0 && size >= 16) {
                unsigned char f[40] = {};
                if (!ReadAt(*src_, body, f, std::min<int64_t>(size, 40))) break;
                format_ = Le16(f);
                chans_ = Le16(f + 2);
                rate_ = int(Le32(f + 4));
                align_ = Le16(f + 12);
                bits_ = Le16(f + 14);
                // An extensible header names the real coding in the first two bytes of its
                // sub-format GUID, at offset 24; from here on 1 is PCM and 3 is float, as in a
                // plain header.
                if (format_ == 0xFFFE && size >= 40) format_ = Le16(f + 24);   // sub-format
                haveFmt = true;
            } else if (std::memcmp(ck, "data", 4) == 0) {
                dataStart_ = body;
                // With the body at 44 in a file of 1044 bytes, a declared 0xFFFFFFFF becomes 1000,
                // and the walk ends after this chunk.
                if (size > fileEnd - body) size = fileEnd - body;   // truncated or streamed file
                dataBytes_ = size;
                haveData = true;
            } else if (std::memcmp(ck, "LIST", 4) == 0 && size >= 4) {
                // Entries of several LIST chunks gather in one list, in file order.
                readInfo(body, std::min(size, fileEnd - body), info);
            } else if ((std::memcmp(ck, "id3 ", 4) == 0 || std::memcmp(ck, "ID3 ", 4) == 0) && size >= 10 &&
                       !tags.has(BASS_TAG_ID3V2)) {
                std::string block(size_t(std::min<int64_t>(size, fileEnd - body)), '\0');
                if (ReadAt(*src_, body, block.data(), int64_t(block.size()))) {
                    // Pad to header + declared size (the readers get no length) while
                    // the file could hold that much; else the copy declares what it has.
                    const unsigned char* h = reinterpret_cast<const unsigned char*>(block.data());
                    if (block.size() >= 10 && std::memcmp(h, "ID3", 3) == 0) {
                        const int64_t declared = int64_t(Id3v2TagSize(h, block.size(), Id3v2Extent::WithFooter));
                        if (declared > int64_t(block.size()) && declared <= fileEnd) block.resize(size_t(declared), '\0');
                        FitId3v2Header(block);
                    }
                    block.append(16, '\0');
                    tags.set(BASS_TAG_ID3V2, std::move(block));
                }
            }
            // Chunks start on even offsets: a body of 5 bytes is followed by one pad byte that its
            // size leaves out.
            at = body + size + (size & 1);
        }
        if (!haveFmt || !haveData) return false;
        const bool pcm = format_ == 1 && (bits_ == 8 || bits_ == 16 || bits_ == 24 || bits_ == 32);
        const bool flt = format_ == 3 && (bits_ == 32 || bits_ == 64);
        if (!pcm && !flt) { *error = BASS_ERROR_CODEC; return false; }
        // Samples must be tightly packed, as convert() steps by bits / 8: 24-bit stereo needs an
        // align_ of 6. This also keeps align_ above zero for the division below.
        if (chans_ < 1 || chans_ > 8 || rate_ <= 0 || align_ != chans_ * bits_ / 8) {
            *error = BASS_ERROR_FORMAT;
            return false;
        }
        if (!info.empty()) tags.set(BASS_TAG_RIFF_INFO, MakeTagList(info));
        // An incomplete last frame is dropped: 1003 bytes at 4 per frame give 250.
        frames_ = dataBytes_ / align_;
        // Holds the 4096 frames that read() takes at most per pass; the two numbers must change
        // together.
        raw_.resize(size_t(4096) * align_);
        // The chunk walk has moved the source, and read() does not seek by itself.
        return src_->seek(dataStart_);
    }

    int rate() const override { return rate_; }
    int channels() const override { return chans_; }
    int64_t lengthFrames() const override { return frames_; }
    DWORD ctype() const override { return format_ == 3 ? BASS_CTYPE_STREAM_WAV_FLOAT : BASS_CTYPE_STREAM_WAV_PCM; }
    int originalBits() const override { return bits_; }
    double bitrateKbps() const override { return double(rate_) * chans_ * bits_ / 1000.0; }

    int read(float* out, int frames) override {
        int done = 0;
        while (done < frames && pos_ < frames_) {
            int n = int(std::min<int64_t>({int64_t(frames - done), frames_ - pos_, 4096}));
            int64_t got = src_->read(raw_.data(), int64_t(n) * align_);
            // At the end of the source or on an error, later calls return 0 until seek() sets pos_
            // back.
            if (got <= 0) { pos_ = frames_; break; }
            n = int(got / align_);
            convert(raw_.data(), out + size_t(done) * chans_, n * chans_);
            done += n;
            pos_ += n;
            if (n == 0) break;
        }
        return done;
    }

    // The end itself (frame == frames_) is a valid target, after which read() returns 0. pos_
    // changes only once the source has moved.
    bool seek(int64_t frame) override {
        if (frame < 0 || frame > frames_) return false;
        if (!src_->seek(dataStart_ + frame * align_)) return false;
        pos_ = frame;
        return true;
    }

private:
    void readInfo(int64_t at, int64_t size, std::deque<std::pair<std::string, std::string>>& info) {
        // At most 1 MiB of a list is read; entries beyond that are left out.
        std::vector<unsigned char> b(size_t(std::min<int64_t>(size, 1 << 20)));
        if (!ReadAt(*src_, at, b.data(), int64_t(b.size())) || b.size() < 4 || std::memcmp(b.data(), "INFO", 4) != 0)
            return;
        size_t p = 4;
        while (p + 8 <= b.size()) {
            uint32_t len = Le32(&b[p + 4]);
            // The loop condition keeps this subtraction from wrapping; an entry that claims too
            // much gets what is left.
            if (len > b.size() - p - 8) len = uint32_t(b.size() - p - 8);
            std::string id(reinterpret_cast<const char*>(&b[p]), 4);
            std::string value(reinterpret_cast<const char*>(&b[p + 8]), len);
            // Cuts the value at its first NUL, so terminators and padding stay out of the tag.
            value.resize(strnlen(value.c_str(), value.size()));
            info.emplace_back(id, value);
            p += 8 + len + (len & 1);
        }
    }

    // `samples` counts single values, not frames. Adding 100 for float keeps 32-bit float (132)
    // apart from 32-bit integer (32).
    void convert(const unsigned char* in, float* out, int samples) const {
        switch (format_ == 3 ? bits_ + 100 : bits_) {
        // 8-bit WAV is unsigned around 128: 0 gives -1.0 and 128 gives 0.
        case 8: for (int i = 0; i < samples; ++i) out[i] = (int(in[i]) - 128) / 128.0f; break;
        case 16: for (int i = 0; i < samples; ++i) out[i] = int16_t(Le16(in + 2 * i)) / 32768.0f; break;
        case 24:
            for (int i = 0; i < samples; ++i) {
                const unsigned char* p = in + 3 * i;
                // The three bytes go into the top of the word so that the shift back down extends
                // the sign: FF FF FF becomes 0xFFFFFF00, then -1.
                int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
                out[i] = v / 8388608.0f;
            }
            break;
        case 32: for (int i = 0; i < samples; ++i) out[i] = float(int32_t(Le32(in + 4 * i)) / 2147483648.0); break;
        // Float samples pass through unscaled and may exceed 1.0.
        case 132: std::memcpy(out, in, size_t(samples) * 4); break;
        case 164:
            for (int i = 0; i < samples; ++i) {
                double d;
                std::memcpy(&d, in + 8 * i, 8);
                out[i] = float(d);
            }
            break;
        }
    }

    std::shared_ptr<ByteSource> src_;
    int format_ = 0, chans_ = 0, rate_ = 0, align_ = 0, bits_ = 0;
    // dataStart_ and dataBytes_ are in bytes, frames_ and pos_ in frames.
    int64_t dataStart_ = 0, dataBytes_ = 0, frames_ = 0, pos_ = 0;
    std::vector<unsigned char> raw_;
};

} // namespace

// Chunks are found by jumping through the file, so a source that cannot seek is turned down before
// anything is read from it.
std::unique_ptr<Decoder> OpenWavDecoder(std::shared_ptr<ByteSource> src, int* error) {
    if (!src->seekable()) return nullptr;
    auto d = std::make_unique<WavDecoder>(src);
    if (!d->open(error)) return nullptr;
    return d;
}

} // namespace bass_standin
