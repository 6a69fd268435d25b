#pragma once
// Tag blocks that sit inside the containers FFmpeg decodes for us, read
// straight from the file as the vendor's add-ons hand them over: the ID3v2
// chunk of AIFF and DSDIFF, the ID3v2 block a DSF header points to, the
// iTunes items and Nero chapters of MP4. Pure code over a ByteSource.
#include <string>

#include "platform/bass/byte_source.h"
#include "platform/bass/ffmpeg/container_sniff.h"
#include "platform/bass/tag_store.h"

namespace bassffmpeg {

// Blocks larger than this are not read (a hostile size field costs nothing).
constexpr int64_t kMaxTagBlock = 16 * 1024 * 1024;

// The raw ID3v2 tag inside an AIFF ("ID3 " chunk), DSDIFF ("ID3 " chunk) or
// DSF (header pointer) file; empty when there is none.
std::string ReadContainerId3v2(bass_standin::ByteSource& src, Container container);

// Sets the tag blocks of `container` that live outside FFmpeg's reach:
// BASS_TAG_ID3V2 for AIFF/DSF/DSDIFF, BASS_TAG_MP4 (and chapters as
// BASS_TAG_ID3V2) for MP4, the edge tags (APEv2, ID3v1, ID3v2) for APE,
// WavPack, TTA and ADTS. The source's position is left anywhere.
void ReadContainerTags(bass_standin::ByteSource& src, Container container, bass_standin::TagStore& tags);

} // namespace bassffmpeg
