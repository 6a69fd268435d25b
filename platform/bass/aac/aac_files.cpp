// AAC and MP4 through the FFmpeg decoder: files, network bodies, the tags.
#include <memory>
#include <string>

#include "bass.h"
#include "platform/bass/aac/aac_decoder.h"
#include "platform/bass/ffmpeg/container_tags.h"
#include "platform/bass/ffmpeg/ffmpeg_decoder.h"

namespace bassaac {
namespace {

// Opens AAC and MP4 from a file or a network body by checking the container first and then handing
// the source to the FFmpeg decoder. AacKind reads up to 4096 bytes from the start and reduces what
// SniffContainer finds to MP4, ADTS or None. Both open functions refuse None with
// BASS_ERROR_FILEFORM, while ReadMp4Tags goes straight to the tag reader without this check.
bassffmpeg::Container AacKind(bass_standin::ByteSource& src) {
    unsigned char head[4096];
    int64_t got = 0;
    // A source may deliver fewer bytes than asked, so reading goes on until the buffer is full or
    // the source ends or fails. Short input is judged by what arrived.
    while (got < int64_t(sizeof head)) {
        const int64_t n = src.read(head + got, int64_t(sizeof head) - got);
        if (n <= 0) break;
        got += n;
    }
    const bassffmpeg::Container c = bassffmpeg::SniffContainer(head, size_t(got));
    return c == bassffmpeg::Container::Mp4 || c == bassffmpeg::Container::Adts ? c : bassffmpeg::Container::None;
}

} // namespace

std::unique_ptr<bass_standin::Decoder> OpenAacFileDecoder(const std::wstring& path, int* error) {
    auto src = bass_standin::OpenFileByteSource(path, 0, 0, error);
    if (!src) return nullptr;
    if (AacKind(*src) == bassffmpeg::Container::None) {
        *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    return bassffmpeg::OpenFfmpegFileDecoder(src, error);
}

// Failure to open is not reported: the local error is dropped and the tags stay as they were.
void ReadMp4Tags(const std::wstring& path, bass_standin::TagStore& tags) {
    int error = 0;
    if (auto src = bass_standin::OpenFileByteSource(path, 0, 0, &error))
        bassffmpeg::ReadContainerTags(*src, bassffmpeg::Container::Mp4, tags);
}

std::unique_ptr<bass_standin::Decoder> OpenAacDecoder(std::shared_ptr<bass_standin::ByteSource> src, bool wholeBody,
                                                      int* error) {
    // Called before the format is committed: the start can be read again.
    const bassffmpeg::Container c = AacKind(*src);
    // AacKind has used up the start of the source, so it is rewound before decoding. A source that
    // cannot go back is refused like an unknown format.
    if (c == bassffmpeg::Container::None || !src->seek(0)) {
        *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    return bassffmpeg::OpenFfmpegDecoder(src, c, wholeBody, error);
}

} // namespace bassaac
