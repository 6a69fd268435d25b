/*
 * Fetches tag blocks from a container's own bytes and puts them in a TagStore. The container picks
 * the route: AIFF, DSDIFF and DSF look for an embedded ID3v2 block by a chunk walk or a header
 * pointer, MP4 parses its moov, and APE, WavPack, TTA and ADTS use the tags at the file's edges. A
 * block that is absent or fails a check comes back empty and sets nothing, so callers see no
 * error.
 */
#include "platform/bass/ffmpeg/container_tags.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bass.h"
#include "platform/bass/byte_readers.h"
#include "platform/bass/decoder.h"
#include "platform/bass/ffmpeg/mp4_tags.h"
#include "platform/bass/id3v2_tag.h"

namespace bassffmpeg {
namespace {

using bass_standin::ByteSource;
using bass_standin::ReadAt;

// A block of `size` bytes at `at`, when it lies inside the source and is of
// a sane size.
std::string ReadBlock(ByteSource& src, int64_t at, uint64_t size) {
    const int64_t total = src.size();
    // When the total is unknown only the size cap applies here, and a block running past the end
    // shows up as a failed ReadAt.
    if (size == 0 || size > uint64_t(kMaxTagBlock) || at < 0 || (total >= 0 && uint64_t(at) + size > uint64_t(total)))
        return {};
    std::string block(size_t(size), '\0');
    if (!ReadAt(src, at, block.data(), int64_t(size))) return {};
    return block;
}

// Walks the chunks of an IFF body (AIFF: 32-bit sizes, padded to even;
// DSDIFF: 64-bit sizes, padded to even) for the first "ID3 " chunk.
std::string IffId3(ByteSource& src, int64_t start, int sizeBytes) {
    const int64_t total = src.size();
    int64_t at = start;
    // The cap on chunks bounds the walk even when the total is unknown.
    for (int chunks = 0; chunks < 4096 && (total < 0 || at + 4 + sizeBytes <= total); ++chunks) {
        unsigned char head[12];
        if (!ReadAt(src, at, head, 4 + sizeBytes)) break;
        const uint64_t size = sizeBytes == 8 ? bass_standin::Be64(head + 4) : bass_standin::Be32(head + 4);
        const int64_t body = at + 4 + sizeBytes;
        if (std::memcmp(head, "ID3 ", 4) == 0) {
            std::string tag = ReadBlock(src, body, size);
            if (tag.size() >= 10 && tag.compare(0, 3, "ID3") == 0) return tag;
            return {};
        }
        // Compared before the cast below, as a huge 64-bit size would turn negative there and send
        // the walk backwards.
        if (total >= 0 && size > uint64_t(total)) break;
        // An odd size is followed by a pad byte: a body at 20 of size 5 puts the next chunk at 26.
        at = body + int64_t(size) + int64_t(size & 1);
    }
    return {};
}

} // namespace

std::string ReadContainerId3v2(ByteSource& src, Container container) {
    std::string tag;
    // The walk starts after the form header: id, size and form type take 4 + 4 + 4 bytes here and
    // 4 + 8 + 4 in DSDIFF.
    if (container == Container::Aiff) tag = IffId3(src, 12, 4);
    if (container == Container::Dff) tag = IffId3(src, 16, 8);
    if (container == Container::Dsf) {
        unsigned char head[28];
        if (!ReadAt(src, 0, head, 28)) return {};
        const uint64_t pointer = bass_standin::Le64(head + 20);
        const int64_t total = src.size();
        // A pointer of 0 means the file has no tag; otherwise the 10-byte ID3v2 header must fit
        // before the end.
        if (pointer == 0 || total < 0 || pointer + 10 > uint64_t(total)) return {};
        unsigned char id3[10];
        if (!ReadAt(src, int64_t(pointer), id3, 10)) return {};
        const uint64_t declared = bass_standin::Id3v2TagSize(id3, sizeof id3, bass_standin::Id3v2Extent::HeaderAndBody);
        if (declared == 0) return {};
        // A tag that claims more than the file holds is cut to what is there.
        const uint64_t size = std::min<uint64_t>(declared, uint64_t(total) - pointer);
        tag = ReadBlock(src, int64_t(pointer), size);
    }
    if (tag.size() < 10 || tag.compare(0, 3, "ID3") != 0) return {};
    // A DSF tag may have been cut above, leaving a header that declares more than the string
    // holds.
    bass_standin::FitId3v2Header(tag);
    return tag;
}

void ReadContainerTags(ByteSource& src, Container container, bass_standin::TagStore& tags) {
    switch (container) {
    case Container::Aiff:
    case Container::Dff:
    case Container::Dsf: {
        std::string tag = ReadContainerId3v2(src, container);
        if (!tag.empty()) tags.set(BASS_TAG_ID3V2, std::move(tag));
        break;
    }
    case Container::Mp4: {
        // The moov is read once and serves both the item list and the chapters.
        const std::string moov = ReadMp4Moov(src);
        if (moov.empty()) break;
        const std::string list = Mp4TagListFromMoov(moov);
        if (!list.empty()) tags.set(BASS_TAG_MP4, list);
        const std::string chapters = Id3ChapterTag(Mp4ChaptersFromMoov(moov));
        if (!chapters.empty()) tags.set(BASS_TAG_ID3V2, chapters);
        break;
    }
    case Container::Ape:
    case Container::WavPack:
    case Container::Tta:
    case Container::Adts:
        // Trailing tags are found from the end, which takes a seekable source of known size.
        if (src.seekable() && src.size() > 0) bass_standin::ReadFileEdgeTags(src, tags);
        break;
    default: break;
    }
}

} // namespace bassffmpeg
