// The ID3v2 frame walk and text decoding. All offsets are checked by
// subtraction against what is left, so sizes up to 0xFFFFFFFF cannot wrap.
#include "app/tags/id3v2_frames.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/playing/chapter_rules.h"
#include "common/text_conversion.h"

namespace {

std::uint32_t Synchsafe(const unsigned char* p) {
    return (std::uint32_t(p[0] & 0x7F) << 21) | (std::uint32_t(p[1] & 0x7F) << 14) |
           (std::uint32_t(p[2] & 0x7F) << 7) | std::uint32_t(p[3] & 0x7F);
}

std::uint32_t BigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// Undoes unsynchronisation: every FF 00 pair stands for FF.
std::string Resynchronised(const unsigned char* data, std::size_t size) {
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(char(data[i]));
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00) ++i;
    }
    return out;
}

// Walks the frames of one region (the tag after its header, or the embedded
// frames of a CHAP body). `allUnsynchronised`: the tag-level flag of a
// version 4 tag, which applies to every frame.
void WalkRegion(const unsigned char* data, std::size_t size, int version, bool allUnsynchronised,
                const std::function<bool(const Id3v2Frame&)>& visit) {
    const std::size_t header = version == 2 ? 6 : 10;
    std::size_t pos = 0;
    while (size - pos > header) {
        const unsigned char* frame = data + pos;
        if (frame[0] == 0) return;  // padding
        std::size_t idLength = version == 2 ? 3 : 4;
        std::uint32_t frameSize = version == 2   ? (std::uint32_t(frame[3]) << 16) | (frame[4] << 8) | frame[5]
                                  : version >= 4 ? Synchsafe(frame + 4)
                                                 : BigEndian32(frame + 4);
        if (frameSize == 0) return;
        if (frameSize > size - pos - header) return;  // runs past the region
        const unsigned char* body = frame + header;
        std::size_t bodySize = frameSize;
        pos += header + frameSize;

        bool skip = false, unsync = false;
        std::size_t prefix = 0;
        if (version == 3) {
            unsigned char formatFlags = frame[9];
            skip = (formatFlags & 0xC0) != 0;  // compressed or encrypted
            if (formatFlags & 0x20) prefix += 1;  // group identifier
        } else if (version >= 4) {
            unsigned char formatFlags = frame[9];
            skip = (formatFlags & 0x0C) != 0;  // compressed or encrypted
            if (formatFlags & 0x40) prefix += 1;  // group identifier
            if (formatFlags & 0x01) prefix += 4;  // data length
            unsync = allUnsynchronised || (formatFlags & 0x02);
        }
        if (skip || prefix > bodySize) continue;
        body += prefix;
        bodySize -= prefix;

        // Only an unsynchronised frame needs a copy of its own.
        std::string resynced;
        Id3v2Frame item;
        item.id = std::string_view(reinterpret_cast<const char*>(frame), idLength);
        if (unsync) {
            resynced = Resynchronised(body, bodySize);
            item.body = resynced;
        } else {
            item.body = std::string_view(reinterpret_cast<const char*>(body), bodySize);
        }
        if (!visit(item)) return;
    }
}

std::string Latin1ToUtf8(const unsigned char* text, std::size_t size) {
    std::size_t n = 0;
    while (n < size && text[n] != 0) ++n;
    if (n == 0) return std::string();
    return WideToUtf8(Latin1ToWide(std::string(reinterpret_cast<const char*>(text), n)));
}

// 16-bit units in the given order up to the first unit of 0; an odd last
// byte is ignored.
std::string Utf16UnitsToUtf8(const unsigned char* text, std::size_t size, bool bigEndian) {
    std::wstring wide;
    for (std::size_t i = 0; size - i >= 2; i += 2) {
        wchar_t unit = bigEndian ? wchar_t((text[i] << 8) | text[i + 1]) : wchar_t((text[i + 1] << 8) | text[i]);
        if (unit == 0) break;
        wide.push_back(unit);
    }
    return WideToUtf8(wide);
}

// Encoding 1 promises a byte-order mark, so the first two bytes are taken as
// one even when they are something else; only FE FF reads big-endian.
std::string MarkedUtf16ToUtf8(const unsigned char* text, std::size_t size) {
    if (size < 2) return std::string();
    return Utf16UnitsToUtf8(text + 2, size - 2, text[0] == 0xFE && text[1] == 0xFF);
}

// Encoding 2 is big-endian without a mark; a mark pair some taggers write
// anyway is skipped, a lone FE or FF byte begins a real character (U+FExx,
// U+FFxx).
std::string BigEndianUtf16ToUtf8(const unsigned char* text, std::size_t size) {
    bool bigEndian = true;
    if (size >= 2 && ((text[0] == 0xFE && text[1] == 0xFF) || (text[0] == 0xFF && text[1] == 0xFE))) {
        bigEndian = text[0] == 0xFE;
        text += 2;
        size -= 2;
    }
    return Utf16UnitsToUtf8(text, size, bigEndian);
}

// A chapter's TIT2 marks encoding 1 differently: a first byte FE or FF
// begins a two-byte mark (FE FF big-endian, else little-endian); text that
// begins otherwise has no mark and is little-endian.
std::string DecodeChapterTitle(const unsigned char* body, std::size_t size) {
    if (size < 2 || body[0] != 1) return DecodeId3Text(body, size);
    const unsigned char* text = body + 1;
    const std::size_t n = size - 1;
    if (n < 2) return std::string();
    if (text[0] != 0xFE && text[0] != 0xFF) return Utf16UnitsToUtf8(text, n, false);
    return Utf16UnitsToUtf8(text + 2, n - 2, text[0] == 0xFE && text[1] == 0xFF);
}

const char* Version2Id(const char* id) {
    static const char* const kPairs[][2] = {{"TIT2", "TT2"}, {"TPE1", "TP1"}, {"TALB", "TAL"}, {"TYER", "TYE"},
                                            {"TRCK", "TRK"}, {"TCON", "TCO"}, {"COMM", "COM"}};
    for (const auto& pair : kPairs)
        if (std::strcmp(pair[0], id) == 0) return pair[1];
    return nullptr;
}

}  // namespace

std::size_t Id3v2BlockLength(const unsigned char* block) {
    if (!block || std::memcmp(block, "ID3", 3) != 0) return 0;
    return 10 + std::size_t(Synchsafe(block + 6));
}

void WalkId3v2Frames(const unsigned char* block, std::size_t length,
                     const std::function<bool(const Id3v2Frame&)>& visit) {
    if (!block || length < 10 || std::memcmp(block, "ID3", 3) != 0) return;
    const int version = block[3];
    const unsigned char flags = block[5];
    if (version < 2 || version > 4) return;
    if (version == 2 && (flags & 0x40)) return;  // compressed version 2 tag
    std::size_t end = std::min(length, Id3v2BlockLength(block));
    const unsigned char* data = block + 10;
    std::size_t size = end - 10;

    // A version 2 or 3 tag is unsynchronised as a whole (extended header
    // included); a version 4 tag frame by frame.
    std::string resynced;
    if ((flags & 0x80) && version < 4) {
        resynced = Resynchronised(data, size);
        data = reinterpret_cast<const unsigned char*>(resynced.data());
        size = resynced.size();
    }
    std::size_t first = 0;
    if (flags & 0x40) {
        if (size < 4) return;
        std::uint64_t skip = version >= 4 ? Synchsafe(data) : std::uint64_t(BigEndian32(data)) + 4;
        if (skip > size) return;
        first = std::size_t(skip);
    }
    WalkRegion(data + first, size - first, version, version >= 4 && (flags & 0x80), visit);
}

std::string DecodeId3Text(const unsigned char* body, std::size_t size, std::size_t maxBytes) {
    if (!body || size < 2) return std::string();
    const unsigned char* text = body + 1;
    std::size_t n = size - 1;
    if (n > maxBytes) {
        // Cut before decoding: whole 16-bit units, whole UTF-8 sequences.
        n = maxBytes;
        if (body[0] == 1 || body[0] == 2) n &= ~std::size_t(1);
        if (body[0] == 3)
            while (n > 0 && (text[n] & 0xC0) == 0x80) --n;
    }
    switch (body[0]) {
    case 0: return Latin1ToUtf8(text, n);
    case 1: return MarkedUtf16ToUtf8(text, n);
    case 2: return BigEndianUtf16ToUtf8(text, n);
    case 3:
        // Returned as the file has it, unchecked: a frame of several values
        // keeps its NUL separators.
        while (n > 0 && text[n - 1] == 0) --n;
        return std::string(reinterpret_cast<const char*>(text), n);
    default: return std::string();
    }
}

std::string DecodeId3Comment(const unsigned char* body, std::size_t size, std::size_t maxBytes) {
    if (!body || size < 4) return std::string();
    const unsigned char encoding = body[0];
    std::size_t pos = 4;  // after encoding and language
    if (encoding == 1 || encoding == 2) {
        while (size - pos >= 2 && !(body[pos] == 0 && body[pos + 1] == 0)) pos += 2;
        if (size - pos < 2) return std::string();
        pos += 2;
    } else {
        while (pos < size && body[pos] != 0) ++pos;
        if (pos >= size) return std::string();
        pos += 1;
    }
    // One byte past the cut stays, so the decoder sees where a character ends.
    const std::size_t kept = maxBytes < size - pos ? maxBytes + 1 : size - pos;
    std::string text(1, char(encoding));
    text.append(reinterpret_cast<const char*>(body + pos), kept);
    return DecodeId3Text(reinterpret_cast<const unsigned char*>(text.data()), text.size(), maxBytes);
}

std::string FindId3v2Frame(const unsigned char* block, std::size_t length, const char* id, std::size_t maxBytes) {
    if (!block || !id || length < 10) return std::string();
    const char* wanted = id;
    if (block[3] == 2) {
        wanted = Version2Id(id);
        if (!wanted) return std::string();
    }
    const bool comment = std::strcmp(id, "COMM") == 0;
    std::string value;
    WalkId3v2Frames(block, length, [&](const Id3v2Frame& frame) {
        if (frame.id != wanted) return true;
        const auto* body = reinterpret_cast<const unsigned char*>(frame.body.data());
        value = comment ? DecodeId3Comment(body, frame.body.size(), maxBytes)
                        : DecodeId3Text(body, frame.body.size(), maxBytes);
        return false;
    });
    return value;
}

std::vector<Chapter> ReadId3Chapters(const unsigned char* block, std::size_t length) {
    std::vector<Chapter> chapters;
    if (!block || length < 10 || block[3] < 3) return chapters;
    const int version = block[3];
    WalkId3v2Frames(block, length, [&](const Id3v2Frame& frame) {
        if (frame.id != "CHAP") return true;
        const auto* data = reinterpret_cast<const unsigned char*>(frame.body.data());
        const std::size_t size = frame.body.size();
        std::size_t idLength = 0;
        while (idLength < size && data[idLength] != 0) ++idLength;
        // Identifier, its zero, start, end and the two offsets.
        if (size - idLength < 17) return true;
        double start = BigEndian32(data + idLength + 1) / 1000.0;
        std::string title;
        WalkRegion(data + idLength + 17, size - idLength - 17, version, false, [&](const Id3v2Frame& sub) {
            if (sub.id != "TIT2" || sub.body.size() < 2) return true;
            title = DecodeChapterTitle(reinterpret_cast<const unsigned char*>(sub.body.data()), sub.body.size());
            return false;
        });
        std::wstring wide = Utf8ToWide(title);
        if (wide.empty()) wide = L"Chapter " + std::to_wstring(chapters.size() + 1);
        chapters.push_back({start, wide});
        return true;
    });
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.start < b.start; });
    return chapters;
}
