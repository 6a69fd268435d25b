#include "platform/bass/ffmpeg/container_tags.h"

#include <cstring>
#include <vector>

#include "bass.h"
#include "platform/bass/aac/mp4_tags.h"
#include "platform/bass/decoder.h"

namespace bassffmpeg {
namespace {

using bass_standin::ByteSource;
using bass_standin::ReadAt;

uint64_t Be(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}
uint64_t Le(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// A block of `size` bytes at `at`, when it lies inside the source and is of
// a sane size.
std::string ReadBlock(ByteSource& src, int64_t at, uint64_t size) {
    const int64_t total = src.size();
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
    for (int chunks = 0; chunks < 4096 && (total < 0 || at + 4 + sizeBytes <= total); ++chunks) {
        unsigned char head[12];
        if (!ReadAt(src, at, head, 4 + sizeBytes)) break;
        const uint64_t size = Be(head + 4, sizeBytes);
        const int64_t body = at + 4 + sizeBytes;
        if (std::memcmp(head, "ID3 ", 4) == 0) {
            std::string tag = ReadBlock(src, body, size);
            if (tag.size() >= 10 && tag.compare(0, 3, "ID3") == 0) return tag;
            return {};
        }
        if (total >= 0 && size > uint64_t(total)) break;
        at = body + int64_t(size) + int64_t(size & 1);
    }
    return {};
}

std::string Mp4Moov(ByteSource& src) {
    const int64_t total = src.size();
    int64_t at = 0;
    while (total >= 0 && at + 8 <= total) {
        unsigned char head[16];
        const bool big = ReadAt(src, at, head, 16);
        if (!big && !ReadAt(src, at, head, 8)) break;
        uint64_t size = Be(head, 4);
        int header = 8;
        if (size == 1 && big) {
            size = Be(head + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = uint64_t(total - at);
        }
        // Unsigned: a 64-bit size of 2^63 or more must not pass as negative.
        if (size < uint64_t(header) || size > uint64_t(total - at)) break;
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            if (size > 256u * 1024 * 1024) break;
            std::string moov(size_t(size) - header, '\0');
            if (!ReadAt(src, at + header, moov.data(), int64_t(moov.size()))) break;
            return moov;
        }
        at += int64_t(size);
    }
    return {};
}

} // namespace

std::string ReadContainerId3v2(ByteSource& src, Container container) {
    std::string tag;
    if (container == Container::Aiff) tag = IffId3(src, 12, 4);
    if (container == Container::Dff) tag = IffId3(src, 16, 8);
    if (container == Container::Dsf) {
        unsigned char head[28];
        if (!ReadAt(src, 0, head, 28)) return {};
        const uint64_t pointer = Le(head + 20, 8);
        const int64_t total = src.size();
        if (pointer == 0 || total < 0 || pointer + 10 > uint64_t(total)) return {};
        unsigned char id3[10];
        if (!ReadAt(src, int64_t(pointer), id3, 10) || std::memcmp(id3, "ID3", 3) != 0) return {};
        if ((id3[6] | id3[7] | id3[8] | id3[9]) & 0x80) return {};
        const uint64_t declared = 10 + (uint64_t(id3[6]) << 21 | uint64_t(id3[7]) << 14 | uint64_t(id3[8]) << 7 | id3[9]);
        // A tag that claims more than the file holds is cut to what is there.
        const uint64_t size = std::min<uint64_t>(declared, uint64_t(total) - pointer);
        tag = ReadBlock(src, int64_t(pointer), size);
    }
    if (tag.size() < 10 || tag.compare(0, 3, "ID3") != 0) return {};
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
        const std::string moov = Mp4Moov(src);
        if (moov.empty()) break;
        const std::string list = bassaac::Mp4TagListFromMoov(moov);
        if (!list.empty()) tags.set(BASS_TAG_MP4, list);
        const std::string chapters = bassaac::Id3ChapterTag(bassaac::Mp4ChaptersFromMoov(moov));
        if (!chapters.empty()) tags.set(BASS_TAG_ID3V2, chapters);
        break;
    }
    case Container::Ape:
    case Container::WavPack:
    case Container::Tta:
    case Container::Adts:
        if (src.seekable() && src.size() > 0) bass_standin::ReadFileEdgeTags(src, tags);
        break;
    default: break;
    }
}

} // namespace bassffmpeg
