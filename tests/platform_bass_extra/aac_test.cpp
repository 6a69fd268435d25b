// AAC and MP4 files: what is no AAC is refused with the format error, an
// MP4 that Media Foundation cannot decode (or no Media Foundation at all, as
// under Wine without its media back end) with the codec error; and the MP4
// tag list read from moov/udta/meta/ilst.
#include <gtest/gtest.h>

#include <string>

#include "bass.h"
#include "platform/bass/aac/mp4_tags.h"
#include "tests/support/test_paths.h"

namespace {

std::string Be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Box(const std::string& type, const std::string& body) { return Be32(uint32_t(8 + body.size())) + type + body; }
std::string TextItem(const std::string& type, const std::string& text) {
    return Box(type, Box("data", Be32(1) + Be32(0) + text));
}

TEST(AacFiles, RefusalsCarryTheirErrorCodes) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    testing_support::TempDir dir;
    const std::wstring text = dir.file(L"notes.m4a"), broken = dir.file(L"broken.m4a"), adts = dir.file(L"x.aac");
    testing_support::WriteFileBytes(text, "just some text, no audio at all");
    testing_support::WriteFileBytes(broken, Box("ftyp", "M4A " + Be32(0) + "isom") + std::string(3000, '\x5a'));
    testing_support::WriteFileBytes(adts, std::string("\xFF\xF1\x50\x80", 4) + std::string(2000, '\0'));
    struct Case {
        const char* what;
        std::wstring path;
        int error;
    };
    const Case cases[] = {
        {"missing file", dir.file(L"none.m4a"), BASS_ERROR_FILEOPEN},
        {"text", text, BASS_ERROR_FILEFORM},
        {"mp4 without decodable audio", broken, BASS_ERROR_CODEC},
        {"adts without decodable audio", adts, BASS_ERROR_CODEC},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BASS_MP4_StreamCreateFile(FALSE, c.path.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE), 0u) << c.what;
        EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.what;
        EXPECT_EQ(BASS_AAC_StreamCreateFile(FALSE, c.path.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE), 0u) << c.what;
        EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.what;
    }
    BASS_Free();
}

TEST(Mp4Tags, IlstItemsBecomeTheTagList) {
    const std::string ilst = Box("ilst", TextItem("\xA9nam", "A Title") + TextItem("\xA9" "ART", "Someone") +
                                             TextItem("\xA9" "day", "2024") +
                                             Box("trkn", Box("data", Be32(0) + Be32(0) + std::string("\0\0\0\x07\0\x0c\0\0", 8))) +
                                             TextItem("xxxx", "ignored"));
    const std::string moov = Box("mvhd", std::string(100, '\0')) +
                             Box("udta", Box("meta", Be32(0) + Box("hdlr", std::string(25, '\0')) + ilst));
    const std::string list = bassaac::Mp4TagListFromMoov(moov);
    EXPECT_EQ(list, std::string("Title=A Title\0Artist=Someone\0Date=2024\0Track=7/12\0\0", 51));
    // A box claiming more than its parent holds ends the walk without reading past it.
    std::string damaged = moov;
    damaged.replace(damaged.find("ilst") - 4, 4, Be32(0x7fffffff));
    EXPECT_EQ(bassaac::Mp4TagListFromMoov(damaged), "");
    EXPECT_EQ(bassaac::Mp4TagListFromMoov(""), "");
}

} // namespace
