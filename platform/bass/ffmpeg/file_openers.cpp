// The openers of the FFmpeg formats: each tells the container from the data
// first, so FFmpeg's own probe never runs.
#include "bass.h"
#include "platform/bass/decode_pump.h"
#include "platform/bass/ffmpeg/ffmpeg_decoder.h"

namespace bassffmpeg {
namespace {

constexpr int kOpenMs = 15000;

bool IsAac(Container c) { return c == Container::Mp4 || c == Container::Adts; }

// FFmpeg allocates as it decodes: a file's decoder runs on a thread of its
// own that keeps decoded frames ahead of the mixing thread.
std::unique_ptr<bass_standin::Decoder> DecodeAhead(std::shared_ptr<bass_standin::ByteSource> src, Container container,
                                                   int* error) {
    return bass_standin::OpenDecodedAhead(
        [src, container](int* openError) { return OpenFfmpegDecoder(src, container, true, openError); }, kOpenMs, error);
}

} // namespace

std::unique_ptr<bass_standin::Decoder> OpenFfmpegFileDecoder(std::shared_ptr<bass_standin::ByteSource> src,
                                                             int* error) {
    const Container container = SniffSource(*src);
    if (container == Container::None || container == Container::OggOther) {
        *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    return DecodeAhead(src, container, error);
}

std::unique_ptr<bass_standin::Decoder> OpenAacFileDecoder(const std::wstring& path, int* error) {
    auto src = bass_standin::OpenFileByteSource(path, 0, 0, error);
    if (!src) return nullptr;
    const Container container = SniffSource(*src);
    if (!IsAac(container)) {
        *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    return DecodeAhead(src, container, error);
}

std::unique_ptr<bass_standin::Decoder> OpenAacDecoder(std::shared_ptr<bass_standin::ByteSource> src, bool wholeBody,
                                                      int* error) {
    // Called before the format is committed: the start can be read again.
    const Container container = SniffSource(*src);
    if (!IsAac(container) || !src->seek(0)) {
        *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    return OpenFfmpegDecoder(src, container, wholeBody, error);
}

} // namespace bassffmpeg
