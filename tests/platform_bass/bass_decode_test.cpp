// Decoding through the engine: exact lengths, whole-file reads, seeks, and
// the tag blocks of each format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#define PSAPI_VERSION 2
#include <windows.h>
#include <psapi.h>

#include <mpg123.h>

#include "bass.h"
#include "platform/bass/byte_source.h"
#include "platform/bass/decoder.h"
#include "platform/bass/id3v2_tag.h"
#include "platform/bass/tag_store.h"
#include "tests/platform_bass/bass_test_util.h"
#include "tests/support/test_paths.h"

using namespace bass_test;

namespace {

static const DWORD kDecodeFlags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

double Rms(const std::vector<float>& v, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count && i < v.size(); ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(count ? count : 1));
}

struct FormatCase {
    const wchar_t* file;
    DWORD rate;
    QWORD frames;      // exact decoded length of the 3 s tone
};

class DecodeFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DecodeFormats, WholeLengthInOneReadThenSeekLandsExactly) {
    const FormatCase& fc = GetParam();
    Engine engine;
    ASSERT_TRUE(engine.ok);
    HSTREAM h = BASS_StreamCreateFile(FALSE, Fixture(fc.file).c_str(), 0, 0, kDecodeFlags);
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, fc.rate);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_TRUE(info.flags & BASS_SAMPLE_FLOAT);

    const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    EXPECT_EQ(len, fc.frames * 2 * 4);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, len), 3.0, 0.001);

    std::vector<float> all(size_t(len / 4) + 4096, 0.0f);
    DWORD got = BASS_ChannelGetData(h, all.data(), DWORD(len + 4096 * 4) | BASS_DATA_FLOAT);
    EXPECT_EQ(got, DWORD(len));
    EXPECT_GT(Rms(all, size_t(len / 4) / 2, 4410), 0.2);      // the tone, not silence
    EXPECT_EQ(BASS_ChannelGetData(h, all.data(), 4096 | BASS_DATA_FLOAT), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED));

    // Back into the middle: position exact, data continue as the tone.
    const QWORD at = BASS_ChannelSeconds2Bytes(h, 1.5);
    ASSERT_TRUE(BASS_ChannelSetPosition(h, at, BASS_POS_BYTE | BASS_POS_FLUSH));
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), at);
    std::vector<float> part(8820);
    EXPECT_EQ(BASS_ChannelGetData(h, part.data(), DWORD(part.size() * 4) | BASS_DATA_FLOAT), DWORD(part.size() * 4));
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), at + part.size() * 4);
    EXPECT_GT(Rms(part, 0, part.size()), 0.2);
    // The same sample as read straight through: of nearby alignments, none
    // matches better (lossy decoders differ slightly after a jump).
    const size_t base = size_t(at / 4);
    int bestLag = 99;
    double best = 1e30;
    for (int lag = -4; lag <= 4; ++lag) {
        double err = 0;
        for (size_t i = 2000; i < part.size(); ++i) {
            double d = part[i] - all[size_t(long(base + i) + lag * 2)];
            err += d * d;
        }
        if (err < best) { best = err; bestLag = lag; }
    }
    EXPECT_EQ(bestLag, 0);

    EXPECT_FALSE(BASS_ChannelSetPosition(h, len + 4 * 2 * 44100, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    EXPECT_TRUE(BASS_StreamFree(h));
}

// Reads of any size, down to one frame and across the decoders' own blocks
// (an MPEG frame holds 1152), give exactly the samples of one whole read,
// also after a seek.
TEST_P(DecodeFormats, ReadsOfAnySizeGiveTheSamplesOfOneWholeRead) {
    const FormatCase& fc = GetParam();
    Engine engine;
    ASSERT_TRUE(engine.ok);
    auto readAll = [](HSTREAM h, const std::vector<DWORD>& sizes) {
        std::vector<float> out, buf(size_t(*std::max_element(sizes.begin(), sizes.end())) * 2);
        for (size_t i = 0;; ++i) {
            const DWORD frames = sizes[i % sizes.size()];
            const DWORD got = BASS_ChannelGetData(h, buf.data(), frames * 8 | BASS_DATA_FLOAT);
            if (got == DWORD(-1) || got == 0) break;
            out.insert(out.end(), buf.begin(), buf.begin() + got / 4);
        }
        return out;
    };
    HSTREAM whole = BASS_StreamCreateFile(FALSE, Fixture(fc.file).c_str(), 0, 0, kDecodeFlags);
    HSTREAM pieces = BASS_StreamCreateFile(FALSE, Fixture(fc.file).c_str(), 0, 0, kDecodeFlags);
    ASSERT_NE(whole, 0u);
    ASSERT_NE(pieces, 0u);
    const std::vector<float> expected = readAll(whole, {DWORD(fc.frames + 10)});
    ASSERT_EQ(expected.size(), size_t(fc.frames) * 2);
    const std::vector<float> got = readAll(pieces, {1, 7, 1151, 1152, 1153, 3000, 17});
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the samples differ";

    // From the middle, both ways again.
    const QWORD at = BASS_ChannelSeconds2Bytes(whole, 1.25);
    ASSERT_TRUE(BASS_ChannelSetPosition(whole, at, BASS_POS_BYTE));
    ASSERT_TRUE(BASS_ChannelSetPosition(pieces, at, BASS_POS_BYTE));
    const std::vector<float> tailWhole = readAll(whole, {DWORD(fc.frames)});
    const std::vector<float> tailPieces = readAll(pieces, {5, 1152, 999});
    ASSERT_EQ(tailWhole.size(), size_t(fc.frames * 2 - at / 4));
    EXPECT_TRUE(tailPieces == tailWhole) << "the samples after a seek differ";
    BASS_StreamFree(whole);
    BASS_StreamFree(pieces);
}

// The engine decodes MPEG frames straight into the caller's buffer: what it
// hands out is what mpg123's own reading gives, gapless trimming included.
TEST(DecodeMp3, SamplesAreThoseOfMpg123sOwnRead) {
    Engine engine;
    ASSERT_TRUE(engine.ok);
    const std::wstring path = Fixture(L"tone.mp3");
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    ASSERT_NE(mh, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_QUIET, 0);
    const std::string bytes = testing_support::ReadFileBytes(path);
    ASSERT_EQ(mpg123_open_feed(mh), MPG123_OK);
    std::vector<float> reference(size_t(132300) * 2 + 8192);
    size_t done = 0;
    int r = mpg123_decode(mh, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          reinterpret_cast<unsigned char*>(reference.data()), reference.size() * 4, &done);
    size_t total = done;
    while (r == MPG123_OK || r == MPG123_NEW_FORMAT) {
        r = mpg123_decode(mh, nullptr, 0, reinterpret_cast<unsigned char*>(reference.data()) + total,
                          reference.size() * 4 - total, &done);
        total += done;
        if (done == 0 && r != MPG123_NEW_FORMAT) break;
    }
    mpg123_delete(mh);
    reference.resize(total / 4);

    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFlags);
    ASSERT_NE(h, 0u);
    std::vector<float> ours(reference.size() + 4096);
    const DWORD got = BASS_ChannelGetData(h, ours.data(), DWORD(ours.size() * 4) | BASS_DATA_FLOAT);
    BASS_StreamFree(h);
    ASSERT_NE(got, DWORD(-1));
    ours.resize(got / 4);
    // A feed decoder cannot know the end padding: compare what both have.
    ASSERT_GE(reference.size(), ours.size() - 1152 * 2);
    const size_t n = std::min(ours.size(), reference.size());
    ASSERT_GT(n, size_t(44100));
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + n, reference.begin()));
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFormats,
                         ::testing::Values(FormatCase{L"tone.wav", 44100, 132300}, FormatCase{L"tone.mp3", 44100, 132300},
                                           FormatCase{L"tone.flac", 44100, 132300}, FormatCase{L"tone.ogg", 44100, 132300},
                                           FormatCase{L"tone.opus", 48000, 144000}));

TEST(DecodeTags, VorbisCommentListsOfEncodedFiles) {
    Engine engine;
    for (const wchar_t* f : {L"tone.flac", L"tone.ogg", L"tone.opus"}) {
        HSTREAM h = BASS_StreamCreateFile(FALSE, Fixture(f).c_str(), 0, 0, kDecodeFlags);
        ASSERT_NE(h, 0u) << f;
        auto entries = SplitList(BASS_ChannelGetTags(h, BASS_TAG_OGG));
        bool title = false, artist = false;
        for (auto& e : entries) {
            title = title || e == "TITLE=Tone" || e == "title=Tone";
            artist = artist || e == "ARTIST=Generator" || e == "artist=Generator";
        }
        EXPECT_TRUE(title && artist) << f;
        EXPECT_EQ(BASS_ChannelGetTags(h, BASS_TAG_ID3), nullptr) << f;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
        BASS_StreamFree(h);
    }
    HSTREAM mp3 = BASS_StreamCreateFile(FALSE, Fixture(L"tone.mp3").c_str(), 0, 0, kDecodeFlags);
    ASSERT_NE(mp3, 0u);
    const char* v2 = BASS_ChannelGetTags(mp3, BASS_TAG_ID3V2);
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(std::memcmp(v2, "ID3", 3), 0);
    float kbps = 0;
    EXPECT_TRUE(BASS_ChannelGetAttribute(mp3, BASS_ATTRIB_BITRATE, &kbps));
    EXPECT_NEAR(kbps, 128.0, 12.0);
    BASS_StreamFree(mp3);
}

// A WAV carrying every kind of tag it can: ID3v2 before RIFF, LIST INFO, an
// "id3 " chunk is not added here (one ID3v2 source at a time), APE and ID3v1 after.
TEST(DecodeTags, WavWithId3v2InfoApeAndId3v1KeepsExactLength) {
    testing_support::TempDir dir;
    Engine engine;
    WavParts p;
    p.samples = Pcm16Bytes(Tone16(44100, 2, 0.5));
    p.id3v2Prefix = Id3v2Tag({{"TIT2", "Prefix Title"}, {"TPE1", "Prefix Artist"}});
    p.extraChunks = InfoChunk({{"INAM", "Info Title"}, {"IART", "Info Artist"}});
    p.trailer = ApeTag({{"Title", "Ape Title"}, {"Album", "Ape Album"}}) + Id3v1Tag("V1 Title", "V1 Artist");
    const std::wstring path = dir.file(L"tagged.wav");
    ASSERT_TRUE(WriteFile(path, BuildWav(p)));
    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFlags);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(22050) * 2 * 4);

    const char* v2 = BASS_ChannelGetTags(h, BASS_TAG_ID3V2);
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(std::string(v2, p.id3v2Prefix.size()), p.id3v2Prefix);
    const char* v1 = BASS_ChannelGetTags(h, BASS_TAG_ID3);
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(std::string(v1, 128), Id3v1Tag("V1 Title", "V1 Artist"));
    EXPECT_EQ(SplitList(BASS_ChannelGetTags(h, BASS_TAG_RIFF_INFO)),
              (std::vector<std::string>{"INAM=Info Title", "IART=Info Artist"}));
    EXPECT_EQ(SplitList(BASS_ChannelGetTags(h, BASS_TAG_APE)),
              (std::vector<std::string>{"Title=Ape Title", "Album=Ape Album"}));

    // The trailing tags are not audio: the last frames are the tone's.
    std::vector<float> all(22050 * 2 + 1000);
    EXPECT_EQ(BASS_ChannelGetData(h, all.data(), DWORD(all.size() * 4) | BASS_DATA_FLOAT), DWORD(22050 * 2 * 4));
    // Pointers stay valid for the channel's life.
    EXPECT_EQ(BASS_ChannelGetTags(h, BASS_TAG_ID3), v1);
    BASS_StreamFree(h);
}

// The ID3v2 block is header + declared size even when the file holds fewer bytes.
TEST(DecodeTags, Id3v2BlockIsPaddedToItsDeclaredSize) {
    testing_support::TempDir dir;
    Engine engine;
    const std::string tag = Id3v2Tag({{"TIT2", "Short"}}, 4000);
    std::string chunk = "id3 ";
    uint32_t n = uint32_t(tag.size());
    chunk += char(n); chunk += char(n >> 8); chunk += char(n >> 16); chunk += char(n >> 24);
    chunk += tag;
    if (tag.size() & 1) chunk += '\0';
    WavParts p;
    p.samples = Pcm16Bytes(Tone16(44100, 2, 0.1));
    p.extraChunks = chunk;
    const std::wstring path = dir.file(L"declared.wav");
    ASSERT_TRUE(WriteFile(path, BuildWav(p)));
    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFlags);
    ASSERT_NE(h, 0u);
    const char* v2 = BASS_ChannelGetTags(h, BASS_TAG_ID3V2);
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(std::string(v2, tag.size()), tag);
    for (size_t i = tag.size(); i < tag.size() + 4000; ++i) ASSERT_EQ(v2[i], '\0') << i;
    BASS_StreamFree(h);
}

size_t PeakCommit() {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c.PeakPagefileUsage;
}

// A tag declaring 256 MiB is copied only as far as the file holds it, and the
// copy's header then declares what it holds.
TEST(DecodeTags, Id3v2CopiesAreBoundedByWhatTheFileHolds) {
    testing_support::TempDir dir;
    Engine engine;
    const std::string huge = Id3v2Tag({{"TIT2", "Huge"}}, 0x0FFFFFF0);
    // In a WAV "id3 " chunk: the chunk bounds the copy.
    std::string chunk = "id3 ";
    const uint32_t n = uint32_t(huge.size());
    chunk += char(n); chunk += char(n >> 8); chunk += char(n >> 16); chunk += char(n >> 24);
    chunk += huge;
    if (huge.size() & 1) chunk += '\0';
    WavParts p;
    p.samples = Pcm16Bytes(Tone16(44100, 2, 0.1));
    p.extraChunks = chunk;
    const std::wstring inChunk = dir.file(L"chunk.wav");
    ASSERT_TRUE(WriteFile(inChunk, BuildWav(p)));
    // Before the audio: the file bounds it (no format is found behind it).
    const std::wstring before = dir.file(L"before.wav");
    WavParts q;
    q.samples = p.samples;
    q.id3v2Prefix = huge;
    ASSERT_TRUE(WriteFile(before, BuildWav(q)));

    const size_t peak = PeakCommit();
    HSTREAM h = BASS_StreamCreateFile(FALSE, inChunk.c_str(), 0, 0, kDecodeFlags);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const char* v2 = BASS_ChannelGetTags(h, BASS_TAG_ID3V2);
    ASSERT_NE(v2, nullptr);
    const auto* hd = reinterpret_cast<const unsigned char*>(v2);
    const size_t declared = (size_t(hd[6]) << 21) | (size_t(hd[7]) << 14) | (size_t(hd[8]) << 7) | hd[9];
    EXPECT_EQ(declared + 10, huge.size());
    EXPECT_EQ(std::string(v2 + 10, huge.size() - 10), huge.substr(10));
    BASS_StreamFree(h);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, before.c_str(), 0, 0, kDecodeFlags), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_LT(PeakCommit() - peak, size_t(64) << 20);
}

// A channel keeps the current and the previous block of each type: a pointer
// read before one replacement still reads its block, an equal block changes nothing.
TEST(DecodeTags, StoreKeepsTheCurrentAndThePreviousBlockOfAType) {
    bass_standin::TagStore store;
    store.set(BASS_TAG_META, std::string("StreamTitle='One';\0", 20));
    const char* one = store.get(BASS_TAG_META);
    store.set(BASS_TAG_META, std::string("StreamTitle='One';\0", 20));
    EXPECT_EQ(store.get(BASS_TAG_META), one);
    store.set(BASS_TAG_META, std::string("StreamTitle='Two';\0", 20));
    EXPECT_STREQ(one, "StreamTitle='One';");
    EXPECT_STREQ(store.get(BASS_TAG_META), "StreamTitle='Two';");
    for (int i = 0; i < 10000; ++i) store.set(BASS_TAG_META, "StreamTitle='" + std::to_string(i) + "';" + '\0');
    const char* last = store.get(BASS_TAG_META);
    store.set(BASS_TAG_META, std::string("StreamTitle='End';\0", 20));
    EXPECT_STREQ(last, "StreamTitle='9999';");
    EXPECT_EQ(store.get(BASS_TAG_OGG), nullptr);
}

// Sample formats of our own WAV reader: every one gives the same tone.
TEST(DecodeWav, SampleFormats) {
    testing_support::TempDir dir;
    Engine engine;
    struct Case { int format, bits; } cases[] = {{1, 8}, {1, 16}, {1, 24}, {1, 32}, {3, 32}, {3, 64}};
    const auto tone = Tone16(22050, 1, 0.2);
    for (const Case& c : cases) {
        WavParts p;
        p.rate = 22050;
        p.chans = 1;
        p.format = c.format;
        p.bits = c.bits;
        for (int16_t s : tone) {
            const double v = s / 32768.0;
            if (c.format == 3 && c.bits == 32) { float f = float(v); p.samples.append(reinterpret_cast<char*>(&f), 4); }
            else if (c.format == 3) { double d = v; p.samples.append(reinterpret_cast<char*>(&d), 8); }
            else if (c.bits == 8) p.samples += char(uint8_t((s >> 8) + 128));
            else {
                int32_t x = int32_t(s) << (c.bits - 16);
                for (int b = 0; b < c.bits / 8; ++b) p.samples += char((x >> (8 * b)) & 0xFF);
            }
        }
        const std::wstring path = dir.file(L"f" + std::to_wstring(c.format) + L"_" + std::to_wstring(c.bits) + L".wav");
        ASSERT_TRUE(WriteFile(path, BuildWav(p)));
        HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFlags);
        ASSERT_NE(h, 0u) << c.format << "/" << c.bits;
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(tone.size()) * 4);
        std::vector<float> out(tone.size());
        ASSERT_EQ(BASS_ChannelGetData(h, out.data(), DWORD(out.size() * 4) | BASS_DATA_FLOAT), DWORD(out.size() * 4));
        const double tolerance = c.bits == 8 ? 1.0 / 64 : 1e-4;
        for (size_t i = 0; i < tone.size(); i += 37) ASSERT_NEAR(out[i], tone[i] / 32768.0, tolerance) << c.bits << " @" << i;
        BASS_StreamFree(h);
    }
}

// Bad input: a clear error, nothing else.
// A header's count of the samples that cannot be right for the file: the
// length is the data's and the stream ends where the data ends, with the
// samples of the undamaged file (no silence after them).
TEST(DecodeErrors, DamagedSampleCountsGoByTheData) {
    Engine engine;
    ASSERT_TRUE(engine.ok);
    testing_support::TempDir dir;
    auto put32 = [](std::string& b, size_t at, uint32_t v, bool bigEndian) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (bigEndian ? 24 - 8 * i : 8 * i));
    };
    // FLAC's STREAMINFO follows "fLaC" and its block header: 36 bits of
    // total samples from its byte 13.
    auto flacTotal = [&](uint64_t total) {
        return [=](std::string& b) {
            b[8 + 13] = char((b[8 + 13] & 0xF0) | int(total >> 32));
            put32(b, 8 + 14, uint32_t(total), true);
        };
    };
    struct Case {
        const char* what;
        const wchar_t* file;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        // The first block header's total samples (bytes 12-15).
        {"wavpack total 0xFFFFFFFE", L"tone.wv", [&](std::string& b) { put32(b, 12, 0xFFFFFFFEu, false); }},
        {"wavpack total 1000", L"tone.wv", [&](std::string& b) { put32(b, 12, 1000, false); }},
        {"wavpack dsd total 0xFFFFFFFE", L"varied-dsd.wv", [&](std::string& b) { put32(b, 12, 0xFFFFFFFEu, false); }},
        {"flac total 1", L"tone.flac", flacTotal(1)},
        {"flac total 2^36-1", L"tone.flac", flacTotal((uint64_t(1) << 36) - 1)},
        {"flac total a second short", L"tone.flac", flacTotal(132300 - 44100)},
        // The Info header's frame count, 8 bytes after its tag.
        {"mp3 info header of 1 frame", L"tone.mp3", [&](std::string& b) { put32(b, b.find("Info") + 8, 1, true); }},
        {"mp3 info header of 10000 frames", L"tone.mp3", [&](std::string& b) { put32(b, b.find("Info") + 8, 10000, true); }},
    };
    auto decode = [](const std::wstring& path, QWORD* length) {
        std::vector<float> out;
        const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFlags);
        if (!h) return out;
        *length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        std::vector<float> buf(65536);
        for (int i = 0; i < 1000; ++i) {
            const DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT);
            if (got == DWORD(-1) || got == 0) break;
            out.insert(out.end(), buf.begin(), buf.begin() + got / 4);
        }
        BASS_StreamFree(h);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWORD intactLength = 0, length = 0;
        const std::vector<float> intact = decode(Fixture(c.file), &intactLength);
        ASSERT_GT(intact.size(), 44100u);
        ASSERT_EQ(intactLength, intact.size() * 4);
        std::string bytes = testing_support::ReadFileBytes(Fixture(c.file));
        c.damage(bytes);
        const std::wstring ext(c.file);
        const std::wstring path = dir.file(L"damaged" + ext.substr(ext.rfind(L'.')));
        ASSERT_TRUE(WriteFile(path, bytes));
        const std::vector<float> got = decode(path, &length);
        EXPECT_EQ(length, intactLength);
        EXPECT_EQ(got.size(), intact.size());
        EXPECT_TRUE(got == intact) << "the samples differ";
        // A seek lands where it does in the undamaged file (a lossy decoder
        // may round a little apart after the jump; one frame off is far more).
        const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFlags);
        ASSERT_NE(h, 0u);
        const size_t frame = intact.size() / 4 + 7;
        ASSERT_TRUE(BASS_ChannelSetPosition(h, QWORD(frame) * 8, BASS_POS_BYTE));
        std::vector<float> part(2048);
        ASSERT_EQ(BASS_ChannelGetData(h, part.data(), DWORD(part.size() * 4) | BASS_DATA_FLOAT), DWORD(part.size() * 4));
        double worst = 0;
        for (size_t i = 0; i < part.size(); ++i) worst = std::max(worst, double(std::fabs(part[i] - intact[frame * 2 + i])));
        EXPECT_LE(worst, 1e-3);
        BASS_StreamFree(h);
    }
}

// A FLAC file's bit rate is its audio's: a cover picture larger than the
// audio counts for nothing. Its resolution is the source's.
TEST(DecodeFiles, FlacBitRateLeavesOutThePicture) {
    Engine engine;
    ASSERT_TRUE(engine.ok);
    float plain = 0, covered = 0;
    for (auto [file, kbps] : {std::pair{L"tone.flac", &plain}, std::pair{L"tagged.flac", &covered}}) {
        const HSTREAM h = BASS_StreamCreateFile(FALSE, Fixture(file).c_str(), 0, 0, kDecodeFlags);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        EXPECT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_BITRATE, kbps));
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.origres, 16u);
        BASS_StreamFree(h);
    }
    ASSERT_GT(testing_support::ReadFileBytes(Fixture(L"tagged.flac")).size(),
              testing_support::ReadFileBytes(Fixture(L"tone.flac")).size() * 3 / 2);
    EXPECT_GT(plain, 50.0f);
    EXPECT_NEAR(covered, plain, plain * 0.01);
}

TEST(DecodeErrors, MissingTruncatedAndForeignFiles) {
    testing_support::TempDir dir;
    Engine engine;
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, dir.file(L"absent.mp3").c_str(), 0, 0, kDecodeFlags), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    const std::wstring text = dir.file(L"notes.txt");
    ASSERT_TRUE(WriteFile(text, std::string(5000, 'x')));
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, text.c_str(), 0, 0, kDecodeFlags), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    // A WAV whose data chunk claims more than the file holds plays what is there.
    WavParts p;
    p.samples = Pcm16Bytes(Tone16(44100, 2, 0.1));
    std::string wav = BuildWav(p);
    wav.resize(wav.size() - 400);
    const std::wstring cut = dir.file(L"cut.wav");
    ASSERT_TRUE(WriteFile(cut, wav));
    HSTREAM h = BASS_StreamCreateFile(FALSE, cut.c_str(), 0, 0, kDecodeFlags);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(4410 - 100) * 2 * 4);
    BASS_StreamFree(h);
    // Nothing opens before BASS_Init.
}

// Counts what the openers read of a source.
class CountingSource : public bass_standin::ByteSource {
public:
    explicit CountingSource(std::shared_ptr<bass_standin::ByteSource> inner) : inner_(std::move(inner)) {}
    int64_t read(void* dst, int64_t bytes) override {
        int64_t got = inner_->read(dst, bytes);
        if (got > 0) bytesRead += got;
        return got;
    }
    bool seek(int64_t offset) override { return inner_->seek(offset); }
    int64_t tell() const override { return inner_->tell(); }
    int64_t size() const override { return inner_->size(); }
    bool seekable() const override { return inner_->seekable(); }
    int64_t bytesRead = 0;

private:
    std::shared_ptr<bass_standin::ByteSource> inner_;
};

// An ID3v2 tag of many megabytes (a long title, cover art) before the audio
// is read once, by the decoder of the format behind it: the formats tried
// before it look behind the tag by its size, and a file of no format has
// its tag read by none (the open runs on the caller's thread, a player's
// window). The audio behind it plays as it does without the tag.
TEST(DecodeTags, AHugeId3v2TagIsReadOnlyByTheFormatBehindIt) {
    const std::string tag = Id3v2Tag({{"TIT2", std::string(20u << 20, 'A')}});
    // The MP3 fixture's own small tag goes: the huge one takes its place.
    std::string mp3 = testing_support::ReadFileBytes(Fixture(L"tone.mp3"));
    ASSERT_GT(mp3.size(), 10u);
    mp3.erase(0, size_t(bass_standin::Id3v2TagSize(reinterpret_cast<const unsigned char*>(mp3.data()), mp3.size(),
                                                   bass_standin::Id3v2Extent::WithFooter)));
    const struct {
        const char* name;
        std::string audio;
        DWORD ctype;   // 0: no format is found
    } cases[] = {
        {"wav", testing_support::ReadFileBytes(Fixture(L"tone.wav")), BASS_CTYPE_STREAM_WAV_PCM},
        {"mp3", mp3, BASS_CTYPE_STREAM_MP3},
        {"flac", testing_support::ReadFileBytes(Fixture(L"tone.flac")), BASS_CTYPE_STREAM_FLAC},
        {"ogg vorbis", testing_support::ReadFileBytes(Fixture(L"tone.ogg")), BASS_CTYPE_STREAM_VORBIS},
        {"opus", testing_support::ReadFileBytes(Fixture(L"tone.opus")), BASS_CTYPE_STREAM_OPUS},
        {"no format", std::string(100000, '\x5A'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.audio.size(), 1000u);
        const std::string file = tag + c.audio;
        auto counted = std::make_shared<CountingSource>(bass_standin::OpenMemoryByteSource(file.data(), file.size()));
        int error = 0;
        std::unique_ptr<bass_standin::Decoder> decoder = bass_standin::OpenBuiltinDecoder(counted, &error);
        if (!c.ctype) {
            EXPECT_EQ(decoder, nullptr);
            EXPECT_LT(counted->bytesRead, int64_t(1) << 20);
            continue;
        }
        ASSERT_NE(decoder, nullptr) << error;
        EXPECT_EQ(decoder->ctype(), c.ctype);
        // The tag once, and the audio: a length scan reads all of it.
        EXPECT_LT(counted->bytesRead, int64_t(tag.size() + 2 * c.audio.size() + (1 << 20)));
        const char* v2 = decoder->tag(BASS_TAG_ID3V2);
        ASSERT_NE(v2, nullptr);
        EXPECT_EQ(std::memcmp(v2, tag.data(), tag.size()), 0);
        // The same sound as without the tag, from the start and after a seek.
        std::unique_ptr<bass_standin::Decoder> plain =
            bass_standin::OpenBuiltinDecoder(bass_standin::OpenMemoryByteSource(c.audio.data(), c.audio.size()), &error);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(decoder->lengthFrames(), plain->lengthFrames());
        const int chans = plain->channels();
        ASSERT_EQ(decoder->channels(), chans);
        for (const int64_t at : {int64_t(-1), plain->lengthFrames() / 2}) {
            if (at >= 0) {
                ASSERT_TRUE(decoder->seek(at));
                ASSERT_TRUE(plain->seek(at));
            }
            std::vector<float> tagged(size_t(2048) * chans), untagged(size_t(2048) * chans);
            ASSERT_EQ(decoder->read(tagged.data(), 2048), plain->read(untagged.data(), 2048));
            EXPECT_EQ(tagged, untagged) << "at " << at;
        }
    }
}

// 21 MB of noise that is no format: the openers look at its start and give
// up, instead of searching all of it for something to play.
TEST(DecodeErrors, LargeDamagedFilesAreRefusedAfterABoundedRead) {
    uint32_t state = 12345;
    std::string noise(21u << 20, '\0');
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 16);
    }
    WavParts p;
    p.samples = noise;
    const std::string wav = BuildWav(p);
    std::string damagedId = wav;
    damagedId.replace(36, 4, std::string("dat\0", 4));
    std::string randomHeader = wav;
    for (size_t i = 4; i < 68; ++i) randomHeader[i] = noise[i * 7];
    struct Case {
        const char* name;
        const std::string* bytes;
    } cases[] = {{"data chunk id damaged", &damagedId}, {"bytes 4 to 67 random", &randomHeader}, {"noise", &noise}};
    for (const Case& c : cases) {
        auto source = std::make_shared<CountingSource>(bass_standin::OpenMemoryByteSource(c.bytes->data(), c.bytes->size()));
        int error = 0;
        EXPECT_EQ(bass_standin::OpenBuiltinDecoder(source, &error), nullptr) << c.name;
        EXPECT_EQ(error, BASS_ERROR_FILEFORM) << c.name;
        EXPECT_LT(source->bytesRead, 1 << 20) << c.name;
    }
}

// MPEG audio is found where files have it: right at the start, after an
// ID3v2 tag, or after a little junk.
TEST(DecodeFiles, MpegFramesNearTheStartOpen) {
    Engine engine;
    ASSERT_TRUE(engine.ok);
    std::string frame(417, '\0');  // 128 kbit/s, 44100 Hz, side information zero: silence
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    std::string frames;
    for (int i = 0; i < 40; ++i) frames += frame;
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"frames", frames, true},
        {"after a tag", Id3v2Tag({{"TIT2", "T"}}) + frames, true},
        {"after 10 KB of junk", std::string(10000, 'j') + frames, true},
        {"two frames", frame + frame, true},
        {"after 70 KB of junk", std::string(70000, 'j') + frames, false},
    };
    for (const Case& c : cases) {
        HSTREAM h = BASS_StreamCreateFile(TRUE, c.bytes.data(), 0, c.bytes.size(), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        EXPECT_EQ(h != 0, c.opens) << c.name << ", error " << BASS_ErrorGetCode();
        if (h) BASS_StreamFree(h);
    }
}

TEST(DecodeErrors, StreamsNeedInit) {
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, Fixture(L"tone.wav").c_str(), 0, 0, kDecodeFlags), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

} // namespace

namespace {

// Wide paths reach the file system as they are; the info reports the name in UTF-8.
TEST(DecodeFiles, WidePathAndFileName) {
    testing_support::TempDir dir;
    Engine engine;
    const std::wstring path = dir.file(L"t\u00f4n\u00e9 \u4e2d\u6587.wav");
    WavParts p;
    p.samples = Pcm16Bytes(Tone16(44100, 2, 0.1));
    ASSERT_TRUE(WriteFile(path, BuildWav(p)));
    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFlags);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    ASSERT_NE(info.filename, nullptr);
    EXPECT_NE(std::string(info.filename).find("t\xc3\xb4n\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87.wav"), std::string::npos);
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(4410) * 2 * 4);
    BASS_StreamFree(h);
}

} // namespace

namespace {

// The file source reads ahead in blocks: any mix of small and large reads
// and seeks, in a window of the file or the whole of it, hands out exactly
// the file's bytes, and stops at the window's end.
TEST(DecodeFiles, FileSourceHandsOutExactlyTheBytesOfItsWindow) {
    testing_support::TempDir dir;
    const std::wstring path = dir.file(L"bytes.bin");
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919) >> 3);
    ASSERT_TRUE(WriteFile(path, bytes));
    struct Window {
        uint64_t offset, length;
    };
    for (const Window w : {Window{0, 0}, Window{1000, 150000}, Window{65536, 0}}) {
        int error = 0;
        auto src = bass_standin::OpenFileByteSource(path, w.offset, w.length, &error);
        ASSERT_TRUE(src) << error;
        const int64_t size = w.length ? int64_t(w.length) : int64_t(bytes.size() - w.offset);
        ASSERT_EQ(src->size(), size);
        const std::string expected = bytes.substr(size_t(w.offset), size_t(size));
        // Reads of a few bytes (a frame header), block-sized and larger, and
        // seeks back into the block read ahead and past it.
        struct Step {
            int64_t seekTo;   // -1: read on
            int64_t bytes;
        };
        const Step steps[] = {{-1, 4},      {-1, 417},    {-1, 70000}, {10, 3},        {-1, 65536},
                              {70000, 100}, {69990, 20},  {-1, 200000}, {size - 5, 100}, {0, size + 10}};
        for (const Step& s : steps) {
            if (s.seekTo >= 0) {
                ASSERT_TRUE(src->seek(s.seekTo));
            }
            const int64_t at = src->tell();
            std::string got(size_t(s.bytes), '\0');
            int64_t n = 0;
            while (n < s.bytes) {
                const int64_t r = src->read(got.data() + n, s.bytes - n);
                ASSERT_GE(r, 0);
                if (r == 0) break;
                n += r;
            }
            const int64_t want = std::min(s.bytes, size - at);
            ASSERT_EQ(n, want) << "at " << at << " window " << w.offset;
            EXPECT_EQ(got.substr(0, size_t(n)), expected.substr(size_t(at), size_t(n))) << "at " << at;
            EXPECT_EQ(src->tell(), at + n);
        }
        EXPECT_FALSE(src->seek(size + 1));
    }
}

} // namespace
