// AAC and MP4 files: what is no AAC, or an MP4 or ADTS file too damaged to
// decode, is refused with the format error; and the MP4 tag list read from
// moov/udta/meta/ilst, and the Nero chapters of moov/udta/chpl handed as the
// CHAP frames of an ID3v2 tag. AAC network bodies from a small HTTP server on
// 127.0.0.1 decode or are refused, never in a hang. (The decode itself is
// held against the native ffmpeg in ffmpeg_formats_test.cpp.)
#include <winsock2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bass.h"
#include "platform/bass/decode_pump.h"
#include "platform/bass/engine.h"
#include "platform/bass/ffmpeg/container_tags.h"
#include "platform/bass/ffmpeg/mp4_tags.h"
#include "platform/bass/tag_store.h"
#include "tests/platform_bass/ramp_decoder.h"
#include "tests/support/finishes_within.h"
#include "tests/support/test_paths.h"
#include "tests/support/web/web_server.h"

namespace {

std::string Be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Box(const std::string& type, const std::string& body) { return Be32(uint32_t(8 + body.size())) + type + body; }
std::string TextItem(const std::string& type, const std::string& text) {
    return Box(type, Box("data", Be32(1) + Be32(0) + text));
}

// A Nero chapter list: version 1 (reserved byte, 32-bit count) or version 0
// (one-byte count); entries of a 64-bit start in 100-ns units and a counted title.
std::string Chpl(int version, uint32_t count, const std::vector<std::pair<uint64_t, std::string>>& entries) {
    std::string body = std::string{char(version), 0, 0, 0};
    body += version == 1 ? std::string(1, '\0') + Be32(count) : std::string(1, char(count));
    for (const auto& [start, title] : entries)
        body += Be32(uint32_t(start >> 32)) + Be32(uint32_t(start)) + char(title.size()) + title;
    return Box("chpl", body);
}

// The tags an MP4 file's stream gets from its moov box.
void ReadMp4Tags(const std::wstring& path, bass_standin::TagStore& tags) {
    int error = 0;
    if (auto src = bass_standin::OpenFileByteSource(path, 0, 0, &error))
        bassffmpeg::ReadContainerTags(*src, bassffmpeg::Container::Mp4, tags);
}

std::string MoovWith(const std::string& udtaChildren) {
    return Box("mvhd", std::string(100, '\0')) + Box("udta", udtaChildren);
}

// Reads CHAP frames back the way the player does: v2.4 synchsafe sizes, the
// start in ms after the element id, the title from an embedded UTF-8 TIT2.
std::vector<std::pair<uint32_t, std::string>> ReadId3Chapters(const std::string& tag) {
    std::vector<std::pair<uint32_t, std::string>> out;
    auto u8 = [&](size_t at) { return uint32_t(uint8_t(tag[at])); };
    auto safe = [&](size_t at) { return u8(at) << 21 | u8(at + 1) << 14 | u8(at + 2) << 7 | u8(at + 3); };
    auto be = [&](size_t at) { return u8(at) << 24 | u8(at + 1) << 16 | u8(at + 2) << 8 | u8(at + 3); };
    if (tag.size() < 10 || tag.compare(0, 3, "ID3") != 0 || tag[3] != 4) return out;
    const size_t end = 10 + safe(6);
    EXPECT_EQ(end, tag.size());
    for (size_t pos = 10; pos + 10 < end && tag[pos] != 0;) {
        const size_t size = safe(pos + 4), data = pos + 10;
        if (size == 0 || data + size > end) break;
        if (tag.compare(pos, 4, "CHAP") == 0) {
            const size_t i = tag.find('\0', data) - data;
            std::string title;
            for (size_t at = i + 17; at + 10 < size;) {
                const size_t sub = safe(data + at + 4);
                if (tag.compare(data + at, 4, "TIT2") == 0 && sub > 1 && tag[data + at + 10] == 3) {
                    title = tag.substr(data + at + 11, sub - 1);
                    break;
                }
                at += 10 + sub;
            }
            out.emplace_back(be(data + i + 1), title);
        }
        pos = data + size;
    }
    return out;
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
        {"mp4 without decodable audio", broken, BASS_ERROR_FILEFORM},
        {"adts without decodable audio", adts, BASS_ERROR_FILEFORM},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BASS_MP4_StreamCreateFile(FALSE, c.path.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE), 0u) << c.what;
        EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.what;
        EXPECT_EQ(BASS_AAC_StreamCreateFile(FALSE, c.path.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE), 0u) << c.what;
        EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.what;
    }
    BASS_Free();
}

// ADTS frames of AAC LC, 44.1 kHz stereo: a valid header and a payload of
// zero bytes, frameBytes long each (header included).
std::string AdtsFrames(int count, int frameBytes) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const std::string header = {'\xFF', '\xF1', char(1 << 6 | 4 << 2), char(2 << 6 | (frameBytes >> 11)),
                                    char(frameBytes >> 3), char((frameBytes & 7) << 5 | 0x1F), '\xFC'};
        out += header + std::string(size_t(frameBytes - 7), '\0');
    }
    return out;
}

TEST(AacNetStreams, AacBodiesDecodeOrGiveTheCodecErrorAndNothingHangs) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    // One time-out bounds the whole open.
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 2500));
    const std::string adts = AdtsFrames(400, 200);
    web_test::WebServer server([&](SOCKET c, const web_test::Request& request, web_test::WebServer& self) {
        auto wait = [&] {
            for (int i = 0; i < 1000 && !self.Stopping(); ++i) Sleep(10);
        };
        auto ok = [&](const std::string& type, size_t length) {
            return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(length) +
                   "\r\nConnection: close\r\n\r\n";
        };
        if (request.path == "/silent") return wait();  // headers never come
        if (request.path == "/adts") web_test::WebServer::SendBytes(c, ok("audio/aac", adts.size()) + adts);
        if (request.path == "/stalls") {
            // A few frames, then nothing more of the promised body.
            web_test::WebServer::SendBytes(c, ok("audio/aac", adts.size()) + adts.substr(0, 2000));
            wait();
        }
        if (request.path == "/text") web_test::WebServer::SendBytes(c, ok("audio/aac", 40) + std::string(40, 'x'));
        if (request.path == "/mp3ish") web_test::WebServer::SendBytes(c, ok("audio/mpeg", 4000) + std::string("\xFF\xFB\x90\x00", 4) + std::string(3996, '\0'));
    });
    ASSERT_NE(server.Port(), 0);
    using Opener = HSTREAM(WINAPI*)(const char*, DWORD, DWORD, DOWNLOADPROC*, void*);
    const Opener aacOpener = BASS_AAC_StreamCreateURL, anyOpener = BASS_StreamCreateURL;
    struct Case {
        const char* what;
        Opener open;
        const char* path;
        int error;
        bool mayDecode;  // a stream instead: frames of silence decode
        int otherError = 0;   // also acceptable, where it depends on timing
    };
    const Case cases[] = {
        {"adts through bass_aac", aacOpener, "/adts", BASS_ERROR_FILEFORM, true},
        {"adts through the core", anyOpener, "/adts", BASS_ERROR_FILEFORM, true},
        {"adts that stalls", aacOpener, "/stalls", BASS_ERROR_TIMEOUT, true, BASS_ERROR_FILEFORM},
        {"text labelled aac", aacOpener, "/text", BASS_ERROR_FILEFORM, false},
        {"mpeg audio to bass_aac", aacOpener, "/mp3ish", BASS_ERROR_FILEFORM, false},
        {"never answers", aacOpener, "/silent", BASS_ERROR_TIMEOUT, false},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const HSTREAM s = c.open(server.Url(c.path).c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
        const int error = BASS_ErrorGetCode();
        if (s != 0 && c.mayDecode) {
            // It decodes: the frames come and the stream ends or stalls.
            std::vector<float> pcm(4096);
            for (int i = 0; i < 200 && BASS_ChannelIsActive(s) != BASS_ACTIVE_STOPPED; ++i) {
                if (BASS_ChannelGetData(s, pcm.data(), DWORD(pcm.size() * sizeof(float)) | BASS_DATA_FLOAT) == DWORD(-1))
                    break;
                if (BASS_ChannelIsActive(s) == BASS_ACTIVE_STALLED) Sleep(10);
            }
            EXPECT_TRUE(BASS_StreamFree(s)) << c.what;
        } else {
            EXPECT_EQ(s, 0u) << c.what;
            if (error != c.otherError) EXPECT_EQ(error, c.error) << c.what;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_LT(ms.count(), 4000) << c.what;  // one time-out and a little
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
    const std::string list = bassffmpeg::Mp4TagListFromMoov(moov);
    EXPECT_EQ(list, std::string("Title=A Title\0Artist=Someone\0Date=2024\0Track=7/12\0\0", 51));
    // A box claiming more than its parent holds ends the walk without reading past it.
    std::string damaged = moov;
    damaged.replace(damaged.find("ilst") - 4, 4, Be32(0x7fffffff));
    EXPECT_EQ(bassffmpeg::Mp4TagListFromMoov(damaged), "");
    EXPECT_EQ(bassffmpeg::Mp4TagListFromMoov(""), "");
}

// The file's top-level walk: a 64-bit box size of 2^63 or more is a size
// beyond the file, not a step back (which would walk in a circle).
TEST(Mp4Tags, HugeBoxSizesEndTheFileWalk) {
    testing_support::TempDir dir;
    const std::string ilst = Box("ilst", TextItem("\xA9nam", "Behind"));
    const std::string moov = Box("moov", Box("udta", Box("meta", Be32(0) + Box("hdlr", std::string(25, '\0')) + ilst)));
    const std::string ftyp = Box("ftyp", "M4A " + Be32(0));
    for (uint64_t size : {uint64_t(1) << 63, ~uint64_t(0) - uint64_t(ftyp.size()) + 1, ~uint64_t(0)}) {
        const std::string big = Be32(1) + "free" + Be32(uint32_t(size >> 32)) + Be32(uint32_t(size));
        const std::wstring path = dir.file(L"huge.m4a");
        ASSERT_TRUE(testing_support::WriteFileBytes(path, ftyp + big + moov));
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto tags = std::make_shared<bass_standin::TagStore>();
        std::thread walk([=] {
            ReadMp4Tags(path, *tags);
            *done = true;
        });
        for (int i = 0; i < 200 && !*done; ++i) Sleep(10);
        if (!*done) {
            walk.detach();
            FAIL() << "the walk does not end for size " << size;
        }
        walk.join();
        EXPECT_EQ(tags->get(BASS_TAG_MP4), nullptr);
    }
}

TEST(Mp4Chapters, NeroChaptersBecomeId3ChapFrames) {
    using Chapters = std::vector<std::pair<uint32_t, std::string>>;
    // A title over 127 bytes makes the synchsafe frame sizes differ from plain ones.
    const std::string longTitle(200, 'x');
    const Chapters expected = {
        {0, "Intro"}, {330500, ""}, {3723004, "Caf\xC3\xA9 \xE2\x80\x94 end"}, {3723005, longTitle}};
    const std::vector<std::pair<uint64_t, std::string>> entries = {
        {0, "Intro"}, {3305000000ull, ""}, {37230040000ull, "Caf\xC3\xA9 \xE2\x80\x94 end"}, {37230059999ull, longTitle}};
    for (int version : {0, 1}) {
        const std::string moov = MoovWith(Box("meta", Be32(0) + Box("ilst", TextItem("\xA9nam", "Book"))) +
                                          Chpl(version, 4, entries));
        Chapters parsed;
        for (const auto& c : bassffmpeg::Mp4ChaptersFromMoov(moov)) parsed.emplace_back(c.startMs, c.title);
        EXPECT_EQ(parsed, expected) << "version " << version;
        EXPECT_EQ(ReadId3Chapters(bassffmpeg::Id3ChapterTag(bassffmpeg::Mp4ChaptersFromMoov(moov))), expected);
    }
    EXPECT_EQ(bassffmpeg::Id3ChapterTag({}), "");

    // From a file on disk, as the MP4 stream gets its tags: the item list and
    // the chapter block side by side; a file without chpl gets no ID3v2 block.
    testing_support::TempDir dir;
    const std::wstring withChapters = dir.file(L"book.m4b"), without = dir.file(L"song.m4a");
    const std::string ftyp = Box("ftyp", "M4A " + Be32(0) + "isom");
    const std::string ilst = Box("meta", Be32(0) + Box("ilst", TextItem("\xA9nam", "Book")));
    ASSERT_TRUE(testing_support::WriteFileBytes(withChapters, ftyp + Box("moov", MoovWith(ilst + Chpl(1, 4, entries))) +
                                                                  Box("mdat", std::string(64, '\x11'))));
    ASSERT_TRUE(testing_support::WriteFileBytes(without, ftyp + Box("moov", MoovWith(ilst))));
    bass_standin::TagStore tags, plain;
    ReadMp4Tags(withChapters, tags);
    ReadMp4Tags(without, plain);
    ASSERT_NE(tags.get(BASS_TAG_ID3V2), nullptr);
    const std::string block(tags.get(BASS_TAG_ID3V2), 10 + (uint8_t(tags.get(BASS_TAG_ID3V2)[8]) << 7 |
                                                            uint8_t(tags.get(BASS_TAG_ID3V2)[9])));
    EXPECT_EQ(ReadId3Chapters(block), expected);
    EXPECT_STREQ(tags.get(BASS_TAG_MP4), "Title=Book");
    EXPECT_EQ(plain.get(BASS_TAG_ID3V2), nullptr);
    EXPECT_STREQ(plain.get(BASS_TAG_MP4), "Title=Book");
}

TEST(Mp4Chapters, DamagedChapterBoxesGiveOnlyCompleteEntries) {
    const std::vector<std::pair<uint64_t, std::string>> two = {{10000000, "One"}, {20000000, "Two"}};
    std::string pastParent = Chpl(1, 2, two);
    pastParent.replace(0, 4, Be32(0x7fffffff));
    std::string titleCut = Chpl(1, 2, two);
    titleCut.resize(titleCut.size() - 2);
    titleCut.replace(0, 4, Be32(uint32_t(titleCut.size())));
    std::string firstCut = Chpl(0, 1, {{10000000, "One"}});
    firstCut.resize(firstCut.size() - 7);
    firstCut.replace(0, 4, Be32(uint32_t(firstCut.size())));
    struct Case {
        const char* what;
        std::string udta;
        std::vector<uint32_t> starts;
    };
    const Case cases[] = {
        {"box larger than its parent", pastParent, {}},
        {"header only", Box("chpl", std::string("\x01\0\0\0\0\0\0", 7)), {}},
        {"empty box", Box("chpl", ""), {}},
        {"unknown version", Chpl(2, 2, two), {}},
        {"first entry cut", firstCut, {}},
        {"count beyond the entries", Chpl(1, 0xFFFFFFFF, two), {1000, 2000}},
        {"second title cut", titleCut, {1000}},
        {"start past 32-bit ms", Chpl(0, 2, {{uint64_t(0x100000000ull) * 10000, "Far"}, {20000000, "Two"}}), {2000}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> starts;
        for (const auto& ch : bassffmpeg::Mp4ChaptersFromMoov(MoovWith(c.udta))) starts.push_back(ch.startMs);
        EXPECT_EQ(starts, c.starts) << c.what;
    }
    EXPECT_TRUE(bassffmpeg::Mp4ChaptersFromMoov("").empty());
}


// AAC files decode ahead on a thread of their own (the decoder standing in for
// FFmpeg's here is a slow one): a reader other than the mixing
// thread still gets the whole length in one read, a seek lands on its frame,
// an opener's refusal is the open's error, and a stream freed while its
// decoder works ends at once.
constexpr int64_t kFrames = 44100 * 3;

TEST(AacFiles, DecodedAheadAStreamKeepsItsWholeLengthAndExactSeeks) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    int error = BASS_OK;
    // A slow decoder of small reads within the ring, and one that gives
    // all it is asked, through a ring it goes round several times (its
    // reads end where the ring does).
    const struct {
        const char* what;
        int64_t frames;
        DWORD readMs;
        int maxPerRead;
    } cases[] = {
        {"slow small reads", kFrames, 2, 1024},
        {"reads as large as asked, round the ring", kFrames * 4, 0, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto log = std::make_shared<testing_support::RampLog>();
        auto decoder = bass_standin::OpenDecodedAhead(
            [log, c](int*) { return std::make_unique<testing_support::RampDecoder>(c.frames, log, c.readMs, c.maxPerRead); },
            5000, &error);
        ASSERT_TRUE(decoder) << error;
        const HSTREAM h = bass_standin::CreateDecoderStream(std::move(decoder), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, "");
        ASSERT_NE(h, 0u);
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(c.frames) * 8);
        std::vector<float> all(size_t(c.frames) * 2 + 64);
        ASSERT_EQ(BASS_ChannelGetData(h, all.data(), DWORD(all.size() * 4) | BASS_DATA_FLOAT), DWORD(c.frames * 8));
        int64_t firstWrong = 0;
        while (firstWrong < c.frames * 2 && all[size_t(firstWrong)] == float(firstWrong)) ++firstWrong;
        EXPECT_EQ(firstWrong, c.frames * 2) << "not the decoder's frames in order";
        EXPECT_NE(log->lastReader.load(), GetCurrentThreadId()) << "the decoder ran on the reader's thread";

        for (const int64_t frame : {int64_t(100000), int64_t(7), c.frames - 10}) {
            ASSERT_TRUE(BASS_ChannelSetPosition(h, QWORD(frame) * 8, BASS_POS_BYTE)) << frame;
            float two[2] = {-1, -1};
            ASSERT_EQ(BASS_ChannelGetData(h, two, 8 | BASS_DATA_FLOAT), 8u) << frame;
            EXPECT_EQ(two[0], float(frame * 2)) << frame;
            EXPECT_EQ(two[1], float(frame * 2 + 1)) << frame;
        }
        BASS_StreamFree(h);
    }

    auto refused = bass_standin::OpenDecodedAhead(
        [](int* e) -> std::unique_ptr<bass_standin::Decoder> {
            *e = BASS_ERROR_CODEC;
            return nullptr;
        },
        5000, &error);
    EXPECT_FALSE(refused);
    EXPECT_EQ(error, BASS_ERROR_CODEC);

    // A decoder that takes a long while per read: freeing waits for no more
    // than the read in flight.
    auto slowLog = std::make_shared<testing_support::RampLog>();
    auto slow = bass_standin::OpenDecodedAhead(
        [slowLog](int*) { return std::make_unique<testing_support::RampDecoder>(kFrames * 100, slowLog, 150); }, 5000,
        &error);
    ASSERT_TRUE(slow);
    const HSTREAM s = bass_standin::CreateDecoderStream(std::move(slow), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, "");
    const ULONGLONG before = GetTickCount64();
    BASS_StreamFree(s);
    EXPECT_LT(GetTickCount64() - before, 2000u);
    BASS_Free();
}

// A seek whose decoder takes long holds its caller (a window's thread) a
// bounded while only: the seek is taken, and once the decoder is through, the
// frames come from the new position; a seek that fails after all ends the
// stream. A decoder whose thread ends in a fault ends the stream as well, and
// a seek then is refused at once.
TEST(AacFiles, DecodedAheadSeeksHoldTheCallerABoundedWhile) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    int error = BASS_OK;
    auto open = [&](const std::shared_ptr<testing_support::RampLog>& log) {
        auto d = bass_standin::OpenDecodedAhead(
            [log](int*) { return std::make_unique<testing_support::RampDecoder>(kFrames, log, 2); }, 5000, &error);
        return d ? bass_standin::CreateDecoderStream(std::move(d), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, "") : 0u;
    };
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(gate, nullptr);
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the seek fails" : "the seek succeeds");
        auto log = std::make_shared<testing_support::RampLog>();
        const HSTREAM h = open(log);
        ASSERT_NE(h, 0u) << error;
        float two[2] = {-1, -1};
        ASSERT_EQ(BASS_ChannelGetData(h, two, 8 | BASS_DATA_FLOAT), 8u);
        ResetEvent(gate);
        log->seeksFail = fails;
        log->seekGate = gate;
        BOOL taken = FALSE;
        // The decoder's seek waits 20 s for the gate; the caller far less.
        EXPECT_TRUE(testing_support::FinishesWithin(5000, [&] {
            taken = BASS_ChannelSetPosition(h, QWORD(100000) * 8, BASS_POS_BYTE);
        }));
        EXPECT_TRUE(taken);
        SetEvent(gate);
        const DWORD got = BASS_ChannelGetData(h, two, 8 | BASS_DATA_FLOAT);
        if (fails) {
            EXPECT_EQ(got, DWORD(-1));
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
        } else {
            EXPECT_EQ(got, 8u);
            EXPECT_EQ(two[0], float(100000 * 2));
        }
        BASS_StreamFree(h);
    }
    CloseHandle(gate);

    auto log = std::make_shared<testing_support::RampLog>();
    const HSTREAM h = open(log);
    ASSERT_NE(h, 0u) << error;
    log->readsThrow = true;
    std::vector<float> buf(size_t(kFrames) * 2);
    // What was decoded before the fault, then the end.
    DWORD got = 0;
    for (int i = 0; i < 100 && got != DWORD(-1); ++i) got = BASS_ChannelGetData(h, buf.data(), 65536 | BASS_DATA_FLOAT);
    EXPECT_EQ(got, DWORD(-1));
    BOOL taken = TRUE;
    EXPECT_TRUE(testing_support::FinishesWithin(5000, [&] { taken = BASS_ChannelSetPosition(h, 8000, BASS_POS_BYTE); }));
    EXPECT_FALSE(taken);
    BASS_StreamFree(h);
    BASS_Free();
}

} // namespace
