/*
 * Turns the item boxes nested in an MP4 moov box into a BASS tag list, and fetches that box from a
 * file. ReadMp4Tags walks the file's top-level boxes, loads the moov body into one string and
 * passes it to Mp4TagListFromMoov. That parser goes down through udta, meta, ilst, item and data
 * with nested ForEachBox calls, each limited to the range its parent established, and appends to a
 * single list. The callbacks pass offsets into the same moov string, so it must stay unchanged
 * during the walk.
 */
#include "platform/bass/aac/mp4_tags.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "platform/bass/aac/aac_decoder.h"
#include "platform/bass/tag_store.h"
#include "bass.h"

namespace bassaac {
namespace {

// The uint8_t casts keep bytes of 0x80 and above from being sign-extended. The caller must have
// checked that four bytes exist at `at`; 00 00 01 02 gives 258.
uint32_t Be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

// Calls fn(type, bodyStart, bodySize) for each box in [from, to).
template <typename Fn>
void ForEachBox(const std::string& s, size_t from, size_t to, Fn fn) {
    size_t at = from;
    while (at + 8 <= to) {
        uint64_t size = Be32(s, at);
        size_t header = 8;
        // A 32-bit size of 1 announces a 64-bit size after the type, so the body starts 16 bytes
        // in. A size of 0 means the box runs to the end of its parent.
        if (size == 1) {
            if (at + 16 > to) return;
            size = uint64_t(Be32(s, at + 8)) << 32 | Be32(s, at + 12);
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        // A size below the header would also make the body length wrap around, and a 64-bit size
        // of 0 would leave `at` standing still.
        if (size < header || size > to - at) return;  // damaged: stop, never read past the parent
        fn(s.substr(at + 4, 4), at + header, size_t(size) - header);
        at += size_t(size);
    }
}

struct ItemName {
    const char* box;
    const char* name;
};
// The literals are split after \xA9 because a hex escape would swallow following hex digits, such
// as the "a" of "alb".
const ItemName kItems[] = {
    {"\xA9nam", "Title"},   {"\xA9" "ART", "Artist"},   {"\xA9" "alb", "Album"},   {"aART", "AlbumArtist"},
    {"\xA9" "day", "Date"}, {"\xA9" "gen", "Genre"},    {"\xA9" "cmt", "Comment"}, {"\xA9" "wrt", "Composer"},
    {"trkn", "Track"},
};

} // namespace

std::string Mp4TagListFromMoov(const std::string& moov) {
    std::string list;
    ForEachBox(moov, 0, moov.size(), [&](const std::string& type, size_t at, size_t size) {
        if (type != "udta") return;
        ForEachBox(moov, at, at + size, [&](const std::string& t2, size_t at2, size_t size2) {
            if (t2 != "meta" || size2 < 4) return;
            // meta is a full box: 4 bytes of version and flags before its children.
            ForEachBox(moov, at2 + 4, at2 + size2, [&](const std::string& t3, size_t at3, size_t size3) {
                if (t3 != "ilst") return;
                ForEachBox(moov, at3, at3 + size3, [&](const std::string& item, size_t at4, size_t size4) {
                    const char* name = nullptr;
                    for (const auto& k : kItems)
                        if (item == k.box) name = k.name;
                    if (!name) return;
                    ForEachBox(moov, at4, at4 + size4, [&](const std::string& t5, size_t at5, size_t size5) {
                        if (t5 != "data" || size5 < 8) return;
                        // The first word's low 24 bits give the value's kind and its top byte is
                        // masked off. The value itself starts 8 bytes into the body.
                        const uint32_t kind = Be32(moov, at5) & 0xFFFFFF;
                        const std::string value = moov.substr(at5 + 8, size5 - 8);
                        if (item == "trkn") {
                            if (value.size() >= 6) {
                                // Bytes 00 00 00 03 00 0C give "Track=3/12". A total of 0 leaves
                                // "Track=3", and a track of 0 adds nothing.
                                const int track = uint8_t(value[2]) << 8 | uint8_t(value[3]);
                                const int total = uint8_t(value[4]) << 8 | uint8_t(value[5]);
                                if (track > 0) {
                                    list += std::string(name) + "=" + std::to_string(track) +
                                            (total > 0 ? "/" + std::to_string(total) : "");
                                    list += '\0';
                                }
                            }
                        } else if (kind == 1 && !value.empty()) {  // UTF-8 text
                            // NUL separates the entries, so text is cut at its first NUL; without
                            // one, find returns npos and the whole value is kept.
                            list += std::string(name) + "=" + value.substr(0, value.find('\0'));
                            list += '\0';
                        }
                    });
                });
            });
        });
    });
    if (list.empty()) return list;
    // A second NUL closes the list. An empty list is returned without it, so callers can test
    // empty().
    list += '\0';
    return list;
}

void ReadMp4Tags(const std::wstring& path, bass_standin::TagStore& tags) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER fileSize{};
    GetFileSizeEx(h, &fileSize);
    int64_t at = 0;
    while (at + 8 <= fileSize.QuadPart) {
        unsigned char head[16];
        DWORD got = 0;
        LARGE_INTEGER pos;
        pos.QuadPart = at;
        if (!SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) || !ReadFile(h, head, 16, &got, nullptr) || got < 8) break;
        uint64_t size = uint64_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
        int header = 8;
        if (size == 1 && got >= 16) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
            header = 16;
        } else if (size == 0) {
            size = uint64_t(fileSize.QuadPart - at);
        }
        if (size < uint64_t(header) || int64_t(size) > fileSize.QuadPart - at) break;
        // The cap bounds the allocation and keeps the length within a DWORD for ReadFile. A larger
        // moov is stepped over like any other box.
        if (memcmp(head + 4, "moov", 4) == 0 && size < 256u * 1024 * 1024) {
            std::string moov(size_t(size) - header, '\0');
            pos.QuadPart = at + header;
            DWORD read = 0;
            if (SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) &&
                ReadFile(h, moov.data(), DWORD(moov.size()), &read, nullptr) && read == moov.size()) {
                const std::string list = Mp4TagListFromMoov(moov);
                if (!list.empty()) tags.set(BASS_TAG_MP4, list);
            }
            break;
        }
        at += int64_t(size);
    }
    CloseHandle(h);
}

} // namespace bassaac
