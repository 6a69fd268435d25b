// The built-in formats, tried in turn: those with a clear signature first
// (our own decoders, the containers FFmpeg decodes, tracker modules), MPEG
// audio (which resynchronises on anything) last.
#include "bass.h"
#include "platform/bass/decoder.h"
#include "platform/bass/ffmpeg/ffmpeg_decoder.h"
#include "platform/bass/midi/midi_stream.h"
#include "platform/bass/modules/module_decoder.h"

namespace bass_standin {

std::unique_ptr<Decoder> OpenBuiltinDecoder(std::shared_ptr<ByteSource> src, int* error) {
    using Opener = std::unique_ptr<Decoder> (*)(std::shared_ptr<ByteSource>, int*);
    static const Opener kOpeners[] = {OpenWavDecoder, OpenFlacDecoder, OpenOpusDecoder, OpenOggVorbisDecoder,
                                      bassffmpeg::OpenFfmpegFileDecoder, bassmodules::OpenModuleDecoder,
                                      OpenMp3Decoder};
    int specific = 0;
    for (Opener open : kOpeners) {
        int e = 0;
        src->seek(0);
        if (auto d = open(src, &e)) {
            if (error) *error = BASS_OK;
            return d;
        }
        if (e && !specific) specific = e;
    }
    if (error) *error = specific ? specific : BASS_ERROR_FILEFORM;
    return nullptr;
}

std::unique_ptr<Decoder> OpenAddOnFileDecoder(const std::wstring& path, int* error) {
    int e = BASS_ERROR_FILEFORM;
    if (auto d = bassmidi::OpenMidiFileDecoder(path, &e)) {
        if (error) *error = BASS_OK;
        return d;
    }
    if (error) *error = e ? e : BASS_ERROR_FILEFORM;
    return nullptr;
}

} // namespace bass_standin
