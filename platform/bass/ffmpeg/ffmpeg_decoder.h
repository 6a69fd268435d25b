#pragma once
// The formats FFmpeg decodes for us (libavformat and libavcodec, built
// minimal: AAC in MP4 and ADTS, ALAC, WMA in ASF, Monkey's Audio, WavPack,
// AIFF, the WAV codecs that are not PCM, DSF and DSDIFF, TTA, Ogg FLAC),
// read through our own ByteSource, never through FFmpeg's file or network
// code.
#include <memory>
#include <string>

#include "platform/bass/decoder.h"
#include "platform/bass/ffmpeg/container_sniff.h"

namespace bassffmpeg {

// Opens `container` on the calling thread, which then reads, seeks and frees
// the decoder (FFmpeg allocates as it decodes: never the mixing thread).
// `wholeFile`: the source is a complete, seekable file (length, seeking and
// the container's own tags); otherwise (a network body, read front to back)
// the decoder has no length and does not seek. Null with *error: BASS_ERROR_FILEFORM (damaged
// or not that container), BASS_ERROR_CODEC (no audio we decode in it),
// BASS_ERROR_FILEOPEN (a read error), BASS_ERROR_MEM.
std::unique_ptr<bass_standin::Decoder> OpenFfmpegDecoder(std::shared_ptr<bass_standin::ByteSource> src,
                                                         Container container, bool wholeFile, int* error);

// A plain file stream's opener (the decoder registry's): tells the container
// from the first bytes (BASS_ERROR_FILEFORM when it is none of ours), then
// decodes ahead on a thread of its own, as every decoder that allocates does.
std::unique_ptr<bass_standin::Decoder> OpenFfmpegFileDecoder(std::shared_ptr<bass_standin::ByteSource> src,
                                                             int* error);

// bass_aac's formats, AAC (ADTS) and MP4/M4A audio. A file: decoded ahead as
// above; null with *error = BASS_ERROR_FILEFORM (neither), BASS_ERROR_CODEC
// or BASS_ERROR_FILEOPEN.
std::unique_ptr<bass_standin::Decoder> OpenAacFileDecoder(const std::wstring& path, int* error);
// A network body, on the network stream's decoding thread, which also reads
// and frees the decoder; reads may wait for the network. With `wholeBody`
// (the complete download, seekable) the decoder seeks and knows its length;
// otherwise it reads front to back. Null with *error = BASS_ERROR_FILEFORM
// (no ADTS or MP4 at the start) or BASS_ERROR_CODEC.
std::unique_ptr<bass_standin::Decoder> OpenAacDecoder(std::shared_ptr<bass_standin::ByteSource> src, bool wholeBody,
                                                      int* error);

} // namespace bassffmpeg
