#pragma once
// MP4's atoms: the file's moov box, and the metadata in it, the iTunes-style
// items of moov/udta/meta/ilst turned into a "Name=value\0...\0\0" list and
// the Nero chapter list of moov/udta/chpl. Pure code.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bass/byte_source.h"

namespace bassffmpeg {

// A moov box larger than this is not read (a hostile size costs nothing).
constexpr uint64_t kMaxMoovBytes = 256u * 1024 * 1024;

// The body of the file's top-level moov box (without its header); empty
// when there is none or it is damaged. The source's position is left anywhere.
std::string ReadMp4Moov(bass_standin::ByteSource& src);

// `moov` is the body of the moov box (without its 8-byte header). Returns the
// list, or an empty string when there are no known text items.
std::string Mp4TagListFromMoov(const std::string& moov);

struct Mp4Chapter {
    uint32_t startMs;   // milliseconds from the start of the file
    std::string title;  // UTF-8 as stored, may be empty
};

// The chapters of the first moov/udta/chpl box, in stored order. A damaged box
// (sizes past its parent, an entry cut short) gives the complete entries
// before the damage; starts beyond the 32-bit millisecond range are dropped.
std::vector<Mp4Chapter> Mp4ChaptersFromMoov(const std::string& moov);

// The chapters as a raw ID3v2.4 tag holding one CHAP frame per chapter (its
// title in an embedded UTF-8 TIT2 frame, none when the title is empty): the
// form in which the player reads chapters of a file that has no Vorbis
// comments. Empty for no chapters.
std::string Id3ChapterTag(const std::vector<Mp4Chapter>& chapters);

} // namespace bassffmpeg
