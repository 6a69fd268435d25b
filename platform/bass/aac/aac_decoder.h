#pragma once
// bass_aac's formats: AAC (ADTS) and MP4/M4A audio, decoded by FFmpeg
// (platform/bass/ffmpeg), so they play the same on every Windows.
#include <memory>
#include <string>

#include "platform/bass/decoder.h"

namespace bassaac {

// The container as told by the first bytes: MP4 ("ftyp" box), ADTS AAC
// (sync word with layer 0, possibly after an ID3v2 tag), or neither.
enum class AacContainer { None, Adts, Mp4 };
AacContainer SniffAacContainer(const unsigned char* head, size_t size);

// A file of AAC or MP4 audio. Null with *error = BASS_ERROR_FILEFORM (neither),
// BASS_ERROR_CODEC (no audio we decode in it) or BASS_ERROR_FILEOPEN.
std::unique_ptr<bass_standin::Decoder> OpenAacFileDecoder(const std::wstring& path, int* error);

// The iTunes-style tags of an MP4 file (moov/udta/meta/ilst) as a
// BASS_TAG_MP4 list ("Title=...", "Artist=...", ...), and its Nero chapters
// (moov/udta/chpl) as a BASS_TAG_ID3V2 block of CHAP frames; nothing of a
// kind the file lacks.
void ReadMp4Tags(const std::wstring& path, bass_standin::TagStore& tags);

// A network body. Called on the network stream's decoding thread, which also
// reads and destroys the decoder; reads may wait for the network. With
// `wholeBody` (the complete download, seekable) the decoder seeks and knows
// its length; otherwise it reads front to back. Null with *error =
// BASS_ERROR_FILEFORM (no ADTS or MP4 at the start) or BASS_ERROR_CODEC.
std::unique_ptr<bass_standin::Decoder> OpenAacDecoder(std::shared_ptr<bass_standin::ByteSource> src, bool wholeBody,
                                                      int* error);

} // namespace bassaac
