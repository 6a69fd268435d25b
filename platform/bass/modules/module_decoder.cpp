// libopenmpt reads the module through the stream's byte source and renders
// it. The library knows some sixty formats; only those the player offers are
// taken, so that a file of another kind keeps its usual refusal. Its length
// is the library's duration of the first subsong, played once, and the
// decoder delivers exactly that many frames (the renderer's last tick may
// end a little before or after it).
#include "platform/bass/modules/module_decoder.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bass.h"

namespace bassmodules {

using bass_standin::ByteSource;
using bass_standin::Decoder;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kSkipBlock = 1024;   // frames rendered and dropped at a time when seeking

size_t ReadStream(void* stream, void* dst, size_t bytes) {
    int64_t got = static_cast<ByteSource*>(stream)->read(dst, int64_t(bytes));
    return got > 0 ? size_t(got) : 0;
}

int SeekStream(void* stream, int64_t offset, int whence) {
    auto* src = static_cast<ByteSource*>(stream);
    int64_t base = 0;
    if (whence == OPENMPT_STREAM_SEEK_CUR) base = src->tell();
    else if (whence == OPENMPT_STREAM_SEEK_END) base = src->size();
    if (base < 0 || base + offset < 0) return -1;
    return src->seek(base + offset) ? 0 : -1;
}

int64_t TellStream(void* stream) { return static_cast<ByteSource*>(stream)->tell(); }

// Whatever the library has to say about a damaged file stays inside it.
int IgnoreError(int, void*) { return OPENMPT_ERROR_FUNC_RESULT_NONE; }

std::string Metadata(openmpt_module* mod, const char* key) {
    const char* value = openmpt_module_get_metadata(mod, key);
    if (!value) return std::string();
    std::string out = value;
    openmpt_free_string(value);
    return out;
}

// BASS_CTYPE_MUSIC_* of the formats we play; 0 for any other.
DWORD MusicType(const std::string& type) {
    if (type == "mod" || type == "stk" || type == "st26") return BASS_CTYPE_MUSIC_MOD;
    if (type == "mtm") return BASS_CTYPE_MUSIC_MTM;
    if (type == "s3m") return BASS_CTYPE_MUSIC_S3M;
    if (type == "xm") return BASS_CTYPE_MUSIC_XM;
    if (type == "it" || type == "mptm") return BASS_CTYPE_MUSIC_IT;
    return 0;
}

class ModuleDecoder : public Decoder {
public:
    ModuleDecoder(std::shared_ptr<ByteSource> src, openmpt_module* mod, DWORD ctype)
        : src_(std::move(src)), mod_(mod), ctype_(ctype) {
        openmpt_module_set_repeat_count(mod_, 0);
        // A seek also places the notes still sounding at their sample
        // positions, so what follows it is what plays from the start.
        openmpt_module_ctl_set_boolean(mod_, "seek.sync_samples", 1);
        const double seconds = openmpt_module_get_duration_seconds(mod_);
        length_ = std::isfinite(seconds) && seconds > 0 ? int64_t(std::llround(seconds * kRate)) : 0;
        skip_.resize(size_t(kSkipBlock) * kChannels);
    }
    ~ModuleDecoder() override { openmpt_module_destroy(mod_); }

    int rate() const override { return kRate; }
    int channels() const override { return kChannels; }
    int64_t lengthFrames() const override { return length_; }
    DWORD ctype() const override { return ctype_; }
    int originalBits() const override { return 16; }   // tracker samples hold 8 or 16 bits

    int read(float* out, int frames) override {
        const int64_t left = length_ - position_;
        if (left <= 0 || frames <= 0) return 0;
        const int want = int(std::min<int64_t>(frames, left));
        int done = 0;
        while (done < want && !rendererEnded_) {
            size_t got = openmpt_module_read_interleaved_float_stereo(mod_, kRate, size_t(want - done),
                                                                       out + size_t(done) * kChannels);
            if (got == 0) rendererEnded_ = true;
            done += int(got);
        }
        // The renderer stopped short of the length: silence up to it.
        if (done < want) std::fill(out + size_t(done) * kChannels, out + size_t(want) * kChannels, 0.0f);
        position_ += want;
        return want;
    }

    bool seek(int64_t frame) override {
        if (frame < 0 || frame > length_) return false;
        // The library moves to the start of a row: the first one that starts
        // at or after the time asked for. So ask earlier until it lands at or
        // before the frame, then render the frames up to it and drop them.
        const double target = double(frame) / kRate;
        double ask = target;
        int64_t at = 0;
        for (int tries = 0;; ++tries) {
            const double landed = openmpt_module_set_position_seconds(mod_, ask);
            at = std::isfinite(landed) ? int64_t(std::llround(landed * kRate)) : 0;
            if (at <= frame) break;
            if (tries == 16 || ask <= 0) {
                openmpt_module_set_position_seconds(mod_, 0.0);
                at = 0;
                break;
            }
            ask = std::max(0.0, ask - 2.0 * (landed - target) - 0.001);
        }
        at = std::max<int64_t>(at, 0);
        rendererEnded_ = false;
        while (at < frame) {
            const int n = int(std::min<int64_t>(kSkipBlock, frame - at));
            size_t got = openmpt_module_read_interleaved_float_stereo(mod_, kRate, size_t(n), skip_.data());
            if (got == 0) {
                rendererEnded_ = true;
                break;
            }
            at += int64_t(got);
        }
        position_ = frame;
        return true;
    }

private:
    std::shared_ptr<ByteSource> src_;
    openmpt_module* mod_;
    DWORD ctype_;
    int64_t length_ = 0;
    int64_t position_ = 0;
    bool rendererEnded_ = false;
    std::vector<float> skip_;
};

// "NAME=value\0...\0\0" of the entries with a value.
std::string TagList(const std::vector<std::pair<const char*, std::string>>& entries) {
    std::string list;
    for (const auto& [name, value] : entries) {
        if (value.empty()) continue;
        list += name;
        list += '=';
        list += value;
        list += '\0';
    }
    list += '\0';
    return list;
}

// The library's module texts may hold line breaks and NULs of their own.
std::string OneString(std::string text) {
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    return text + '\0';
}

} // namespace

std::unique_ptr<Decoder> OpenModuleDecoder(std::shared_ptr<ByteSource> src, int* error) {
    if (error) *error = BASS_ERROR_FILEFORM;
    if (!src || !src->seekable()) return nullptr;
    // A cheap look at the header first: most files are no module at all.
    std::vector<unsigned char> head(openmpt_probe_file_header_get_recommended_size());
    src->seek(0);
    int64_t got = 0;
    while (got < int64_t(head.size())) {
        int64_t n = src->read(head.data() + got, int64_t(head.size()) - got);
        if (n <= 0) break;
        got += n;
    }
    const int probe = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head.data(), size_t(got),
                                                uint64_t(std::max<int64_t>(src->size(), got)), nullptr, nullptr,
                                                IgnoreError, nullptr, nullptr, nullptr);
    if (probe != OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS) return nullptr;

    src->seek(0);
    openmpt_stream_callbacks callbacks{ReadStream, SeekStream, TellStream};
    int failure = OPENMPT_ERROR_OK;
    openmpt_module* mod = openmpt_module_create2(callbacks, src.get(), nullptr, nullptr, IgnoreError, nullptr,
                                                 &failure, nullptr, nullptr);
    if (!mod) {
        if (failure == OPENMPT_ERROR_OUT_OF_MEMORY && error) *error = BASS_ERROR_MEM;
        return nullptr;
    }
    const std::string container = Metadata(mod, "container");
    const DWORD ctype = MusicType(Metadata(mod, "type"));
    // Unreal's packages carry modules; the packers (MMCMP, XPK, PowerPacker)
    // squeeze module files that keep their names.
    const bool carried = container.empty() || container == "umx" || container == "mmcmp" || container == "xpk" ||
                         container == "ppm";
    if (!ctype || !carried || openmpt_module_get_duration_seconds(mod) <= 0) {
        openmpt_module_destroy(mod);
        return nullptr;
    }
    const std::string title = Metadata(mod, "title"), artist = Metadata(mod, "artist"),
                      message = Metadata(mod, "message");
    std::unique_ptr<ModuleDecoder> d;
    try {
        d = std::make_unique<ModuleDecoder>(src, mod, ctype);
    } catch (...) {
        openmpt_module_destroy(mod);
        throw;
    }
    // The vendor library's own module texts, and the same as an entry list
    // for readers of tag lists.
    d->tags.set(BASS_TAG_MUSIC_NAME, OneString(title));
    if (!artist.empty()) d->tags.set(BASS_TAG_MUSIC_AUTH, OneString(artist));
    if (!message.empty()) d->tags.set(BASS_TAG_MUSIC_MESSAGE, OneString(message));
    if (!title.empty() || !artist.empty()) d->tags.set(BASS_TAG_OGG, TagList({{"TITLE", title}, {"ARTIST", artist}}));
    if (error) *error = BASS_OK;
    return d;
}

} // namespace bassmodules
