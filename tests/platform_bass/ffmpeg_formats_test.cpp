// The formats FFmpeg decodes for the engine, each made by the native ffmpeg
// from one 440 Hz tone: the engine's decode matches the native ffmpeg's own
// decode of the same file (exactly for lossless formats, within the
// decoder's rounding for lossy ones), with the container's length, its tags
// as the tag types the player reads, exact seeks, and the usual refusal of
// damaged files. Ogg Speex is refused; Ogg FLAC plays, and Ogg Vorbis, whose
// pages the engine reads itself, chained links and a cover in its comments
// included.
#include <winsock2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "bass.h"
#include "platform/bass/byte_source.h"
#include "platform/bass/decoder.h"
#include "platform/bass/ffmpeg/container_sniff.h"
#include "platform/bass/ffmpeg/ffmpeg_decoder.h"
#include "platform/bass/ffmpeg/ogg_vorbis.h"
#include "platform/bass/ffmpeg/sample_conversion.h"
#include "tests/platform_bass/bass_test_util.h"
#include "tests/support/test_paths.h"
#include "tests/support/web/web_server.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace {

using bass_test::Fixture;

constexpr DWORD kDecodeFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_UNICODE;

std::string ReadAll(const std::wstring& path) {
    std::string out;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        char buf[65536];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        fclose(f);
    }
    return out;
}

// The native ffmpeg's decode, as float samples.
std::vector<float> Reference(const std::wstring& file, bool lossless) {
    const std::string raw = ReadAll(Fixture(file + (lossless ? L".s32" : L".f32")));
    std::vector<float> out(raw.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        if (lossless) {
            int32_t v;
            std::memcpy(&v, raw.data() + i * 4, 4);
            out[i] = float(v) * (1.0f / 2147483648.0f);
        } else {
            std::memcpy(&out[i], raw.data() + i * 4, 4);
        }
    }
    return out;
}

std::vector<float> DecodeAll(HSTREAM h) {
    const QWORD bytes = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    std::vector<float> out(size_t(bytes / 4) + 256);
    const DWORD got = BASS_ChannelGetData(h, out.data(), DWORD(out.size() * 4) | BASS_DATA_FLOAT);
    out.resize(got == DWORD(-1) ? 0 : got / 4);
    return out;
}

struct Format {
    const wchar_t* file;
    bool lossless;
    DWORD ctype;
    DWORD tagType;   // 0: no tags to check
    int rate;
    double tolerance;   // largest difference from the reference (lossy)
    // Where the engine and the native ffmpeg may part: MP4's edit list cuts
    // the encoder's padding at the end, which the native ffmpeg 5.1 plays;
    // ASF gives its duration and packet times in ms, so a seek lands within
    // a codec frame (2048 samples) of its target.
    int lengthSlack = 0;
    int seekSlack = 0;
};

// WAV codecs carry their format tag in the channel type, as the vendor's do.
const Format kFormats[] = {
    {L"tone.aiff", true, BASS_CTYPE_STREAM_AIFF, BASS_TAG_ID3V2, 44100, 0},
    {L"tone.wv", true, BASS_CTYPE_STREAM_WV, BASS_TAG_APE, 44100, 0},
    {L"alac.m4a", true, BASS_CTYPE_STREAM_ALAC, BASS_TAG_MP4, 44100, 0},
    {L"msadpcm.wav", true, BASS_CTYPE_STREAM_WAV + 2, 0, 44100, 0},
    {L"imaadpcm.wav", true, BASS_CTYPE_STREAM_WAV + 0x11, 0, 44100, 0},
    {L"mulaw.wav", true, BASS_CTYPE_STREAM_WAV + 7, 0, 44100, 0},
    {L"alaw.wav", true, BASS_CTYPE_STREAM_WAV + 6, 0, 44100, 0},
    {L"tone.tta", true, BASS_CTYPE_STREAM_TTA, BASS_TAG_APE, 44100, 0},
    {L"tone.oga", true, BASS_CTYPE_STREAM_FLAC_OGG, 0, 44100, 0},
    {L"tone.wma", false, BASS_CTYPE_STREAM_WMA, BASS_TAG_WMA, 44100, 1e-4, 2200, 2048},
    {L"tone.m4a", false, BASS_CTYPE_STREAM_MP4, BASS_TAG_MP4, 44100, 1e-4, 1024},
    {L"tone.m4b", false, BASS_CTYPE_STREAM_MP4, BASS_TAG_MP4, 44100, 1e-4, 1024},
    {L"tone.aac", false, BASS_CTYPE_STREAM_AAC, 0, 44100, 1e-4},
    {L"tone.ogg", false, BASS_CTYPE_STREAM_VORBIS, BASS_TAG_OGG, 44100, 1e-4},
    // DSD: our decimating filter beside the native resampler; both keep the
    // tone and drop the modulator's noise, so they differ by that little.
    {L"tone.dsf", false, BASS_CTYPE_STREAM_DSD, BASS_TAG_ID3V2, 88200, 2e-2},
    {L"tone.dff", false, BASS_CTYPE_STREAM_DSD, BASS_TAG_ID3V2, 88200, 2e-2},
};

std::string TagValue(HSTREAM h, DWORD type, const std::string& name) {
    const char* list = BASS_ChannelGetTags(h, type);
    if (!list) return {};
    if (type == BASS_TAG_ID3V2) {
        // The raw tag: find the frame and take its Latin-1 or UTF-8 text.
        const std::string id = name == "Title" ? "TIT2" : "TPE1";
        const auto* b = reinterpret_cast<const unsigned char*>(list);
        const size_t end = 10 + (size_t(b[6]) << 21 | size_t(b[7]) << 14 | size_t(b[8]) << 7 | b[9]);
        for (size_t at = 10; at + 10 < end && b[at];) {
            const size_t size = b[3] >= 4 ? (size_t(b[at + 4]) << 21 | size_t(b[at + 5]) << 14 | size_t(b[at + 6]) << 7 | b[at + 7])
                                          : (size_t(b[at + 4]) << 24 | size_t(b[at + 5]) << 16 | size_t(b[at + 6]) << 8 | b[at + 7]);
            if (std::string(list + at, 4) == id && size > 1) {
                std::string text(list + at + 11, size - 1);
                while (!text.empty() && text.back() == '\0') text.pop_back();
                return text;
            }
            at += 10 + size;
        }
        return {};
    }
    for (const std::string& e : bass_test::SplitList(list))
        if (e.size() > name.size() && _strnicmp(e.c_str(), name.c_str(), name.size()) == 0 && e[name.size()] == '=')
            return e.substr(name.size() + 1);
    return {};
}

double MaxDifference(const float* a, const float* b, size_t n) {
    double worst = 0;
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(double(a[i]) - double(b[i])));
    return worst;
}

// A stereo fixture opened for decoding, with its channel info, held to the
// rate and stream type it should have; 0 when it does not open.
HSTREAM OpenStereoFixture(const wchar_t* file, int rate, DWORD ctype, BASS_CHANNELINFO* info) {
    const HSTREAM h = BASS_StreamCreateFile(FALSE, Fixture(file).c_str(), 0, 0, kDecodeFlags);
    *info = {};
    if (h) BASS_ChannelGetInfo(h, info);
    EXPECT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(info->freq, DWORD(rate));
    EXPECT_EQ(info->chans, 2u);
    EXPECT_EQ(info->ctype, ctype);
    return h;
}

// `samples` of what a stereo decoding stream gives from a seek to `frame`
// on; empty when the seek, the position it reports or the read failed.
std::vector<float> ReadAfterSeek(HSTREAM h, QWORD frame, size_t samples) {
    std::vector<float> part(samples);
    if (!BASS_ChannelSetPosition(h, frame * 8, BASS_POS_BYTE) || BASS_ChannelGetPosition(h, BASS_POS_BYTE) != frame * 8 ||
        BASS_ChannelGetData(h, part.data(), DWORD(samples * 4) | BASS_DATA_FLOAT) != DWORD(samples * 4))
        part.clear();
    return part;
}

// The least `difference(at)` over the frames within `slack` of `frame`
// whose reference (`refSamples` long) holds `samples` from there on; `at`
// counts samples.
template <class Difference>
double LeastOverLags(int64_t frame, int slack, size_t samples, size_t refSamples, Difference difference) {
    double best = 1e300;
    for (int64_t lag = -slack; lag <= slack; ++lag) {
        const int64_t at = frame + lag;
        if (at < 0 || size_t(at) * 2 + samples > refSamples) continue;
        best = std::min(best, double(difference(size_t(at) * 2)));
    }
    return best;
}

TEST(FfmpegFormats, EachDecodesAsTheNativeFfmpegDoesWithLengthTagsAndSeeks) {
    bass_test::Engine engine;
    ASSERT_TRUE(engine.ok);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(f.file)));
        const std::vector<float> ref = Reference(f.file, f.lossless);
        ASSERT_GT(ref.size(), 1000u);
        BASS_CHANNELINFO info{};
        const HSTREAM h = OpenStereoFixture(f.file, f.rate, f.ctype, &info);
        ASSERT_NE(h, 0u);
        const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        if (!f.lengthSlack) EXPECT_EQ(length, QWORD(ref.size()) * 4);
        else EXPECT_NEAR(double(length / 8), double(ref.size() / 2), f.lengthSlack);
        const double seconds = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, BASS_POS_BYTE));
        EXPECT_NEAR(seconds, 3.0, 0.05);

        std::vector<float> pcm = DecodeAll(h);
        ASSERT_EQ(pcm.size(), length / 4);   // the whole length in one read
        const size_t common = std::min(pcm.size(), ref.size());
        if (f.lengthSlack) pcm.resize(common);
        ASSERT_EQ(pcm.size(), f.lengthSlack ? common : ref.size());
        if (f.lossless) {
            size_t firstDiff = 0;
            while (firstDiff < pcm.size() && pcm[firstDiff] == ref[firstDiff]) ++firstDiff;
            EXPECT_EQ(firstDiff, pcm.size()) << "first difference at sample " << firstDiff;
        } else {
            EXPECT_LE(MaxDifference(pcm.data(), ref.data(), pcm.size()), f.tolerance);
        }

        // Seeks land on their frame: what follows matches the reference there.
        for (const QWORD frame : {QWORD(f.rate / 2 + 123), QWORD(7), QWORD(std::min(ref.size(), size_t(length / 4)) / 2 - 300)}) {
            const std::vector<float> part = ReadAfterSeek(h, frame, 512);
            ASSERT_FALSE(part.empty()) << frame;
            const double best = LeastOverLags(int64_t(frame), f.seekSlack, part.size(), ref.size(), [&](size_t at) {
                return MaxDifference(part.data(), ref.data() + at, part.size());
            });
            if (f.lossless) EXPECT_EQ(best, 0.0) << frame;
            else EXPECT_LE(best, f.tolerance) << frame;
        }

        if (f.tagType) {
            EXPECT_EQ(TagValue(h, f.tagType, "Title"), "Tone");
            EXPECT_EQ(TagValue(h, f.tagType, f.tagType == BASS_TAG_WMA ? "Author" : "Artist"), "Generator");
        }
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

// Files like users have: over a megabyte of varied sound, and short ones
// behind a large leading tag or cover. Each decodes as the native ffmpeg
// decodes it (its 16-bit output: lossless exactly; lossy within a few steps,
// as the two builds of the same decoders round a little apart and an AAC
// decoder's noise substitution starts afresh at a seek; DSD through our
// filter beside ffmpeg's resampler), with its length, seeks that land on
// their frame wherever they are, its tags and its source's resolution.
struct LargeFile {
    const wchar_t* file;
    DWORD ctype;
    int rate;
    int tolerance;   // largest difference in 16-bit steps (0: sample-exact)
    int bits;        // the source's resolution (-1: not checked)
    DWORD tagType;   // 0: no tags to check
    int lengthSlack = 0, seekSlack = 0;   // as for the tone files
};

const LargeFile kLargeFiles[] = {
    {L"varied.aiff", BASS_CTYPE_STREAM_AIFF, 44100, 0, 16, 0},
    {L"varied.wv", BASS_CTYPE_STREAM_WV, 44100, 0, 16, 0},
    {L"varied-alac.m4a", BASS_CTYPE_STREAM_ALAC, 44100, 0, 16, 0},
    {L"varied-msadpcm.wav", BASS_CTYPE_STREAM_WAV + 2, 44100, 0, -1, 0},
    {L"varied-imaadpcm.wav", BASS_CTYPE_STREAM_WAV + 0x11, 44100, 0, -1, 0},
    {L"varied-mulaw.wav", BASS_CTYPE_STREAM_WAV + 7, 44100, 0, -1, 0},
    {L"varied-alaw.wav", BASS_CTYPE_STREAM_WAV + 6, 44100, 0, -1, 0},
    {L"varied.tta", BASS_CTYPE_STREAM_TTA, 44100, 0, 16, 0},
    {L"varied.oga", BASS_CTYPE_STREAM_FLAC_OGG, 44100, 0, 16, 0},
    {L"varied.wma", BASS_CTYPE_STREAM_WMA, 44100, 16, -1, 0, 2200, 2048},
    {L"varied.m4a", BASS_CTYPE_STREAM_MP4, 44100, 16, -1, 0, 1024},
    {L"varied.aac", BASS_CTYPE_STREAM_AAC, 44100, 16, -1, 0},
    {L"varied-dsd.wv", BASS_CTYPE_STREAM_WV, 352800, 16, -1, 0},
    {L"varied.ogg", BASS_CTYPE_STREAM_VORBIS, 44100, 1, -1, 0},
    {L"varied.dsf", BASS_CTYPE_STREAM_DSD, 88200, 640, -1, 0},
    {L"varied.dff", BASS_CTYPE_STREAM_DSD, 88200, 640, -1, 0},
    {L"tagged.aac", BASS_CTYPE_STREAM_AAC, 44100, 16, -1, BASS_TAG_ID3V2},
    {L"tagged.wv", BASS_CTYPE_STREAM_WV, 44100, 0, 16, BASS_TAG_ID3V2},
    {L"tagged.tta", BASS_CTYPE_STREAM_TTA, 44100, 0, 16, BASS_TAG_ID3V2},
    {L"tagged.aiff", BASS_CTYPE_STREAM_AIFF, 44100, 0, 16, BASS_TAG_ID3V2},
    {L"tagged.m4a", BASS_CTYPE_STREAM_MP4, 44100, 16, -1, BASS_TAG_MP4, 1024},
    {L"tagged.wma", BASS_CTYPE_STREAM_WMA, 44100, 16, -1, BASS_TAG_WMA, 2200, 2048},
    {L"tagged-msadpcm.wav", BASS_CTYPE_STREAM_WAV + 2, 44100, 0, -1, 0},
    {L"tagged.oga", BASS_CTYPE_STREAM_FLAC_OGG, 44100, 0, 16, 0},
    {L"tagged.ogg", BASS_CTYPE_STREAM_VORBIS, 44100, 1, -1, BASS_TAG_OGG},
    {L"tagged.dsf", BASS_CTYPE_STREAM_DSD, 88200, 640, -1, BASS_TAG_ID3V2},
    {L"tagged.dff", BASS_CTYPE_STREAM_DSD, 88200, 640, -1, BASS_TAG_ID3V2},
};

std::vector<int16_t> Reference16(const std::wstring& file) {
    const std::string raw = ReadAll(Fixture(file + L".s16"));
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

// As ffmpeg turns float samples into 16-bit ones.
int16_t To16(float v) { return int16_t(std::clamp(std::lrint(double(v) * 32768.0), -32768L, 32767L)); }

int MaxDifference16(const float* pcm, const int16_t* ref, size_t samples) {
    int worst = 0;
    for (size_t i = 0; i < samples; ++i) worst = std::max(worst, std::abs(To16(pcm[i]) - ref[i]));
    return worst;
}

size_t FirstDifference(const float* pcm, const int16_t* ref, size_t samples) {
    size_t i = 0;
    while (i < samples && To16(pcm[i]) == ref[i]) ++i;
    return i;
}

TEST(FfmpegFormats, LargeFilesAndLargeLeadingTagsDecodeAsTheNativeFfmpegDoes) {
    bass_test::Engine engine;
    ASSERT_TRUE(engine.ok);
    for (const LargeFile& f : kLargeFiles) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(f.file)));
        const std::vector<int16_t> ref = Reference16(f.file);
        const size_t refFrames = ref.size() / 2;
        ASSERT_GE(refFrames, size_t(f.rate));
        BASS_CHANNELINFO info{};
        const HSTREAM h = OpenStereoFixture(f.file, f.rate, f.ctype, &info);
        ASSERT_NE(h, 0u);
        if (f.bits >= 0) {
            EXPECT_EQ(info.origres, DWORD(f.bits));
        }
        const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        if (!f.lengthSlack) {
            EXPECT_EQ(length / 8, QWORD(refFrames));
        } else {
            EXPECT_NEAR(double(length / 8), double(refFrames), f.lengthSlack);
        }

        std::vector<float> pcm = DecodeAll(h);
        ASSERT_EQ(pcm.size(), length / 4);
        const size_t common = std::min(pcm.size(), ref.size());
        if (f.tolerance == 0) {
            EXPECT_EQ(FirstDifference(pcm.data(), ref.data(), common), common);
        }
        EXPECT_LE(MaxDifference16(pcm.data(), ref.data(), common), f.tolerance);

        const size_t frames = common / 2;
        for (const size_t frame : {size_t(7), frames / 3, frames * 2 / 3, frames - 600}) {
            const std::vector<float> part = ReadAfterSeek(h, frame, 1024);
            ASSERT_FALSE(part.empty()) << frame;
            const double best = LeastOverLags(int64_t(frame), f.seekSlack, part.size(), ref.size(), [&](size_t at) {
                return MaxDifference16(part.data(), ref.data() + at, part.size());
            });
            EXPECT_LE(best, f.tolerance) << frame;
        }
        if (f.tagType) {
            EXPECT_EQ(TagValue(h, f.tagType, "Title"), "Tone");
            EXPECT_EQ(TagValue(h, f.tagType, f.tagType == BASS_TAG_WMA ? "Author" : "Artist"), "Generator");
        }
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

// WavPack that names its channel count without a mask (the wavpack encoder's
// "unassigned" speakers, from an extensible WAV of mask 0) plays its
// channels in the file's order, as wvunpack decodes them, at 24 bits.
TEST(FfmpegFormats, WavPackWithUnassignedChannelsPlaysAsWvunpackDecodesIt) {
    bass_test::Engine engine;
    const std::string raw = ReadAll(Fixture(L"mask0.wv.s24"));
    ASSERT_GT(raw.size(), 100000u);
    const HSTREAM h = BASS_StreamCreateFile(FALSE, Fixture(L"mask0.wv").c_str(), 0, 0, kDecodeFlags);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.chans, 4u);
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.origres, 24u);
    const std::vector<float> pcm = DecodeAll(h);
    ASSERT_EQ(pcm.size(), raw.size() / 3);
    size_t differ = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(raw.data() + i * 3);
        const int32_t want = int32_t(uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24) >> 8;
        if (double(pcm[i]) * 8388608.0 != double(want)) ++differ;
    }
    EXPECT_EQ(differ, 0u);
    BASS_StreamFree(h);
}

// A file's bytes that count what the decoder reads, and that can fail every
// read and seek from some moment on (a file cut or gone, a drive unplugged).
class WatchedSource final : public bass_standin::ByteSource {
public:
    explicit WatchedSource(std::shared_ptr<bass_standin::ByteSource> file) : file_(std::move(file)) {}
    int64_t read(void* dst, int64_t bytes) override {
        if (failing) return -1;
        const int64_t n = file_->read(dst, bytes);
        if (n > 0) bytesRead += n;
        return n;
    }
    bool seek(int64_t offset) override { return !failing && file_->seek(offset); }
    int64_t tell() const override { return file_->tell(); }
    int64_t size() const override { return file_->size(); }
    bool seekable() const override { return true; }

    int64_t bytesRead = 0;
    bool failing = false;

private:
    std::shared_ptr<bass_standin::ByteSource> file_;
};

struct Watched {
    std::shared_ptr<WatchedSource> src;
    std::unique_ptr<bass_standin::Decoder> decoder;
};

Watched OpenWatched(const wchar_t* file) {
    Watched w;
    int error = 0;
    auto bytes = bass_standin::OpenFileByteSource(Fixture(file), 0, 0, &error);
    if (!bytes) return w;
    w.src = std::make_shared<WatchedSource>(bytes);
    if (std::wstring(file).ends_with(L".ogg")) {
        w.decoder = bassffmpeg::OpenOggVorbis(w.src, &error);
        return w;
    }
    const bassffmpeg::Container container = bassffmpeg::SniffSource(*w.src);
    w.src->seek(0);
    w.decoder = bassffmpeg::OpenFfmpegDecoder(w.src, container, true, &error);
    return w;
}

// The bytes a seek to `frame` and a read of a little after it take.
int64_t SeekCost(Watched& w, int64_t frame) {
    std::vector<float> buf(size_t(1024) * w.decoder->channels());
    const int64_t before = w.src->bytesRead;
    if (!w.decoder->seek(frame) || w.decoder->read(buf.data(), 1024) != 1024) return -1;
    return w.src->bytesRead - before;
}

// A seek reads about as much wherever it lands: a file is never decoded
// from its start to reach a late frame, nor opened afresh for an early one.
TEST(FfmpegFormats, ASeekReadsAsLittleAtTheEndAsAtTheStart) {
    bass_test::Engine engine;
    for (const wchar_t* file : {L"varied.oga", L"varied.wv", L"varied.tta", L"varied.aac", L"varied.m4a",
                                L"varied-alac.m4a", L"varied.wma", L"varied.aiff", L"varied-msadpcm.wav",
                                L"varied-dsd.wv", L"varied.dsf", L"varied.dff", L"varied.ogg"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(file)));
        Watched w = OpenWatched(file);
        ASSERT_TRUE(w.decoder);
        const int64_t frames = w.decoder->lengthFrames();
        ASSERT_GT(frames, 100000);
        const int64_t fileBytes = w.src->size();
        // Late first (a decode from the start would make the others cheap),
        // then early, the very start and the middle.
        const int64_t late = SeekCost(w, frames - 5000);
        const int64_t early = SeekCost(w, frames / 20);
        const int64_t start = SeekCost(w, 100);
        const int64_t middle = SeekCost(w, frames / 2);
        ASSERT_GE(late, 0);
        ASSERT_GE(early, 0);
        ASSERT_GE(start, 0);
        ASSERT_GE(middle, 0);
        // A seek reads its search's probes, the block or page it lands in and
        // the lead-in to its target: about the same near the end as in the
        // middle (a decode from the start would read twice as much), and a
        // share of the file that shrinks as the file grows.
        EXPECT_LE(late, middle + middle / 2 + 128 * 1024) << late << " against " << middle;
        EXPECT_LE(std::max({late, early, start, middle}), fileBytes / 2);
    }
}

// A file that goes away under a stream: its next seek or read ends the
// stream as a read error does, whether the seek is near the start (where a
// decoder might open the file afresh) or far from it; nothing crashes.
TEST(FfmpegFormats, AFileThatFailsUnderAStreamEndsIt) {
    bass_test::Engine engine;
    for (const wchar_t* file : {L"varied.oga", L"varied.wv", L"varied.aac", L"varied.m4a", L"varied.wma",
                                L"varied-msadpcm.wav", L"varied.dsf"}) {
        for (const int64_t target : {int64_t(7), int64_t(200000)}) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(file)) + " seek to " + std::to_string(target));
            Watched w = OpenWatched(file);
            ASSERT_TRUE(w.decoder);
            std::vector<float> buf(size_t(4096) * w.decoder->channels());
            ASSERT_EQ(w.decoder->read(buf.data(), 4096), 4096);
            w.src->failing = true;
            w.decoder->seek(target);
            int64_t more = 0;
            for (int i = 0; i < 100; ++i) {
                const int got = w.decoder->read(buf.data(), 4096);
                if (got <= 0) break;
                more += got;
            }
            // What was decoded ahead may still come; then the end.
            EXPECT_LT(more, 100 * 4096);
            EXPECT_EQ(w.decoder->read(buf.data(), 4096), 0);
        }
    }
}

// Behind an ID3v2 tag of any size (cover art), the formats that may carry
// one in front are known by their own signatures: Monkey's Audio, WavPack,
// TTA and ADTS (the first three also decode above; no encoder here writes
// Monkey's Audio). Other containers are not looked for behind a tag.
TEST(FfmpegFormats, FormatsBehindALargeId3v2TagAreKnown) {
    using bassffmpeg::Container;
    const std::string adtsFrame = std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(9, '\0');
    struct Case {
        const char* what;
        std::string audio;
        Container expected;
    };
    const Case cases[] = {
        {"monkey's audio", "MAC " + std::string("\x96\x0F", 2) + std::string(200, '\0'), Container::Ape},
        {"wavpack", "wvpk" + std::string(200, '\0'), Container::WavPack},
        {"tta", "TTA1" + std::string(200, '\0'), Container::Tta},
        {"adts", adtsFrame + adtsFrame + adtsFrame, Container::Adts},
        {"riff", "RIFF" + std::string(4, '\0') + "WAVEfmt " + std::string(200, '\0'), Container::None},
    };
    for (const Case& c : cases) {
        for (const size_t tagBody : {size_t(0), size_t(3000), size_t(8000), size_t(300000)}) {
            SCOPED_TRACE(std::string(c.what) + " behind " + std::to_string(tagBody));
            std::string file;
            if (tagBody) {
                const char size[4] = {char(tagBody >> 21 & 0x7F), char(tagBody >> 14 & 0x7F), char(tagBody >> 7 & 0x7F),
                                      char(tagBody & 0x7F)};
                file = std::string("ID3\x03\x00\x00", 6) + std::string(size, 4) + std::string(tagBody, '\0');
            }
            file += c.audio;
            auto src = bass_standin::OpenMemoryByteSource(file.data(), file.size());
            const Container expected = !tagBody && c.expected == Container::None ? Container::RiffWave : c.expected;
            EXPECT_EQ(int(bassffmpeg::SniffSource(*src)), int(expected));
        }
    }
}

// The tags the player asks for by their plain names in a WMA file's list.
TEST(FfmpegFormats, WmaAttributesAnswerThePlainNamesToo) {
    bass_test::Engine engine;
    const HSTREAM h = BASS_StreamCreateFile(FALSE, Fixture(L"tone.wma").c_str(), 0, 0, kDecodeFlags);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(TagValue(h, BASS_TAG_WMA, "Artist"), "Generator");
    EXPECT_EQ(TagValue(h, BASS_TAG_WMA, "WM/AlbumTitle"), "Tests");
    EXPECT_EQ(TagValue(h, BASS_TAG_WMA, "Album"), "Tests");
    BASS_StreamFree(h);
}

// A Speex file in Ogg is no MPEG audio, whatever a frame search finds in it;
// nor is any other container holding MPEG frames, nor a container header
// followed by junk (each refused, none taken for what it is not). A WAV file
// of MPEG audio still plays, as it did.
TEST(FfmpegFormats, ContainersAreNeverTakenForMpegAudioAndJunkBehindAHeaderIsRefused) {
    bass_test::Engine engine;
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, Fixture(L"tone.spx").c_str(), 0, 0, kDecodeFlags), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);

    testing_support::TempDir dir;
    const std::string mp3 = ReadAll(Fixture(L"tone.mp3"));
    ASSERT_GT(mp3.size(), 10000u);
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const std::string asfGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    const std::string wavOf = "RIFF" + le32(uint32_t(mp3.size() + 36)) + "WAVEfmt " + le32(16);
    struct Case {
        const char* what;
        std::string bytes;
        bool plays;
    };
    const Case cases[] = {
        {"riff of an unknown codec", wavOf + std::string("\x34\x12\x02\x00\x44\xAC\x00\x00\x10\xB1\x02\x00\x04\x00\x10\x00", 16) +
                                         "data" + le32(uint32_t(mp3.size())) + mp3, false},
        {"mp4 box before mpeg frames", std::string("\0\0\0\x10" "ftypM4A \0\0\0\0", 16) + mp3, false},
        {"ogg page before mpeg frames", std::string("OggS\0\2", 6) + std::string(22, '\0') + mp3, false},
        {"asf header before mpeg frames", asfGuid + std::string(14, '\0') + mp3, false},
        {"aiff header then junk", "FORM" + std::string("\0\0\x10\0", 4) + "AIFF" + mp3, false},
        {"monkey's audio header then junk", "MAC " + std::string("\x96\x0F\0\0", 4) + mp3, false},
        {"wavpack header then junk", "wvpk" + std::string(28, '\x7F') + mp3, false},
        {"tta header then junk", "TTA1" + std::string(18, '\xFF') + mp3, false},
        {"dsf header then junk", "DSD " + le32(28) + std::string(20, '\0') + "fmt " + std::string(60, '\xFF') + mp3, false},
        {"dsdiff header then junk", "FRM8" + std::string(8, '\0') + "DSD " + std::string(40, '\xFF') + mp3, false},
        {"mpeg audio in a wav file", wavOf + std::string("\x55\x00\x02\x00\x44\xAC\x00\x00\x00\x3E\x00\x00\x01\x00\x00\x00", 16) +
                                         "data" + le32(uint32_t(mp3.size())) + mp3, true},
    };
    for (const Case& c : cases) {
        const std::wstring path = dir.file(L"case.bin");
        ASSERT_TRUE(bass_test::WriteFile(path, c.bytes));
        const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFlags);
        if (c.plays) {
            EXPECT_NE(h, 0u) << c.what << " " << BASS_ErrorGetCode();
        } else {
            EXPECT_EQ(h, 0u) << c.what;
            const int e = BASS_ErrorGetCode();
            EXPECT_TRUE(e == BASS_ERROR_FILEFORM || e == BASS_ERROR_CODEC) << c.what << " " << e;
        }
        if (h) BASS_StreamFree(h);
    }
}

// Every frame of a decoding stream of a fixture, with its channel count.
std::vector<float> DecodeFixture(const wchar_t* file, DWORD* chans) {
    const HSTREAM h = BASS_StreamCreateFile(FALSE, Fixture(file).c_str(), 0, 0, kDecodeFlags);
    EXPECT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(h, &info);
    *chans = info.chans;
    std::vector<float> pcm = DecodeAll(h);
    EXPECT_EQ(pcm.size(), BASS_ChannelGetLength(h, BASS_POS_BYTE) / 4);
    BASS_StreamFree(h);
    return pcm;
}

// A chained Ogg Vorbis file (the stereo tone, then a mono link of 1.5 s
// with a title of its own): one stream of the first link's format that
// plays both links whole, the mono one on the left, and seeks into either
// to the frame; the tags are the first link's.
TEST(FfmpegFormats, ChainedOggVorbisPlaysItsLinksWholeAndSeeksIntoEither) {
    bass_test::Engine engine;
    ASSERT_TRUE(engine.ok);
    DWORD chans = 0, firstChans = 0, secondChans = 0;
    const std::vector<float> first = DecodeFixture(L"tone.ogg", &firstChans);
    const std::vector<float> second = DecodeFixture(L"second.ogg", &secondChans);
    ASSERT_EQ(firstChans, 2u);
    ASSERT_EQ(secondChans, 1u);
    ASSERT_EQ(second.size(), size_t(66150));
    std::vector<float> want = first;
    for (float v : second) want.insert(want.end(), {v, 0.0f});

    const std::vector<float> chained = DecodeFixture(L"chained.ogg", &chans);
    EXPECT_EQ(chans, 2u);
    ASSERT_EQ(chained.size(), want.size());
    EXPECT_EQ(MaxDifference(chained.data(), want.data(), want.size()), 0.0);

    BASS_CHANNELINFO info{};
    const HSTREAM h = OpenStereoFixture(L"chained.ogg", 44100, BASS_CTYPE_STREAM_VORBIS, &info);
    ASSERT_NE(h, 0u);
    const size_t firstFrames = first.size() / 2;
    for (const size_t frame : {firstFrames + 20000, size_t(1234), firstFrames - 100, firstFrames, want.size() / 2 - 512}) {
        const std::vector<float> part = ReadAfterSeek(h, frame, 1024);
        ASSERT_FALSE(part.empty()) << frame;
        EXPECT_EQ(MaxDifference(part.data(), want.data() + frame * 2, part.size()), 0.0) << frame;
    }
    EXPECT_EQ(TagValue(h, BASS_TAG_OGG, "Title"), "Tone");
    EXPECT_TRUE(BASS_StreamFree(h));
}

// A cover in the comments (METADATA_BLOCK_PICTURE, 326 KB of base64 over
// many pages) comes whole in the comment list, beside the other comments.
TEST(FfmpegFormats, OggVorbisCoverInTheCommentsComesWhole) {
    bass_test::Engine engine;
    ASSERT_TRUE(engine.ok);
    std::string written = ReadAll(Fixture(L"tagged-ogg.txt"));
    const size_t at = written.find("METADATA_BLOCK_PICTURE=");
    ASSERT_NE(at, std::string::npos);
    written = written.substr(at, written.find('\n', at) - at);
    ASSERT_GT(written.size(), 300000u);
    const HSTREAM h = BASS_StreamCreateFile(FALSE, Fixture(L"tagged.ogg").c_str(), 0, 0, kDecodeFlags);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const std::vector<std::string> entries = bass_test::SplitList(BASS_ChannelGetTags(h, BASS_TAG_OGG));
    EXPECT_EQ(std::count(entries.begin(), entries.end(), written), 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "TITLE=Tone"), 1);
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_TRUE(BASS_StreamFree(h));
}

// Truncated and bit-flipped copies of every format: each opens and decodes
// to its end or is refused with the format or codec error; none crashes or
// hangs, and what decodes stays within the length it reports.
TEST(FfmpegFormats, DamagedFilesAreRefusedOrDecodeWithoutHarm) {
    bass_test::Engine engine;
    testing_support::TempDir dir;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const Format& f : kFormats) {
        const std::string whole = ReadAll(Fixture(f.file));
        ASSERT_GT(whole.size(), 2000u);
        std::vector<std::pair<std::string, std::string>> variants;
        for (size_t cut : {size_t(12), size_t(40), size_t(200), whole.size() / 3})
            variants.emplace_back("cut at " + std::to_string(cut), whole.substr(0, cut));
        for (int round = 0; round < 6; ++round) {
            std::string flipped = whole;
            // Flips in the header area and throughout the body.
            const size_t flips = round < 3 ? 8 : 64;
            for (size_t i = 0; i < flips; ++i) {
                const size_t at = round < 3 ? next() % std::min<size_t>(whole.size(), 4096) : next() % whole.size();
                flipped[at] = char(flipped[at] ^ (1 << (next() % 8)));
            }
            variants.emplace_back("flipped " + std::to_string(round), flipped);
        }
        for (const auto& [what, bytes] : variants) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(f.file)) + " " + what);
            std::wstring ext(f.file);
            const std::wstring path = dir.file(L"damaged" + ext.substr(ext.find(L'.')));
            ASSERT_TRUE(bass_test::WriteFile(path, bytes));
            const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFlags);
            if (!h) {
                const int e = BASS_ErrorGetCode();
                EXPECT_TRUE(e == BASS_ERROR_FILEFORM || e == BASS_ERROR_CODEC || e == BASS_ERROR_FORMAT) << e;
                continue;
            }
            const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
            std::vector<float> buf(16384);
            QWORD total = 0;
            for (int i = 0; i < 10000; ++i) {
                const DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT);
                if (got == DWORD(-1) || got == 0) break;
                total += got;
            }
            if (length != QWORD(-1)) {
                EXPECT_LE(total, length);
            }
            BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE);
            EXPECT_TRUE(BASS_StreamFree(h));
        }
    }
}

// An AAC station: ADTS frames over HTTP without end, ICY titles every
// kIcyInterval bytes. It plays through bass_aac's opener and the core's, its
// titles arrive as the metadata tag with a meta sync each, and its audio is
// the tone. A finite AAC body seeks once it is downloaded, as others do.
constexpr size_t kIcyInterval = 4000;

std::string IcyBlock(const std::string& text) {
    std::string t = text;
    t.resize((t.size() + 15) / 16 * 16, '\0');
    return std::string(1, char(t.size() / 16)) + t;
}

std::atomic<int> g_metaSyncs{0};
void CALLBACK CountMeta(HSYNC, DWORD, DWORD, void*) { ++g_metaSyncs; }

std::vector<float> ReadFrames(HSTREAM s, size_t maxFrames) {
    std::vector<float> all, buf(8192);
    for (int stalls = 0; all.size() / 2 < maxFrames && stalls < 500;) {
        const DWORD got = BASS_ChannelGetData(s, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT);
        if (got == DWORD(-1)) break;
        if (got == 0) {
            ++stalls;
            Sleep(10);
            continue;
        }
        all.insert(all.end(), buf.begin(), buf.begin() + got / 4);
    }
    return all;
}

double Rms(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(to - from));
}

TEST(FfmpegFormats, AacStationPlaysWithItsTitlesAndAFiniteBodySeeks) {
    bass_test::Engine engine;
    ASSERT_TRUE(engine.ok);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
    const std::string adts = ReadAll(Fixture(L"tone.aac"));
    ASSERT_GT(adts.size(), 10000u);
    web_test::WebServer server([&](SOCKET c, const web_test::Request& request, web_test::WebServer& self) {
        if (request.path == "/file.aac") {
            web_test::WebServer::SendBytes(c, "HTTP/1.1 200 OK\r\nContent-Type: audio/aac\r\nContent-Length: " +
                                                  std::to_string(adts.size()) + "\r\nConnection: close\r\n\r\n" + adts);
            return;
        }
        if (request.Header("icy-metadata") != "1") return;
        if (!web_test::WebServer::SendBytes(c, "HTTP/1.0 200 OK\r\nContent-Type: audio/aacp\r\nicy-name: AAC Radio\r\n"
                                               "icy-br: 128\r\nicy-metaint: " + std::to_string(kIcyInterval) + "\r\n\r\n"))
            return;
        size_t at = 0;
        for (int block = 0; !self.Stopping(); ++block) {
            std::string out;
            while (out.size() < kIcyInterval) {
                const size_t n = std::min(kIcyInterval - out.size(), adts.size() - at);
                out += adts.substr(at, n);
                at = (at + n) % adts.size();
            }
            out += IcyBlock(block % 40 == 0 ? "StreamTitle='Artist - Song " + std::to_string(block / 40 + 1) + "';" : "");
            if (!web_test::WebServer::SendBytes(c, out)) return;
        }
    });
    ASSERT_NE(server.Port(), 0);
    using Opener = HSTREAM(WINAPI*)(const char*, DWORD, DWORD, DOWNLOADPROC*, void*);
    for (const Opener open : {Opener(BASS_AAC_StreamCreateURL), Opener(BASS_StreamCreateURL)}) {
        g_metaSyncs = 0;
        const HSTREAM s = open(server.Url("/live").c_str(), 0, BASS_STREAM_DECODE | BASS_STREAM_STATUS | BASS_SAMPLE_FLOAT,
                               nullptr, nullptr);
        ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
        EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_AAC));
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), QWORD(-1));
        ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_META, 0, CountMeta, nullptr), 0u);
        const char* meta = BASS_ChannelGetTags(s, BASS_TAG_META);
        ASSERT_NE(meta, nullptr);
        const std::string first = meta;
        EXPECT_EQ(first.rfind("StreamTitle='Artist - Song ", 0), 0u) << first;
        // Past two title changes: the tone plays on at its level (0.5 peak).
        const size_t frames = size_t(44100) * 4;
        const std::vector<float> pcm = ReadFrames(s, frames);
        ASSERT_GE(pcm.size() / 2, frames);
        EXPECT_NEAR(Rms(pcm, 44100, pcm.size()), 0.5 / std::sqrt(2.0), 0.02);
        bool changed = false;
        for (int i = 0; i < 300 && !changed; ++i) {
            ReadFrames(s, 4410);
            changed = std::string(BASS_ChannelGetTags(s, BASS_TAG_META)) != first;
        }
        EXPECT_TRUE(changed);
        for (int i = 0; i < 300 && g_metaSyncs.load() < 2; ++i) {
            ReadFrames(s, 441);
            Sleep(10);
        }
        EXPECT_GE(g_metaSyncs.load(), 2);
        EXPECT_TRUE(BASS_StreamFree(s));
    }

    const HSTREAM f = BASS_AAC_StreamCreateURL(server.Url("/file.aac").c_str(), 0,
                                               BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(f, 0u) << BASS_ErrorGetCode();
    const std::vector<float> ref = Reference(L"tone.aac", false);
    bool seeked = false;
    for (int i = 0; i < 300 && !seeked; ++i) {
        seeked = BASS_ChannelSetPosition(f, QWORD(44100) * 8, BASS_POS_BYTE) != FALSE;
        if (!seeked) Sleep(10);
    }
    ASSERT_TRUE(seeked) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(f, BASS_POS_BYTE), QWORD(ref.size()) * 4);
    std::vector<float> part = ReadFrames(f, 1000);
    ASSERT_GE(part.size(), 2000u);
    EXPECT_LE(MaxDifference(part.data(), ref.data() + 44100 * 2, 2000), 1e-4);
    BASS_StreamFree(f);
}

// A codec's frame in each sample format FFmpeg gives, packed and planar, of
// one, two and more channels: frames from the middle of it come out
// interleaved, each sample scaled as in double and rounded once to float
// (integers to [-1, 1), unsigned 8-bit about 128), and nothing is written
// past the frames asked for.
template <typename T>
void FillSamples(AVFrame* f, const std::vector<T>& values, std::vector<double>* byFrameAndChannel) {
    const int ch = f->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(f->format)) != 0;
    byFrameAndChannel->clear();
    for (int i = 0; i < f->nb_samples; ++i)
        for (int c = 0; c < ch; ++c) {
            const T v = values[size_t(i * 5 + c * 3) % values.size()];
            T* plane = reinterpret_cast<T*>(f->extended_data[planar ? c : 0]);
            plane[planar ? i : i * ch + c] = v;
            byFrameAndChannel->push_back(double(v));
        }
}

TEST(FfmpegFormats, DecodedSamplesOfEveryFormatBecomeInterleavedFloats) {
    const struct {
        AVSampleFormat format;
        double offset, scale;
    } formats[] = {
        {AV_SAMPLE_FMT_U8, 128, 1.0 / 128},          {AV_SAMPLE_FMT_U8P, 128, 1.0 / 128},
        {AV_SAMPLE_FMT_S16, 0, 1.0 / 32768},         {AV_SAMPLE_FMT_S16P, 0, 1.0 / 32768},
        {AV_SAMPLE_FMT_S32, 0, 1.0 / 2147483648.0},  {AV_SAMPLE_FMT_S32P, 0, 1.0 / 2147483648.0},
        {AV_SAMPLE_FMT_S64, 0, 1.0 / 9223372036854775808.0}, {AV_SAMPLE_FMT_S64P, 0, 1.0 / 9223372036854775808.0},
        {AV_SAMPLE_FMT_FLT, 0, 1},                   {AV_SAMPLE_FMT_FLTP, 0, 1},
        {AV_SAMPLE_FMT_DBL, 0, 1},                   {AV_SAMPLE_FMT_DBLP, 0, 1},
    };
    // The extremes, and values a float holds only rounded.
    const std::vector<uint8_t> u8 = {0, 1, 127, 128, 129, 200, 255};
    const std::vector<int16_t> s16 = {-32768, -1, 0, 1, 12345, -23456, 32767};
    const std::vector<int32_t> s32 = {INT32_MIN, -1, 0, 1, 0x7FFFFFFF, 0x12345679, -0x2345677, 0x00FFFFFF};
    const std::vector<int64_t> s64 = {INT64_MIN, -1, 0, 1, INT64_MAX, 0x123456789ABCDEF1, -0x0FEDCBA987654321};
    const std::vector<float> flt = {-1.5f, -0.0f, 0.0f, 0.25f, 1e-30f, 3.4e38f, 0.999999f};
    const std::vector<double> dbl = {-1.0, 1e-300, 0.1, 1e39, 0.3333333333333333, -0.0, 0.99999999999};
    constexpr int kFrames = 37, kFrom = 5, kCount = 29;
    for (const auto& fmt : formats) {
        for (const int ch : {1, 2, 3, 6}) {
            SCOPED_TRACE(std::string(av_get_sample_fmt_name(fmt.format)) + " x" + std::to_string(ch));
            AVFrame* f = av_frame_alloc();
            ASSERT_NE(f, nullptr);
            f->format = fmt.format;
            f->nb_samples = kFrames;
            av_channel_layout_default(&f->ch_layout, ch);
            ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
            std::vector<double> values;
            switch (av_get_packed_sample_fmt(fmt.format)) {
            case AV_SAMPLE_FMT_U8: FillSamples(f, u8, &values); break;
            case AV_SAMPLE_FMT_S16: FillSamples(f, s16, &values); break;
            case AV_SAMPLE_FMT_S32: FillSamples(f, s32, &values); break;
            case AV_SAMPLE_FMT_S64: FillSamples(f, s64, &values); break;
            case AV_SAMPLE_FMT_FLT: FillSamples(f, flt, &values); break;
            default: FillSamples(f, dbl, &values); break;
            }
            // values[] holds each sample's value in double (an int64 rounded
            // there as the conversion rounds it).
            const float sentinel = -12345.0f;
            std::vector<float> out(size_t(kCount + 1) * ch, sentinel);
            bassffmpeg::FramesToFloat(*f, ch, kFrom, kCount, out.data());
            size_t wrong = 0;
            for (size_t k = 0; k < size_t(kCount) * ch; ++k) {
                const float want = float((values[size_t(kFrom) * ch + k] - fmt.offset) * fmt.scale);
                if (std::memcmp(&out[k], &want, sizeof want) != 0 && !wrong++)
                    ADD_FAILURE() << "sample " << k << ": " << out[k] << " instead of " << want;
            }
            EXPECT_EQ(wrong, 0u);
            for (size_t k = size_t(kCount) * ch; k < out.size(); ++k) EXPECT_EQ(out[k], sentinel) << "written past the end";
            av_frame_free(&f);
        }
    }
}

} // namespace
