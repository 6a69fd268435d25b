// The tag readers on damaged input: ID3v2 frames and their texts, CHAP
// frames, CHAPTERnnn comments, header lists and stream titles, and the
// chapter moves. Blocks sit at the very end of a readable page with a
// no-access page after it, so any read past a block faults the test.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/playing/chapter_rules.h"
#include "app/tags/id3v2_frames.h"
#include "app/tags/tag_text_rules.h"

namespace {

using Bytes = std::string;

// `bytes` ending right before a no-access page.
class GuardedBlock {
public:
    // The block is placed so that its last byte is the last readable one. With 4096-byte pages a
    // 30-byte block gets 8192 readable bytes, starts at offset 8162 and ends at 8191; offset 8192
    // is the no-access page. The extra readable page also gives an empty block a valid address,
    // right at the no-access page. Bytes before the block are readable, so only reads past its end
    // fault.
    explicit GuardedBlock(const Bytes& bytes) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const size_t page = info.dwPageSize;
        const size_t readable = (bytes.size() + page - 1) / page * page + page;
        base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, readable + page, MEM_COMMIT | MEM_RESERVE,
                                                         PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(base_ + readable, page, PAGE_NOACCESS, &old);
        data_ = base_ + readable - bytes.size();
        std::memcpy(data_, bytes.data(), bytes.size());
        size_ = bytes.size();
    }
    // MEM_RELEASE takes the address VirtualAlloc returned and a size of 0, so base_ is kept apart
    // from data_, which points inside the pages.
    ~GuardedBlock() { VirtualFree(base_, 0, MEM_RELEASE); }
    // A copy would release the same pages a second time.
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    const unsigned char* data() const { return data_; }
    const char* chars() const { return reinterpret_cast<const char*>(data_); }
    size_t size() const { return size_; }

private:
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// The array length counts the literal's own terminator, which is dropped, while NULs written
// inside stay: Lit("Hi\0\0") is 4 bytes. Building Bytes from a plain pointer would stop at the
// first NUL.
template <size_t N>
Bytes Lit(const char (&text)[N]) {
    return Bytes(text, N - 1);
}

// Most significant byte first: 5000 (0x1388) becomes 00 00 13 88.
Bytes Be32(uint32_t v) { return Bytes{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// Seven bits to a byte with the top bit clear: 201 is 128 + 73 and becomes 00 00 01 49. Only the
// low 28 bits of the value are kept.
Bytes Synchsafe(uint32_t v) {
    return Bytes{char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}

// A frame with a given size field (the real body may be shorter or longer).
Bytes FrameWithSize(const char* id, const Bytes& body, int version, uint32_t size, unsigned char flags2 = 0) {
    // Version 2 has a six-byte header, three letters and a three-byte size, with no flags, so
    // flags2 is ignored here.
    if (version == 2) return Bytes(id, 3) + Bytes{char(size >> 16), char(size >> 8), char(size)} + body;
    // Later versions have a ten-byte header: four letters, the size (synchsafe from version 4 on)
    // and two flag bytes, of which a test can set the second.
    return Bytes(id, 4) + (version >= 4 ? Synchsafe(size) : Be32(size)) + Bytes{0, char(flags2)} + body;
}
// The undamaged case: the size field tells the true length of the body.
Bytes Frame(const char* id, const Bytes& body, int version = 3, unsigned char flags2 = 0) {
    return FrameWithSize(id, body, version, uint32_t(body.size()), flags2);
}
// The tag's own size is synchsafe in each version, unlike the frame sizes, and leaves out the ten
// header bytes. The flags are byte 5 and the size bytes 6 to 9; the mutation test below writes to
// both places by number.
Bytes Tag(int version, const Bytes& frames, unsigned char flags = 0) {
    return Lit("ID3") + Bytes{char(version), 0, char(flags)} + Synchsafe(uint32_t(frames.size())) + frames;
}
// Encoding byte 0 is Latin-1, so a byte above 0x7F in the text comes back as two bytes of UTF-8.
Bytes Text0(const Bytes& text) { return Bytes(1, '\0') + text; }

// The length handed on comes from the tag's header, not from the string, so a wrong length would
// take the reader onto the no-access page.
std::string Find(const Bytes& tag, const char* id) {
    GuardedBlock block(tag);
    return FindId3v2Frame(block.data(), Id3v2BlockLength(block.data()), id);
}

// Each row builds one tag and looks up one frame. A size that doesn't fit ends the walk instead of
// being cut to what is there, so a good TIT2 behind a damaged frame isn't found either. In the
// wrapping row, 0xFFFFFFF6 plus the ten header bytes is 0 in 32 bits: a bounds check on such a sum
// would let it through.
TEST(Id3v2Frames, DamagedAndEncodedTagsGiveExactlyTheirText) {
    // Six bytes with the encoding byte, which is why the data length row announces 6.
    const Bytes hello = Text0("Hello");
    // With its encoding byte the body is 201 bytes, stored as 00 00 01 49. Read as a plain number
    // that is 329, past the end of this tag, so the title is found only if the size is decoded as
    // synchsafe.
    const Bytes longTitle(200, 'x');
    // Two pairs of rows look alike but count differently. The v2.3 extended header's size of 6
    // leaves out its own four bytes (ten in all), while the v2.4 size of 6 includes them. In the
    // unsynchronised v2.3 tag the frame size is patched from 5 to 4, the length after the 00
    // behind FF is removed; the v2.4 frame keeps 5, the length as stored.
    struct Case {
        const char* name;
        Bytes tag;
        // The four-letter name, even for the v2.2 row: there the tag holds TT2 and the lookup for
        // TIT2 must find it.
        const char* id;
        // The text in UTF-8 whatever the frame's encoding. It is a std::string so that a NUL
        // inside it, as between Rock and Pop, takes part in the comparison.
        std::string expected;
    } cases[] = {
        {"v2.3 plain size", Tag(3, Frame("TPE1", Text0("Band")) + Frame("TIT2", hello)), "TIT2", "Hello"},
        {"v2.4 synchsafe size above 127", Tag(4, Frame("TIT2", Text0(longTitle), 4)), "TIT2", longTitle},
        {"v2.2 three-letter frames", Tag(2, Frame("TT2", Text0("Old"), 2)), "TIT2", "Old"},
        {"not ID3", "XYZ" + Tag(3, Frame("TIT2", hello)).substr(3), "TIT2", ""},
        {"frame truncated by the tag end",
         Tag(3, FrameWithSize("TIT2", Text0("Hello"), 3, 50)), "TIT2", ""},
        {"frame size past the tag end after a good frame",
         Tag(3, Frame("TPE1", Text0("Band")) + FrameWithSize("TIT2", hello, 3, 1000)), "TIT2", ""},
        {"size 0xFFFFFFFF", Tag(3, FrameWithSize("TIT2", hello, 3, 0xFFFFFFFFu)), "TIT2", ""},
        {"size that wraps 32 bits to the next frame",
         Tag(3, FrameWithSize("TPE1", Text0("A"), 3, 0xFFFFFFF6u) + Frame("TIT2", hello)), "TIT2", ""},
        {"empty frame ends the walk", Tag(3, FrameWithSize("TPE1", "", 3, 0) + Frame("TIT2", hello)), "TIT2", ""},
        {"padding ends the walk", Tag(3, Bytes(20, '\0') + Frame("TIT2", hello)), "TIT2", ""},
        {"encoding byte only", Tag(3, Frame("TIT2", Bytes(1, '\0'))), "TIT2", ""},
        {"Latin-1", Tag(3, Frame("TIT2", Text0("Caf\xE9"))), "TIT2", "Caf\xC3\xA9"},
        {"Latin-1 trailing NULs", Tag(3, Frame("TIT2", Text0(Lit("Hi\0\0")))), "TIT2", "Hi"},
        {"UTF-16 FF FE", Tag(3, Frame("TIT2", Lit("\x01\xFF\xFE" "a\0b\0c\0\0\0"))), "TIT2", "abc"},
        {"UTF-16 FE FF", Tag(3, Frame("TIT2", Lit("\x01\xFE\xFF\0a\0b"))), "TIT2", "ab"},
        // Encoding 1: the first two bytes are the mark, whatever they hold.
        {"UTF-16 mark FE FE", Tag(3, Frame("TIT2", Lit("\x01\xFE\xFE" "a\0b\0"))), "TIT2", "ab"},
        {"UTF-16 mark FF FF", Tag(3, Frame("TIT2", Lit("\x01\xFF\xFF" "a\0b\0"))), "TIT2", "ab"},
        {"UTF-16 without mark", Tag(3, Frame("TIT2", Lit("\x01" "a\0b\0"))), "TIT2", "b"},
        {"UTF-16 odd last byte", Tag(3, Frame("TIT2", Lit("\x01\xFF\xFE" "a\0b"))), "TIT2", "a"},
        {"UTF-16 one byte", Tag(3, Frame("TIT2", Lit("\x01" "a"))), "TIT2", ""},
        {"UTF-16BE keeps U+FE01", Tag(3, Frame("TIT2", Lit("\x02\xFE\x01\0A"))), "TIT2", "\xEF\xB8\x81" "A"},
        {"UTF-16BE keeps U+FF21", Tag(3, Frame("TIT2", Lit("\x02\xFF\x21\0A"))), "TIT2", "\xEF\xBC\xA1" "A"},
        {"UTF-16BE with a mark", Tag(3, Frame("TIT2", Lit("\x02\xFE\xFF\0A"))), "TIT2", "A"},
        {"UTF-8 as stored", Tag(4, Frame("TIT2", "\x03\xC3\x87" "a", 4)), "TIT2", "\xC3\x87" "a"},
        {"UTF-8 keeps inner NUL", Tag(4, Frame("TCON", Lit("\x03Rock\0Pop\0"), 4)), "TCON",
         Lit("Rock\0Pop")},
        {"Latin-1 ends at NUL", Tag(3, Frame("TCON", Lit("\0Rock\0Pop"))), "TCON", "Rock"},
        {"unknown encoding", Tag(3, Frame("TIT2", "\x04Hello")), "TIT2", ""},
        {"v2.4 unsynchronised frame", Tag(4, Frame("TIT2", Lit("\0a\xFF\0b"), 4, 0x02)), "TIT2",
         "a\xC3\xBF" "b"},
        {"v2.4 data length", Tag(4, Frame("TIT2", Synchsafe(6) + hello, 4, 0x01)), "TIT2", "Hello"},
        {"v2.4 data length longer than the body", Tag(4, Frame("TIT2", Lit("\0\0"), 4, 0x01)), "TIT2", ""},
        {"v2.4 compressed frame skipped",
         Tag(4, Frame("TIT2", hello, 4, 0x08) + Frame("TIT2", Text0("Plain"), 4)), "TIT2", "Plain"},
        {"v2.3 tag unsynchronised",
         Tag(3, Frame("TIT2", Lit("\0a\xFF\0b")).replace(7, 1, 1, '\x04'), 0x80), "TIT2", "a\xC3\xBF" "b"},
        {"v2.3 extended header of 6", Tag(3, Be32(6) + Bytes(6, '\0') + Frame("TIT2", hello), 0x40), "TIT2", "Hello"},
        {"v2.4 extended header of 6", Tag(4, Synchsafe(6) + Bytes(2, '\x01') + Frame("TIT2", hello, 4), 0x40),
         "TIT2", "Hello"},
        {"extended header past the end", Tag(3, Be32(0xFFFFFFF0u) + Frame("TIT2", hello), 0x40), "TIT2", ""},
        {"comment", Tag(3, Frame("COMM", Lit("\0eng\0Nice"))), "COMM", "Nice"},
        {"UTF-16 comment after a description",
         Tag(3, Frame("COMM", Lit("\x01" "eng" "\xFF\xFE" "d\0\0\0" "\xFF\xFE" "o\0k\0"))), "COMM", "ok"},
        {"comment without terminator", Tag(3, Frame("COMM", Lit("\0engabc"))), "COMM", ""},
        {"comment too short", Tag(3, Frame("COMM", Lit("\0en"))), "COMM", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(c.tag, c.id), c.expected) << c.name;
}

// A capped lookup decodes only the first bytes of a huge value, whole
// characters of each encoding.
TEST(Id3v2Frames, CappedLookupsCutAtACharacterBoundary) {
    struct Case {
        const char* name;
        Bytes tag;
        const char* id;
        // Counts bytes of the stored text, not of the result. The encoding byte is outside it (4
        // gives "abcd") but a UTF-16 mark is inside: of 5 bytes the mark takes two, "a" two, and
        // the odd one is dropped. For a comment the count starts after the description, so 2 gives
        // "Ni".
        size_t maxBytes;
        std::string expected;
    } cases[] = {
        {"Latin-1", Tag(3, Frame("TIT2", Text0("abcdefg"))), "TIT2", 4, "abcd"},
        {"Latin-1 shorter than the cap", Tag(3, Frame("TIT2", Text0("ab"))), "TIT2", 4, "ab"},
        {"UTF-16 whole units", Tag(3, Frame("TIT2", Lit("\x01\xFF\xFE" "a\0b\0c\0"))), "TIT2", 5, "a"},
        {"UTF-8 before a split sequence", Tag(4, Frame("TIT2", "\x03" "ab\xC3\x87" "c", 4)), "TIT2", 3, "ab"},
        {"UTF-8 after a whole sequence", Tag(4, Frame("TIT2", "\x03" "ab\xC3\x87" "c", 4)), "TIT2", 4,
         "ab\xC3\x87"},
        {"comment", Tag(3, Frame("COMM", Lit("\0eng\0Nice"))), "COMM", 2, "Ni"},
    };
    for (const Case& c : cases) {
        GuardedBlock block(c.tag);
        EXPECT_EQ(FindId3v2Frame(block.data(), Id3v2BlockLength(block.data()), c.id, c.maxBytes), c.expected)
            << c.name;
    }
    // A 20 MiB title behind it costs no copy of its own: the lookup of the
    // frame after it and the capped title both come back.
    const Bytes huge = Tag(3, Frame("TIT2", Text0(Bytes(20u << 20, 'A'))) + Frame("TPE1", Text0("Band")));
    // The frames come to 20971546 bytes, which still fits the 28 bits of the tag's synchsafe size.
    GuardedBlock block(huge);
    // The walk has to step over the whole title to reach this frame, with no cap given.
    EXPECT_EQ(FindId3v2Frame(block.data(), Id3v2BlockLength(block.data()), "TPE1"), "Band");
    // Exactly 16384 letters: the cap is used in full, since the encoding byte isn't counted.
    EXPECT_EQ(FindId3v2Frame(block.data(), Id3v2BlockLength(block.data()), "TIT2", 16384), Bytes(16384, 'A'));
}

// A tag holding what a tagger writes: texts, a comment, and three chapters
// stored out of order, one untitled.
Bytes RichTag(int version) {
    // The element name with its zero, then start and end in milliseconds and two byte offsets left
    // unset as 0xFFFFFFFF: 19 bytes for a two-letter name, with the embedded frames after them.
    // Those must be built for the same version as the tag around them.
    auto chap = [&](const char* element, uint32_t startMs, const Bytes& sub) {
        return Frame("CHAP", Bytes(element) + Bytes(1, '\0') + Be32(startMs) + Be32(startMs + 1000) +
                                 Be32(0xFFFFFFFFu) + Be32(0xFFFFFFFFu) + sub,
                     version);
    };
    // The chapters lie in the order 60, 0 and 90.5 seconds, so a reader that doesn't sort is
    // noticed. The last one has no title frame and must be given a name. The 16 zero bytes at the
    // end are padding, which ends the walk before the end of the block.
    return Tag(version, Frame("TIT2", Text0("Song"), version) + Frame("TPE1", Lit("\x01\xFF\xFE" "B\0"), version) +
                            Frame("COMM", Lit("\0eng\0Fine"), version) +
                            chap("c2", 60000, Frame("TIT2", Text0("Caf\xE9"), version)) +
                            chap("c1", 0, Frame("TIT2", Lit("\x01\xFF\xFE" "I\0n\0"), version)) +
                            chap("c3", 90500, "") + Bytes(16, '\0'));
}

// The same path as Find: a guarded copy, and the length taken from the header.
std::vector<Chapter> ChaptersOf(const Bytes& tag) {
    GuardedBlock block(tag);
    return ReadId3Chapters(block.data(), Id3v2BlockLength(block.data()));
}

TEST(Id3v2Chapters, SortedTitledAndBounded) {
    // All frame sizes in this tag are below 128, where plain and synchsafe sizes are the same
    // bytes, so the two tags differ only in the version byte and must read alike.
    for (int version : {3, 4}) {
        auto chapters = ChaptersOf(RichTag(version));
        ASSERT_EQ(chapters.size(), 3u) << version;
        EXPECT_EQ(chapters[0].start, 0.0);
        EXPECT_EQ(chapters[0].title, L"In");
        EXPECT_EQ(chapters[1].start, 60.0);
        EXPECT_EQ(chapters[1].title, L"Caf\u00E9");
        // 90500 ms. The value is exact in binary, as are the other starts, so plain equality will
        // do.
        EXPECT_EQ(chapters[2].start, 90.5);
        EXPECT_EQ(chapters[2].title, L"Chapter 3");  // third in frame order
    }
    // A complete chapter from 5000 to 6000 ms with `rest` as its embedded frames, so each row that
    // yields a chapter expects a start of 5.0.
    auto body = [](const Bytes& rest) { return Lit("c1\0") + Be32(5000) + Be32(6000) + Be32(0) + Be32(0) + rest; };
    // Damage to a chapter's own fields drops the chapter; damage to a frame embedded in it costs
    // only the title, and the chapter keeps its time under a numbered name. A title frame with
    // nothing but its encoding byte is passed over, and the next TIT2 is taken.
    struct Case {
        const char* name;
        Bytes tag;
        size_t count;
        // Not compared when count is 0. The row without a mark expects both letters, "Ok", whereas
        // the plain frame lookup above takes the first two bytes as the mark and gives only "b"
        // for "ab".
        std::wstring title;
    } cases[] = {
        {"shorter than its fields", Tag(3, Frame("CHAP", Lit("c1\0") + Be32(5000))), 0, L""},
        {"identifier without zero", Tag(3, Frame("CHAP", Bytes(40, 'x'))), 0, L""},
        {"embedded size 0xFFFFFFFF", Tag(3, Frame("CHAP", body(FrameWithSize("TIT2", Text0("T"), 3, 0xFFFFFFFFu)))),
         1, L"Chapter 1"},
        {"embedded size wraps", Tag(3, Frame("CHAP", body(FrameWithSize("TPE1", "", 3, 0xFFFFFFF6u) +
                                                          Frame("TIT2", Text0("T"))))),
         1, L"Chapter 1"},
        {"embedded TIT2 of one byte skipped", Tag(3, Frame("CHAP", body(Frame("TIT2", Bytes(1, '\0')) +
                                                                        Frame("TIT2", Text0("Two"))))),
         1, L"Two"},
        // A chapter title in UTF-16: FE or FF first begins a mark; else no mark.
        {"UTF-16 title marked FE FE", Tag(3, Frame("CHAP", body(Frame("TIT2", Lit("\x01\xFE\xFE" "O\0k\0"))))), 1,
         L"Ok"},
        {"UTF-16 title marked FE FF", Tag(3, Frame("CHAP", body(Frame("TIT2", Lit("\x01\xFE\xFF\0O\0k"))))), 1, L"Ok"},
        {"UTF-16 title without mark", Tag(3, Frame("CHAP", body(Frame("TIT2", Lit("\x01" "O\0k\0"))))), 1, L"Ok"},
        {"CHAP size past the tag", Tag(3, FrameWithSize("CHAP", body(""), 3, 500)), 0, L""},
    };
    for (const Case& c : cases) {
        auto chapters = ChaptersOf(c.tag);
        // Stops the test before chapters[0] is read from an empty list.
        ASSERT_EQ(chapters.size(), c.count) << c.name;
        if (c.count) {
            EXPECT_EQ(chapters[0].start, 5.0) << c.name;
            EXPECT_EQ(chapters[0].title, c.title) << c.name;
        }
    }
}

// Small deterministic generator for the mutation runs.
struct Random {
    // Must not start at 0: shifts and exclusive ors of zero give zero for good.
    uint32_t state;
    // Fixed seeds and 32-bit arithmetic give the same sequence in each run, so a mutation that
    // fails comes back on the next run.
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// The texts found aren't compared with anything; what is tested is that no lookup touches the
// no-access page and that the length matches the block. RichTag is 194 bytes, ten of header and
// 184 of frames, and gets 2500 mutated copies for each version.
TEST(Id3v2Frames, MutatedTagsAreNeverReadPastTheirBlock) {
    Random random{12345};
    int found = 0;
    for (int version : {3, 4}) {
        const Bytes original = RichTag(version);
        for (int i = 0; i < 2500; ++i) {
            Bytes tag = original;
            const int changes = 1 + int(random.next() % 8);
            for (int k = 0; k < changes; ++k) {
                // Starts after the ten header bytes, so the declared size still matches the block
                // after these changes.
                size_t at = 10 + random.next() % (tag.size() - 10);
                switch (random.next() % 3) {
                // A random byte, an 0xFF (which inflates sizes and imitates UTF-16 marks), or a
                // single flipped bit, which leaves the rest of the field plausible.
                case 0: tag[at] = char(random.next()); break;
                case 1: tag[at] = '\xFF'; break;
                default: tag[at] ^= char(1u << (random.next() % 8)); break;
                }
            }
            // Sometimes the declared size shrinks, cutting frames short; the
            // block handed over is then that long, as the engine hands it.
            if (random.next() % 4 == 0) {
                // From 0 to 183 for the 184 bytes of frames, so at least one byte is cut and the
                // header stays whole.
                uint32_t size = random.next() % uint32_t(tag.size() - 10);
                tag = tag.substr(0, 10 + size);
                // Without the new size in the header, the declared length would reach past the
                // shortened block and the length check below would fail.
                tag.replace(6, 4, Synchsafe(size));
            }
            if (random.next() % 8 == 0) tag[5] = char(random.next());  // header flags
            GuardedBlock block(tag);
            const size_t length = Id3v2BlockLength(block.data());
            // Holds for random header flags too: the length must follow from the size field alone.
            ASSERT_EQ(length, block.size());
            for (const char* id : {"TIT2", "TPE1", "COMM", "TCON"})
                found += !FindId3v2Frame(block.data(), length, id).empty();
            found += int(ReadId3Chapters(block.data(), length).size());
        }
    }
    EXPECT_GT(found, 0);  // the mutations left much readable
}

TEST(VorbisChapters, Cases) {
    auto list = [](std::initializer_list<const char*> entries) {
        Bytes b;
        for (const char* e : entries) b += Bytes(e) + Bytes(1, '\0');
        // Each entry ends in a zero byte, and the empty string after the last one ends the list.
        return b + Bytes(1, '\0');
    };
    // Times are summed from their fields: 00:05:30.500 is 5 * 60 + 30.5 = 330.5, and 1:15 is 75.
    // The chapter number is compared as a number, so 010 and 10 are one chapter. 4294967297 is
    // 2^32 + 1 and would become chapter 1 if it wrapped; the row expects it to be ignored.
    struct Case {
        const char* name;
        Bytes comments;
        // In order of chapter number, even where the times run backwards. Chapter 1 is kept at
        // time 0, but chapter 2 with an unreadable time and chapter 3 with only a name are left
        // out.
        std::vector<Chapter> expected;
    } cases[] = {
        {"times and names",
         list({"TITLE=Book", "CHAPTER001=00:00:00.000", "CHAPTER001NAME=Intro", "CHAPTER002=00:05:30.500",
               "CHAPTER002NAME=Part two"}),
         {{0, L"Intro"}, {330.5, L"Part two"}}},
        {"lower case, two fields", list({"chapter02=1:15"}), {{75, L"Chapter 2"}}},
        {"one field", list({"CHAPTER1=42.5"}), {{42.5, L"Chapter 1"}}},
        {"name without time", list({"CHAPTER001=0", "CHAPTER003NAME=Outro"}), {{0, L"Chapter 1"}}},
        {"zero and no digits ignored", list({"CHAPTER0=00:01:00", "CHAPTERX=00:02:00"}), {}},
        {"leading zeros are one chapter", list({"CHAPTER010=00:01:00", "CHAPTER10NAME=Ten"}), {{60, L"Ten"}}},
        {"number order, not time order", list({"CHAPTER002=00:10:00", "CHAPTER003=00:05:00"}),
         {{600, L"Chapter 2"}, {300, L"Chapter 3"}}},
        {"a later mention wins", list({"CHAPTER2=10", "CHAPTER2=20"}), {{20, L"Chapter 2"}}},
        {"no pattern: time 0, dropped", list({"CHAPTER2=abc"}), {}},
        {"long digit run ignored", list({"CHAPTER99999999999999999999=00:01:00", "CHAPTER4294967297=5"}), {}},
        {"long run of leading zeros", list({"CHAPTER00000000000000000003=7"}), {{7, L"Chapter 3"}}},
        {"UTF-8 name", list({"CHAPTER1=0", "CHAPTER1NAME=Caf\xC3\xA9"}), {{0, L"Caf\u00E9"}}},
        {"other text after digits", list({"CHAPTER1X=5"}), {}},
    };
    for (const Case& c : cases) {
        // The reader is given no length, only the pointer. The list's last zero byte is the last
        // readable one, so missing the end of the list faults.
        GuardedBlock block(c.comments);
        auto chapters = ReadVorbisChapters(block.chars());
        ASSERT_EQ(chapters.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < chapters.size(); ++i) {
            // The start is computed from parsed text, hence a comparison that allows for rounding
            // in the last digits.
            EXPECT_DOUBLE_EQ(chapters[i].start, c.expected[i].start) << c.name;
            EXPECT_EQ(chapters[i].title, c.expected[i].title) << c.name;
        }
    }
    // A stream without comments: no list at all gives no chapters.
    EXPECT_TRUE(ReadVorbisChapters(nullptr).empty());
}

TEST(VorbisChapters, MutatedCommentsStayInsideTheirList) {
    const Bytes original = Lit("CHAPTER001=00:00:00.000\0CHAPTER001NAME=Intro\0CHAPTER002=00:05:30.500\0"
                                 "CHAPTER0000000002NAME=Two\0chapter3=1:15\0ARTIST=x\0\0");
    Random random{777};
    size_t total = 0;
    for (int i = 0; i < 4000; ++i) {
        Bytes comments = original;
        // The bound is drawn again before each pass. It is at least 1, so one change is certain,
        // and at most 6.
        for (int k = 0; k < 1 + int(random.next() % 6); ++k) {
            size_t at = random.next() % (comments.size() - 2);  // the list's end stays
            // Mostly characters the chapter pattern itself uses, so many changed entries still
            // look like chapters. The literal is split after \xFF because the C of CHAPTER would
            // otherwise be read as another hex digit.
            const char pool[] = "0123456789:.=\xFF" "CHAPTERNAME";
            // The - 1 keeps the pool's terminator out of the draw; a zero byte can still come from
            // the random branch and splits an entry or ends the list early.
            comments[at] = random.next() % 2 ? pool[random.next() % (sizeof pool - 1)] : char(random.next());
        }
        GuardedBlock block(comments);
        total += ReadVorbisChapters(block.chars()).size();
    }
    EXPECT_GT(total, 0u);
}

TEST(ChapterMoves, Cases) {
    // Chapters at 0, 60, 120, 180 (chapter 4 starts at 180).
    const std::vector<Chapter> list = {{0, L"a"}, {60, L"b"}, {120, L"c"}, {180, L"d"}};
    // The first chapter starts after the beginning of the item, so there is a stretch that belongs
    // to no chapter.
    const std::vector<Chapter> late = {{10, L"a"}, {20, L"b"}};
    // At 59.6 the start at 60 is only 0.4 s away and counts as reached, so "next" goes to 120; at
    // 59.4 it goes to 60. "Previous" returns to the start of the current chapter only after more
    // than 3 s in it: 183.5 goes to 180, but 183 goes to 120.
    struct Case {
        const char* name;
        bool next;
        const std::vector<Chapter>* chapters;
        double position;
        bool moves;
        double seekTo;
        // Counted from 0. It is -1 when the move goes to time 0 instead of to a chapter, even if
        // the first chapter starts there.
        int index;
        // True when "previous" is used early in the first chapter. Before the first of the late
        // chapters the seek also goes to 0, but this stays false.
        bool beginning;
    } cases[] = {
        {"next 0.4 s before a start skips it", true, &list, 59.6, true, 120, 2, false},
        {"next 0.6 s before a start goes there", true, &list, 59.4, true, 60, 1, false},
        {"next past the last", true, &list, 185, false, 0, -1, false},
        {"previous 3.5 s into chapter 4", false, &list, 183.5, true, 180, 3, false},
        {"previous 2 s into chapter 4", false, &list, 182, true, 120, 2, false},
        {"previous exactly 3 s into chapter 4", false, &list, 183, true, 120, 2, false},
        {"previous 2 s into chapter 1", false, &list, 2, true, 0, -1, true},
        {"previous before the first chapter", false, &late, 5, true, 0, -1, false},
        {"previous 5 s into the first of late chapters", false, &late, 15, true, 10, 0, false},
    };
    for (const Case& c : cases) {
        ChapterMove move = c.next ? PlanNextChapter(*c.chapters, c.position) : PlanPreviousChapter(*c.chapters, c.position);
        EXPECT_EQ(move.moves, c.moves) << c.name;
        // Without a move the other fields have no expected value.
        if (!c.moves) continue;
        EXPECT_EQ(move.seekTo, c.seekTo) << c.name;
        EXPECT_EQ(move.index, c.index) << c.name;
        EXPECT_EQ(move.beginning, c.beginning) << c.name;
    }
    EXPECT_FALSE(PlanNextChapter({}, 0).moves);
    EXPECT_FALSE(PlanPreviousChapter({}, 0).moves);
}

TEST(TagLists, ListsHeadersAndStreamTitles) {
    // The key is found in any case, and TITLESORT, which only begins like it, must not be taken
    // for it. An empty value and a missing list both read as an empty text.
    const Bytes ogg = Lit("title=Low\0TITLESORT=x\0ARTIST=\0\0");
    EXPECT_EQ(FindListTag(ogg.data(), "TITLE"), "Low");
    EXPECT_EQ(FindListTag(ogg.data(), "ARTIST"), "");
    EXPECT_EQ(FindListTag(nullptr, "TITLE"), "");
    // Each header is a string of its own after the status line; the value loses its leading spaces
    // and the trailing CR.
    const Bytes icy = Lit("ICY 200 OK\0icy-name:  Station One\r\0icy-br:128,64\0\0");
    EXPECT_EQ(FindHeaderValue(icy.data(), "icy-name"), "Station One");
    EXPECT_EQ(FindHeaderValue(icy.data(), "ICY-BR"), "128,64");
    // Here all the headers sit in one string, separated by line ends, so the search has to look at
    // lines inside an entry as well.
    const Bytes folded = Lit("HTTP/1.0 200 OK\r\nicy-genre: Jazz\r\n\0\0");
    EXPECT_EQ(FindHeaderValue(folded.data(), "icy-genre"), "Jazz");

    struct Case {
        const char* metadata;
        // The apostrophe in It's doesn't end the title; a closing quote at the very end of the
        // text does, even with no semicolon after it.
        const char* title;       // ExtractStreamTitle
        // With a text or title attribute the result is put together as artist and title: Band from
        // the part before the dash and Tune from text= give "Band - Tune". With only an artist
        // attribute the text stays as it is, and an empty artist takes its dash with it.
        const char* normalised;  // NormalisedStreamTitle of it
    } cases[] = {
        {"StreamTitle='It's Me - Song';StreamUrl='';", "It's Me - Song", "It's Me - Song"},
        {"StreamTitle='End'", "End", "End"},
        {"StreamTitle=\"Dq\";", "Dq", "Dq"},
        {"StreamTitle='';", "", ""},
        {"StreamUrl='x';", "", ""},
        {"StreamTitle='Band - text=\"Tune\" song_spot=\"M\"';", "Band - text=\"Tune\" song_spot=\"M\"", "Band - Tune"},
        {"StreamTitle='title=\"T\" artist=\"A\"';", "title=\"T\" artist=\"A\"", "A - T"},
        {"StreamTitle='artist=\"A\" - x';", "artist=\"A\" - x", "artist=\"A\" - x"},
        {"StreamTitle=' - Lead';", " - Lead", "Lead"},
    };
    for (const Case& c : cases) {
        std::string raw = ExtractStreamTitle(c.metadata, "StreamTitle");
        EXPECT_EQ(raw, c.title) << c.metadata;
        EXPECT_EQ(NormalisedStreamTitle(raw), c.normalised) << c.metadata;
    }
    EXPECT_EQ(ExtractStreamTitle(nullptr, "StreamTitle"), "");

    // The artist and title parts (keys 2 and 1 on a station).
    struct Split {
        const char* raw;
        const char* artist;
        const char* title;
    } splits[] = {
        {"title=\"T\" artist=\"A\"", "A", "T"},
        // An unclosed title attribute is not taken; the artist still is.
        {"artist=\"A\" title=\"T", "A", ""},
        {"title=\"T", "", "title=\"T"},
        {"artist=\"A\" - x", "artist=\"A\"", "x"},
        {"Band - text=\"Tune\"", "Band", "Tune"},
    };
    for (const Split& s : splits) {
        // Filled beforehand, so a part that is left unset instead of emptied shows up as "old".
        std::string artist = "old", title = "old";
        SplitStreamTitle(s.raw, artist, title);
        EXPECT_EQ(artist, s.artist) << s.raw;
        EXPECT_EQ(title, s.title) << s.raw;
    }
}

TEST(Id3v1Fields, PaddingTrackAndGenres) {
    // The fixed ID3v1 layout: title at 3, artist at 33, album at 63, comment at 97, then a zero
    // byte, the track and the genre. Each replace below puts in as many bytes as it takes out; a
    // text of another length would shift the fields behind it.
    Bytes block(128, '\0');
    block.replace(0, 3, "TAG");
    block.replace(3, 30, Bytes("Title") + Bytes(25, ' '));
    block.replace(33, 30, Bytes("Caf\xE9") + Bytes(26, ' '));
    // UTF-8 is read as UTF-8; a text that is not UTF-8 as Latin-1.
    block.replace(63, 30, Bytes("D\xC3\xA9j\xC3\xA0 vu") + Bytes(21, '\0'));
    // 28 bytes instead of 30, which leaves byte 125 zero for the track number. C3 followed by a
    // space is no UTF-8 sequence, so the field is read as Latin-1.
    block.replace(97, 28, Bytes("Fin \xC3") + Bytes(23, ' '));
    block[126] = 7;
    block[127] = 52;
    GuardedBlock guarded(block);
    EXPECT_EQ(Id3v1Text(guarded.chars(), Id3v1Field::Title), "Title");
    EXPECT_EQ(Id3v1Text(guarded.chars(), Id3v1Field::Artist), "Caf\xC3\xA9");
    EXPECT_EQ(Id3v1Text(guarded.chars(), Id3v1Field::Album), "D\xC3\xA9j\xC3\xA0 vu");
    EXPECT_EQ(Id3v1Text(guarded.chars(), Id3v1Field::Comment), "Fin \xC3\x83");
    EXPECT_EQ(Id3v1Track(guarded.chars()), "7");
    EXPECT_EQ(Id3v1GenreSpoken(guarded.chars()), "Electronic");
    EXPECT_EQ(Id3v1GenreShown(guarded.chars()), "52");
    // The two functions don't name the same genres: 17 is named by both, while 25 and 67 have a
    // name only when spoken and are shown as numbers. 125 is shown as its number but spoken as
    // nothing, and 255 is empty in both.
    struct Genre {
        unsigned char code;
        const char* shown;
        const char* spoken;
    } genres[] = {{17, "Rock", "Rock"}, {25, "25", "Euro-Techno"}, {67, "67", "Psychadelic"},
                  {125, "125", ""},     {255, "", ""}};
    for (const Genre& g : genres) {
        // The guarded copy still holds 52, so the changed block is passed directly.
        block[127] = char(g.code);
        EXPECT_EQ(Id3v1GenreShown(block.data()), g.shown) << int(g.code);
        EXPECT_EQ(Id3v1GenreSpoken(block.data()), g.spoken) << int(g.code);
    }
    // Byte 126 is a track number only behind a zero byte; with text in byte 125 it belongs to the
    // comment.
    block[125] = 'x';
    EXPECT_EQ(Id3v1Track(block.data()), "");
    EXPECT_EQ(Id3v1Text(nullptr, Id3v1Field::Title), "");
}

TEST(Id3v1Fields, AUtf8TextCutInsideACharacterAtItsLastByteStaysUtf8) {
    // "Déjà vu, déjà vu, déja" is 27 bytes; each row fills the 30 bytes of
    // the title with what a UTF-8 tagger cut there.
    const Bytes start = "D\xC3\xA9j\xC3\xA0 vu, d\xC3\xA9j\xC3\xA0 vu, d\xC3\xA9ja";
    ASSERT_EQ(start.size(), 27u);
    const struct {
        Bytes field;
        // An incomplete character at the end is dropped if the text before it already holds whole
        // multi-byte characters, which shows it is UTF-8. After 29 plain letters nothing shows
        // that, so C3 is read as the Latin-1 letter; the same happens when an E9 followed by a
        // plain letter has already ruled out UTF-8.
        Bytes read;
    } rows[] = {
        // é (2 bytes) cut after its first byte; € (3 bytes) after one or two.
        {start + "ab\xC3", start + "ab"},
        {start + "a\xE2\x82", start + "a"},
        {start + "ab\xE2", start + "ab"},
        // 𝄞 (4 bytes) cut after three.
        {start + "\xF0\x9D\x84", start},
        // Whole characters up to the end are plain UTF-8.
        {start + "a\xC3\xA9", start + "a\xC3\xA9"},
        // Latin-1: ASCII and one letter at the end is read as Latin-1 (Ã), and
        // so is a text that is not UTF-8 before the cut.
        {Bytes(29, 'a') + "\xC3", Bytes(29, 'a') + "\xC3\x83"},
        {Bytes("caf\xE9") + Bytes(25, 'a') + "\xC3", Bytes("caf\xC3\xA9") + Bytes(25, 'a') + "\xC3\x83"},
    };
    for (const auto& row : rows) {
        // The cut has to fall on the field's last byte, and a row of another length would also
        // change the size of the block.
        ASSERT_EQ(row.field.size(), 30u);
        Bytes block(128, '\0');
        block.replace(0, 3, "TAG");
        block.replace(3, 30, row.field);
        GuardedBlock guarded(block);
        EXPECT_EQ(Id3v1Text(guarded.chars(), Id3v1Field::Title), row.read) << row.field;
    }
}

TEST(FillFormat, TranslatedFormatsAreFilledSafely) {
    // The arguments are finished texts put in by order, so %d and %s take them alike and no number
    // is formatted here.
    EXPECT_EQ(FillFormat(L"%d kbit/s, %d Hz, %s", {L"192", L"44100", L"st\u00E9r\u00E9o"}),
              L"192 kbit/s, 44100 Hz, st\u00E9r\u00E9o");
    // The precision is skipped with its directive. In the damaged format below, %n uses up no
    // argument, so "a" goes to the first %s; the second %s and %d become empty and leave their
    // spaces, three in a row before 100%.
    EXPECT_EQ(FillFormat(L"%.0f kbps", {L"64"}), L"64 kbps");
    // A damaged translation: unknown directives stay, missing arguments are empty.
    EXPECT_EQ(FillFormat(L"%n %s %s %d 100%%", {L"a"}), L"%n a   100%");
}

} // namespace
