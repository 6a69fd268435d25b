/*
 * Pulls the moov box out of an MP4 source into one string, then extracts metadata from that string
 * without touching the source again. The tag reader and the chapter reader each take the string
 * and walk its nested boxes through a shared bounded walker, so they can run in either order. The
 * chapter list can then be serialized as an ID3 tag. No state is kept between calls, and damaged
 * input ends a walk early, keeping what was gathered before it.
 */
#include "platform/bass/ffmpeg/mp4_tags.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/bass/byte_readers.h"

namespace bassffmpeg {
namespace {

// Neither reader checks bounds: the caller must already know that 4 or 8 bytes exist at `at`.
uint32_t Be32(const std::string& s, size_t at) { return bass_standin::Be32(bass_standin::Bytes(s.data() + at)); }
uint64_t Be64(const std::string& s, size_t at) { return bass_standin::Be64(bass_standin::Bytes(s.data() + at)); }

std::string Be32Bytes(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// Calls fn(type, bodyStart, bodySize) for each box in [from, to).
template <typename Fn>
void ForEachBox(const std::string& s, size_t from, size_t to, Fn fn) {
    // Offsets are absolute in `s` at every depth, so nested walks share one string and copy only
    // the four type bytes.
    size_t at = from;
    while (at + 8 <= to) {
        uint64_t size = Be32(s, at);
        size_t header = 8;
        if (size == 1) {
            if (at + 16 > to) return;
            size = uint64_t(Be32(s, at + 8)) << 32 | Be32(s, at + 12);
            header = 16;
        } else if (size == 0) {
            // Size 0 means the box runs to the end of its parent.
            size = to - at;
        }
        // The minimum also guarantees progress: a size below the header could leave `at` in place
        // and loop forever. Comparing in 64 bits comes before the narrowing to size_t.
        if (size < header || size > to - at) return;  // damaged: stop, never read past the parent
        fn(s.substr(at + 4, 4), at + header, size_t(size) - header);
        at += size_t(size);
    }
}

struct ItemName {
    const char* box;
    const char* name;
};
// Some literals are split because a hex escape takes every hex digit after it: "\xA9alb" would
// read a and b as part of the number.
const ItemName kItems[] = {
    {"\xA9nam", "Title"},   {"\xA9" "ART", "Artist"},   {"\xA9" "alb", "Album"},   {"aART", "AlbumArtist"},
    {"\xA9" "day", "Date"}, {"\xA9" "gen", "Genre"},    {"\xA9" "cmt", "Comment"}, {"\xA9" "wrt", "Composer"},
    {"trkn", "Track"},
};

} // namespace

std::string ReadMp4Moov(bass_standin::ByteSource& src) {
    const int64_t total = src.size();
    int64_t at = 0;
    // A negative size skips the loop and gives the empty result.
    while (total >= 0 && at + 8 <= total) {
        unsigned char head[16];
        const bool big = bass_standin::ReadAt(src, at, head, 16);
        // A last box of 8 to 15 bytes cannot fill 16, so the short header is tried alone. If its
        // size field is then 1, the minimum check below rejects it.
        if (!big && !bass_standin::ReadAt(src, at, head, 8)) break;
        uint64_t size = bass_standin::Be32(head);
        int header = 8;
        if (size == 1 && big) {
            size = bass_standin::Be64(head + 8);
            header = 16;
        } else if (size == 0) {
            size = uint64_t(total - at);
        }
        // Unsigned: a 64-bit size of 2^63 or more must not pass as negative.
        if (size < uint64_t(header) || size > uint64_t(total - at)) break;
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            // Checked before the allocation, since the size comes from the file.
            if (size > kMaxMoovBytes) break;
            std::string moov(size_t(size) - header, '\0');
            if (!bass_standin::ReadAt(src, at + header, moov.data(), int64_t(moov.size()))) break;
            return moov;
        }
        at += int64_t(size);
    }
    return {};
}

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
                    // Each data box adds its own entry, so an item with two text values yields the
                    // same name twice.
                    ForEachBox(moov, at4, at4 + size4, [&](const std::string& t5, size_t at5, size_t size5) {
                        if (t5 != "data" || size5 < 8) return;
                        // The low 24 bits hold the value's type; the top byte is masked off. The
                        // value starts after this word and four more bytes.
                        const uint32_t kind = Be32(moov, at5) & 0xFFFFFF;
                        const std::string value = moov.substr(at5 + 8, size5 - 8);
                        if (item == "trkn") {
                            if (value.size() >= 6) {
                                // Track and total are big-endian 16-bit numbers after two skipped
                                // bytes: 00 00 00 03 00 0C gives "Track=3/12", and a total of 0
                                // gives "Track=3".
                                const int track = uint8_t(value[2]) << 8 | uint8_t(value[3]);
                                const int total = uint8_t(value[4]) << 8 | uint8_t(value[5]);
                                if (track > 0) {
                                    list += std::string(name) + "=" + std::to_string(track) +
                                            (total > 0 ? "/" + std::to_string(total) : "");
                                    list += '\0';
                                }
                            }
                        } else if (kind == 1 && !value.empty()) {  // UTF-8 text
                            // Cut at the first NUL, because a NUL inside the value would end the
                            // entry early for whoever reads the list.
                            list += std::string(name) + "=" + value.substr(0, value.find('\0'));
                            list += '\0';
                        }
                    });
                });
            });
        });
    });
    if (list.empty()) return list;
    // The last entry has its own NUL already; this second one ends the list.
    list += '\0';
    return list;
}


namespace {

// chpl body: version, 3 flag bytes; version 1 then has a reserved byte and a
// 32-bit count, version 0 a one-byte count. Each entry: a 64-bit start in
// 100-ns units, a length byte and that many bytes of UTF-8 title.
std::vector<Mp4Chapter> ChaptersFromChpl(const std::string& moov, size_t from, size_t size) {
    std::vector<Mp4Chapter> chapters;
    const size_t to = from + size;
    size_t at;
    uint64_t count;
    if (size >= 9 && moov[from] == 1) {
        count = Be32(moov, from + 5);
        at = from + 9;
    } else if (size >= 5 && moov[from] == 0) {
        // Through uint8_t, as a signed char would turn counts above 127 into huge ones.
        count = uint8_t(moov[from + 4]);
        at = from + 5;
    } else {
        return chapters;
    }
    // The stored count is only an upper limit; the box's end stops the loop too.
    for (uint64_t i = 0; i < count && at + 9 <= to; ++i) {
        const uint64_t start = Be64(moov, at);
        const size_t length = uint8_t(moov[at + 8]);
        if (length > to - at - 9) break;  // title cut short: the entry is incomplete
        std::string title = moov.substr(at + 9, length);
        title.resize(title.find('\0') == std::string::npos ? title.size() : title.find('\0'));
        at += 9 + length;
        // 10,000 units of 100 ns make a millisecond: 50,000,000 becomes 5000.
        const uint64_t ms = start / 10000;
        if (ms <= 0xFFFFFFFFu) chapters.push_back({uint32_t(ms), std::move(title)});
    }
    return chapters;
}

// Seven bits per byte with the top bit clear, so 300 (2 * 128 + 44) becomes 00 00 02 2C. Bits
// above the 28th are lost, so callers must stay within kMaxId3Body.
std::string Synchsafe(size_t v) {
    return std::string{char(v >> 21 & 0x7f), char(v >> 14 & 0x7f), char(v >> 7 & 0x7f), char(v & 0x7f)};
}

// `id` must have four characters. The size leaves out the ten header bytes; the two zero bytes are
// the frame flags.
std::string Id3Frame(const char* id, const std::string& body) {
    return std::string(id, 4) + Synchsafe(body.size()) + std::string(2, '\0') + body;
}

// Largest body a synchsafe tag size can describe.
constexpr size_t kMaxId3Body = (size_t(1) << 28) - 1;

} // namespace

std::vector<Mp4Chapter> Mp4ChaptersFromMoov(const std::string& moov) {
    std::vector<Mp4Chapter> chapters;
    bool found = false;
    ForEachBox(moov, 0, moov.size(), [&](const std::string& type, size_t at, size_t size) {
        if (type != "udta" || found) return;
        ForEachBox(moov, at, at + size, [&](const std::string& t2, size_t at2, size_t size2) {
            if (t2 != "chpl" || found) return;
            // Set before parsing, so the first chpl box counts even when it yields no chapters.
            found = true;
            chapters = ChaptersFromChpl(moov, at2, size2);
        });
    });
    return chapters;
}

std::string Id3ChapterTag(const std::vector<Mp4Chapter>& chapters) {
    if (chapters.empty()) return {};
    std::string frames;
    for (size_t i = 0; i < chapters.size(); ++i) {
        const Mp4Chapter& c = chapters[i];
        // The end is the next chapter's start; readers go by the starts alone.
        const uint32_t end = i + 1 < chapters.size() && chapters[i + 1].startMs > c.startMs ? chapters[i + 1].startMs
                                                                                             : c.startMs;
        // The index makes each element ID unique, and the added NUL terminates it: "chp0", "chp1".
        std::string body = "chp" + std::to_string(i) + '\0' + Be32Bytes(c.startMs) + Be32Bytes(end) +
                           Be32Bytes(0xFFFFFFFFu) + Be32Bytes(0xFFFFFFFFu);  // no byte offsets
        // The leading byte 3 declares the text as UTF-8.
        if (!c.title.empty()) body += Id3Frame("TIT2", '\x03' + c.title);
        const std::string frame = Id3Frame("CHAP", body);
        // `frames` never exceeds the limit, so the subtraction cannot wrap. Chapters from the
        // first that does not fit are left out, and the tag stays valid.
        if (frame.size() > kMaxId3Body - frames.size()) break;
        frames += frame;
    }
    // The explicit length 6 keeps the literal's zero bytes, which would otherwise end the string
    // after the version.
    return std::string("ID3\x04\0\0", 6) + Synchsafe(frames.size()) + frames;
}

} // namespace bassffmpeg
