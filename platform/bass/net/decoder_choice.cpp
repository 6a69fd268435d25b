/*
 * Picks the decoder for a network body by its kind, once for the growing buffer and once for the
 * complete body. Both functions take MPEG-TS, AAC and MP4 first, since either NetFormats allows
 * them, and refuse the rest for AacOnly. A kind added to one belongs in the other as well, or it
 * plays without a way to reopen it for seeking.
 */
#include "platform/bass/net/decoder_choice.h"

#include "bass.h"
#include "platform/bass/ffmpeg/ffmpeg_decoder.h"
#include "platform/bass/ffmpeg/ogg_vorbis.h"
#include "platform/bass/net/net_buffer.h"
#include "platform/bass/net/wav_stream_decoder.h"

namespace bassnet {
namespace {

using bass_standin::ByteSource;
using bass_standin::Decoder;

// On the stream's decoding thread, which also reads the body and the
// complete body reopened: Vorbis needs no decoding thread of its own here.
std::unique_ptr<Decoder> OpenOgg(std::shared_ptr<ByteSource> src, int* error) {
    if (auto d = bass_standin::OpenOpusDecoder(src, error)) return d;
    // The Opus attempt may have consumed bytes, so Vorbis has to start from the front again.
    src->seek(0);
    return bassffmpeg::OpenOggVorbis(src, error);
}

} // namespace

std::unique_ptr<Decoder> OpenBodyDecoder(BodyKind kind, const std::shared_ptr<NetBuffer>& buffer, NetFormats formats,
                                         int* error) {
    *error = BASS_ERROR_FILEFORM;
    std::shared_ptr<ByteSource> src = buffer;
    if (kind == BodyKind::Ts) return bassffmpeg::OpenFfmpegDecoder(src, bassffmpeg::Container::MpegTs, false, error);
    if (kind == BodyKind::Aac || kind == BodyKind::Mp4) return bassffmpeg::OpenAacDecoder(src, false, error);
    if (formats == NetFormats::AacOnly) return nullptr;
    switch (kind) {
    case BodyKind::Ogg: return OpenOgg(src, error);
    case BodyKind::Flac: return bass_standin::OpenFlacDecoder(src, error);
    // WAV has a separate opener for the growing buffer; the complete body goes to OpenWavDecoder.
    case BodyKind::Wav: return OpenStreamingWavDecoder(src, error);
    case BodyKind::Mp3: return bass_standin::OpenMp3Decoder(src, error);
    default: return nullptr;  // text is no audio
    }
}

Reopener ReopenerFor(BodyKind kind, NetFormats formats) {
    if (kind == BodyKind::Ts)
        return [](std::shared_ptr<ByteSource> src, int* error) {
            // The same opener as for the growing buffer, but with true for the flag. The lambdas
            // capture nothing, as Reopener is a plain function pointer.
            return bassffmpeg::OpenFfmpegDecoder(src, bassffmpeg::Container::MpegTs, true, error);
        };
    if (kind == BodyKind::Aac || kind == BodyKind::Mp4)
        return [](std::shared_ptr<ByteSource> src, int* error) { return bassffmpeg::OpenAacDecoder(src, true, error); };
    if (formats == NetFormats::AacOnly) return nullptr;
    switch (kind) {
    case BodyKind::Mp3: return bass_standin::OpenMp3Decoder;
    case BodyKind::Flac: return bass_standin::OpenFlacDecoder;
    case BodyKind::Wav: return bass_standin::OpenWavDecoder;
    case BodyKind::Ogg: return OpenOgg;
    default: return nullptr;
    }
}

} // namespace bassnet
