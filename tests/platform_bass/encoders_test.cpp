// Recording through the encoders: WAV, MP3, OGG and FLAC files written from a
// decoding user stream and read back by the engine's own decoders (length and
// level), the WAV header byte by byte, the tap's place before the gain stage,
// AUTOFREE, the count of what was taken in, and the option texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bass.h"
#include "platform/bass/encoders/encoder_options.h"
#include "tests/support/test_paths.h"

using testing_support::TempDir;

namespace {

// A Tone held by the test feeds a decoding user stream through ToneProc, and an encoder started on
// that stream receives samples only while the test pulls data from it. The usual order is to make
// the stream, start the encoder, drain the stream, stop the encoder and only then read the file,
// because stopping completes it. Files are checked by decoding them to floats or byte by byte. The
// fixture opens and closes the engine around each test and supplies a temporary folder. The last
// tests need no engine and only parse option texts.
constexpr int kRate = 44100;

// A sine (or a constant when hz is 0) of a set length, for a user stream.
struct Tone {
    int channels = 2;
    double hz = 440.0;
    float amplitude = 0.5f;
    float constant[2] = {0.0f, 0.0f};
    int64_t frames = kRate * 2;
    int64_t pos = 0;
};

DWORD CALLBACK ToneProc(HSTREAM, void* buffer, DWORD length, void* user) {
    Tone* t = static_cast<Tone*>(user);
    float* out = static_cast<float*>(buffer);
    // The length is in bytes, so it is turned into whole frames: 8000 bytes of stereo float are
    // 1000 frames.
    const int64_t want = length / (sizeof(float) * t->channels);
    const int64_t n = std::min<int64_t>(want, t->frames - t->pos);
    // The phase comes from the running position, not from the start of the buffer, so the sine
    // goes on without a jump between calls.
    for (int64_t f = 0; f < n; ++f, ++t->pos)
        for (int c = 0; c < t->channels; ++c)
            out[f * t->channels + c] =
                t->hz > 0 ? float(t->amplitude * std::sin(2.0 * 3.14159265358979 * t->hz * t->pos / kRate))
                          : t->constant[c];
    DWORD bytes = DWORD(n * sizeof(float) * t->channels);
    // The end flag is combined with the byte count of the same call, so the last samples are
    // delivered along with it. A call after the end returns the flag with 0 bytes.
    return t->pos >= t->frames ? (bytes | BASS_STREAMPROC_END) : bytes;
}

class EncoderTest : public ::testing::Test {
protected:
    // Device 0 is the engine's no-sound device, so the tests need no audio hardware; all streams
    // here are decoding ones.
    void SetUp() override { ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr)) << BASS_ErrorGetCode(); }
    void TearDown() override { BASS_Free(); }

    HSTREAM MakeStream(Tone& tone) {
        // A decoding stream produces nothing by itself: ToneProc runs when data is asked for,
        // which lets a test start an encoder first and miss no samples.
        HSTREAM s = BASS_StreamCreate(kRate, DWORD(tone.channels), BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE,
                                      ToneProc, &tone);
        EXPECT_NE(s, 0u) << BASS_ErrorGetCode();
        return s;
    }
    // Pulls the whole stream through its chain, as a recording of a decoding channel.
    static int64_t Drain(HSTREAM s, int channels) {
        std::vector<float> buf(4410 * channels);
        int64_t frames = 0;
        for (;;) {
            const DWORD got = BASS_ChannelGetData(s, buf.data(), DWORD(buf.size() * sizeof(float)) | BASS_DATA_FLOAT);
            // The error value is the largest DWORD, so it must be caught before it is added as a
            // length.
            if (got == DWORD(-1) || got == 0) break;
            frames += got / (sizeof(float) * channels);
        }
        return frames;
    }
    // Decodes a file with the engine's decoders.
    static std::vector<float> Decode(const std::wstring& path, int* channels) {
        HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        EXPECT_NE(s, 0u) << "cannot decode, error " << BASS_ErrorGetCode();
        std::vector<float> all;
        if (!s) return all;
        BASS_CHANNELINFO info{};
        BASS_ChannelGetInfo(s, &info);
        *channels = int(info.chans);
        std::vector<float> buf(8192);
        for (;;) {
            const DWORD got = BASS_ChannelGetData(s, buf.data(), DWORD(buf.size() * sizeof(float)) | BASS_DATA_FLOAT);
            if (got == DWORD(-1) || got == 0) break;
            // The returned count is in bytes; only that part of the buffer holds new samples,
            // which matters for the last, shorter read.
            all.insert(all.end(), buf.begin(), buf.begin() + got / sizeof(float));
        }
        BASS_StreamFree(s);
        return all;
    }
    // The range counts samples of all channels. Ten times the logarithm of the mean square equals
    // twenty times that of the RMS, so no square root is needed.
    static double RmsDb(const std::vector<float>& v, size_t from, size_t to) {
        to = std::min(to, v.size());
        if (from >= to) return -1000.0;  // nothing decoded there: fails the level check
        double s = 0;
        for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
        return 10.0 * std::log10(s / double(to - from));
    }

    // The fixture is destroyed after TearDown, so the folder object still exists while the engine
    // shuts down.
    TempDir dir_;
};

// start is a plain function pointer, which the lambdas in the table convert to because they
// capture nothing.
struct FormatCase {
    const char* name;
    const wchar_t* file;
    HENCODE (*start)(DWORD stream, const wchar_t* path);
    int64_t lengthTolerance;  // frames
    double levelTolerance;    // dB
};

// WAV and FLAC keep the 16-bit samples without loss, so they must match in length exactly and in
// level to 0.01 dB. The lossy formats get 0.5 dB.
const FormatCase kFormats[] = {
    {"wav", L"r.wav",
     [](DWORD s, const wchar_t* p) {
         return BASS_Encode_StartPCMFile(s, BASS_UNICODE | BASS_ENCODE_AUTOFREE | BASS_ENCODE_FP_16BIT, p);
     },
     0, 0.01},
    {"mp3", L"r.mp3",
     [](DWORD s, const wchar_t* p) {
         // MP3 is coded in frames of 1152 samples, so the length may differ by up to one of them.
         return BASS_Encode_MP3_StartFile(s, L"--preset cbr 192", BASS_UNICODE | BASS_ENCODE_AUTOFREE, p);
     },
     1152, 0.5},
    {"ogg", L"r.ogg",
     [](DWORD s, const wchar_t* p) {
         // Ogg stores the exact end position of the stream, so the length must match to the frame
         // although the codec is lossy.
         return BASS_Encode_OGG_StartFile(s, L"--bitrate 128", BASS_UNICODE | BASS_ENCODE_AUTOFREE, p);
     },
     0, 0.5},
    {"flac", L"r.flac",
     [](DWORD s, const wchar_t* p) {
         return BASS_Encode_FLAC_StartFile(s, nullptr, BASS_UNICODE | BASS_ENCODE_AUTOFREE | BASS_ENCODE_FP_16BIT, p);
     },
     0, 0.01},
};

// EncoderTest is already a test fixture, so the parameter comes in through the interface class;
// TestWithParam would bring in a second base of type Test.
class RecordingFormat : public EncoderTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(RecordingFormat, ReadsBackWithTheLengthAndLevelRecorded) {
    const FormatCase& c = GetParam();
    Tone tone;
    HSTREAM s = MakeStream(tone);
    const std::wstring path = dir_.file(c.file);
    // The encoder must be started before the first pull, as it only sees samples that pass after
    // that.
    HENCODE enc = c.start(s, path.c_str());
    ASSERT_NE(enc, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_Encode_IsActive(enc), DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_EQ(Drain(s, 2), tone.frames);
    ASSERT_TRUE(BASS_Encode_Stop(enc));
    EXPECT_EQ(BASS_Encode_IsActive(enc), DWORD(BASS_ACTIVE_STOPPED));
    // A stopped state alone would not tell a finished encoder from a missing one. The handle error
    // shows that Stop also released the handle.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_StreamFree(s);

    int channels = 0;
    const auto pcm = Decode(path, &channels);
    ASSERT_EQ(channels, 2);
    const int64_t frames = int64_t(pcm.size() / 2);
    EXPECT_NEAR(double(frames), double(tone.frames), double(c.lengthTolerance));
    // A 0.5 sine: -9.03 dB RMS, measured away from the codec's edges.
    EXPECT_NEAR(RmsDb(pcm, size_t(kRate / 2) * 2, size_t(kRate * 3 / 2) * 2), 20 * std::log10(0.5 / std::sqrt(2.0)),
                c.levelTolerance);
}
INSTANTIATE_TEST_SUITE_P(Formats, RecordingFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EncoderTest, WavHeaderAndSamplesByteByByte) {
    Tone tone;
    tone.hz = 0;
    tone.constant[0] = 0.25f;   // 8192 after rounding
    tone.constant[1] = -1.5f;   // clipped to -32768
    tone.frames = 1000;
    // The constants replace the sine so each frame of the file has the same four known bytes.
    HSTREAM s = MakeStream(tone);
    const std::wstring path = dir_.file(L"h.wav");
    HENCODE enc = BASS_Encode_StartPCMFile(s, BASS_UNICODE | BASS_ENCODE_FP_16BIT, path.c_str());
    ASSERT_NE(enc, 0u);
    Drain(s, 2);
    ASSERT_TRUE(BASS_Encode_Stop(enc));
    const std::string b = testing_support::ReadFileBytes(path);
    // 1000 frames of two 16-bit channels are 4000 bytes after a 44-byte header.
    ASSERT_EQ(b.size(), 44u + 4000u);
    const unsigned char expected[44] = {
        'R', 'I', 'F', 'F', 0xC4, 0x0F, 0, 0,          // 36 + 4000
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
        1, 0, 2, 0,                                    // PCM, two channels
        0x44, 0xAC, 0, 0,                              // 44100 Hz
        0x10, 0xB1, 2, 0,                              // 176400 bytes/s
        4, 0, 16, 0,                                   // block align, bits
        'd', 'a', 't', 'a', 0xA0, 0x0F, 0, 0};         // 4000 bytes
    for (size_t i = 0; i < 44; ++i) EXPECT_EQ((unsigned char)b[i], expected[i]) << "byte " << i;
    // 0.25 * 32768 is 8192, or 0x2000, stored low byte first as 00 20. The right channel's -32768
    // is 0x8000 and becomes 00 80.
    EXPECT_EQ((unsigned char)b[44], 0x00);
    EXPECT_EQ((unsigned char)b[45], 0x20);
    EXPECT_EQ((unsigned char)b[46], 0x00);
    EXPECT_EQ((unsigned char)b[47], 0x80);
    // The last frame must equal the first, so the clipping and rounding did not drift and the file
    // ends on a whole frame.
    EXPECT_EQ(b.substr(44, 4), b.substr(b.size() - 4));
    BASS_StreamFree(s);
}

void CALLBACK SilenceDsp(HDSP, DWORD, void* buffer, DWORD length, void*) {
    memset(buffer, 0, length);  // stands in for the player's muted gain stage
}

TEST_F(EncoderTest, RecordingHoldsTheSamplesBeforeTheGainStage) {
    Tone tone;
    HSTREAM s = MakeStream(tone);
    // Effects with a higher priority run first, so this very low one comes late in the chain. It
    // is set before the encoder starts, so the encoder's place cannot come from the order of
    // creation.
    ASSERT_NE(BASS_ChannelSetDSP(s, SilenceDsp, nullptr, -2000000000), 0u);
    const std::wstring path = dir_.file(L"g.wav");
    HENCODE enc = BASS_Encode_StartPCMFile(s, BASS_UNICODE | BASS_ENCODE_FP_16BIT, path.c_str());
    ASSERT_NE(enc, 0u);
    std::vector<float> buf(4410 * 2);
    const DWORD got = BASS_ChannelGetData(s, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT);
    // The first pull is kept and examined here instead of going through Drain, which discards the
    // samples; the rest of the tone follows below.
    ASSERT_EQ(got, buf.size() * 4);
    for (float v : buf) ASSERT_EQ(v, 0.0f);  // the gain stage ran ...
    Drain(s, 2);
    ASSERT_TRUE(BASS_Encode_Stop(enc));
    int channels = 0;
    const auto pcm = Decode(path, &channels);
    ASSERT_EQ(pcm.size(), size_t(tone.frames) * 2);
    // Full level in the file although every sample pulled above was zero proves that the encoder
    // is fed ahead of the muting callback.
    EXPECT_NEAR(RmsDb(pcm, 0, pcm.size()), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.01);  // ... after the tap
    BASS_StreamFree(s);
}

TEST_F(EncoderTest, AutoFreeClosesTheFileWhenTheStreamIsFreed) {
    Tone tone;
    // The tone lasts ten seconds but only one is pulled, so the stream is freed in the middle and
    // the file must be completed without having reached the end.
    tone.frames = kRate * 10;
    HSTREAM s = MakeStream(tone);
    const std::wstring path = dir_.file(L"a.wav");
    HENCODE enc = BASS_Encode_StartPCMFile(s, BASS_UNICODE | BASS_ENCODE_AUTOFREE | BASS_ENCODE_FP_16BIT, path.c_str());
    ASSERT_NE(enc, 0u);
    std::vector<float> buf(kRate * 2);
    ASSERT_EQ(BASS_ChannelGetData(s, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT), buf.size() * 4);
    ASSERT_TRUE(BASS_StreamFree(s));
    // Freed with its stream: the handle is gone and the file is complete.
    EXPECT_EQ(BASS_Encode_IsActive(enc), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // The encoder went with its stream, so stopping it again fails instead of closing the file
    // twice.
    EXPECT_FALSE(BASS_Encode_Stop(enc));
    const std::string b = testing_support::ReadFileBytes(path);
    ASSERT_EQ(b.size(), 44u + size_t(kRate) * 4);
    // Bytes 40 to 43 hold the data size, low byte first. The casts to uint8_t prevent sign
    // extension, and the top byte is widened to uint32_t because shifting it by 24 as an int could
    // overflow.
    const uint32_t dataSize = uint8_t(b[40]) | uint8_t(b[41]) << 8 | uint8_t(b[42]) << 16 | uint32_t(uint8_t(b[43])) << 24;
    // One second of 16-bit stereo is 176400 bytes. The field can only be known at the end, so a
    // correct value shows the header was finished when the stream was freed.
    EXPECT_EQ(dataSize, uint32_t(kRate) * 4);
}

// What an encoder has taken in: nothing until its channel gives samples,
// then every byte of them; an unknown handle or count type is refused.
TEST_F(EncoderTest, CountsTheBytesTakenIn) {
    Tone tone;
    tone.frames = 3000;
    HSTREAM s = MakeStream(tone);
    HENCODE enc = BASS_Encode_StartPCMFile(s, BASS_UNICODE | BASS_ENCODE_FP_16BIT, dir_.file(L"c.wav").c_str());
    ASSERT_NE(enc, 0u);
    EXPECT_EQ(BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_IN), 0u);
    // Zero is a valid count, so the error code is needed to tell it from a failed call.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    ASSERT_EQ(Drain(s, 2), 3000);
    // The count is in bytes of the stream's float format, before the conversion to 16 bits: 24000
    // here, while the file gets 12000 bytes of samples.
    EXPECT_EQ(BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_IN), 3000u * 2 * sizeof(float));
    // Failures return all bits set. The encoder is still alive here, so the error concerns the
    // count type; after Stop the same value comes with the handle error instead.
    EXPECT_EQ(BASS_Encode_GetCount(enc, 1), QWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    ASSERT_TRUE(BASS_Encode_Stop(enc));
    EXPECT_EQ(BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_IN), QWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_StreamFree(s);
}

TEST_F(EncoderTest, StopByChannelEndsEveryEncoderOfIt) {
    Tone tone;
    HSTREAM s = MakeStream(tone);
    HENCODE a = BASS_Encode_StartPCMFile(s, BASS_UNICODE, dir_.file(L"1.wav").c_str());
    HENCODE b = BASS_Encode_FLAC_StartFile(s, L"-8", BASS_UNICODE, dir_.file(L"2.flac").c_str());
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    // Both calls accept the channel in place of an encoder handle: IsActive answers for the
    // encoders on it, and Stop ends the two of them at once.
    EXPECT_EQ(BASS_Encode_IsActive(s), DWORD(BASS_ACTIVE_PLAYING));
    ASSERT_TRUE(BASS_Encode_Stop(s));
    EXPECT_EQ(BASS_Encode_IsActive(a), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_Encode_IsActive(b), DWORD(BASS_ACTIVE_STOPPED));
    BASS_StreamFree(s);
}

TEST_F(EncoderTest, FailuresReportTheirCodeAndLeaveNoFile) {
    Tone stereo, six;
    six.channels = 6;
    HSTREAM s = MakeStream(stereo);
    HSTREAM s6 = MakeStream(six);
    const std::wstring missing = dir_.file(L"no-such-folder\\x.wav");
    const std::wstring badOptions = dir_.file(L"bad.mp3"), sixMp3 = dir_.file(L"six.mp3"),
                       badOgg = dir_.file(L"bad.ogg"), badFlac = dir_.file(L"bad.flac");
    // Each code is read right after its own call.
    struct Check {
        const char* what;
        std::function<HENCODE()> start;
        int error;
        std::wstring path;
    };
    const Check checks[] = {
        {"unknown handle", [&] { return BASS_Encode_StartPCMFile(0x7fffffff, BASS_UNICODE, dir_.file(L"h.wav").c_str()); },
         BASS_ERROR_HANDLE, dir_.file(L"h.wav")},
        {"missing folder", [&] { return BASS_Encode_StartPCMFile(s, BASS_UNICODE, missing.c_str()); }, BASS_ERROR_CREATE,
         missing},
        {"mp3 options", [&] { return BASS_Encode_MP3_StartFile(s, L"--preset fast 5", BASS_UNICODE, badOptions.c_str()); },
         BASS_ERROR_ILLPARAM, badOptions},
        {"mp3 six channels",
         [&] { return BASS_Encode_MP3_StartFile(s6, L"--preset cbr 128", BASS_UNICODE, sixMp3.c_str()); },
         BASS_ERROR_FORMAT, sixMp3},
        {"ogg options", [&] { return BASS_Encode_OGG_StartFile(s, L"--bitrate x", BASS_UNICODE, badOgg.c_str()); },
         BASS_ERROR_ILLPARAM, badOgg},
        {"flac options", [&] { return BASS_Encode_FLAC_StartFile(s, L"-9", BASS_UNICODE, badFlac.c_str()); },
         BASS_ERROR_ILLPARAM, badFlac},
    };
    // The error code holds the result of the latest engine call, so nothing may come between the
    // start and reading it. The file check uses a system call and comes last; a refused start must
    // leave no empty file behind.
    for (const auto& c : checks) {
        EXPECT_EQ(c.start(), 0u) << c.what;
        EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.what;
        EXPECT_EQ(GetFileAttributesW(c.path.c_str()), INVALID_FILE_ATTRIBUTES) << c.what;
    }
    EXPECT_FALSE(BASS_Encode_Stop(s));  // nothing started on it
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// mode and kbps are compared only for texts that should parse, so their values in the failing rows
// are placeholders.
struct OptionCase {
    const char* text;
    bool ok;
    bassenc::Mp3Options::Mode mode;
    int kbps;
};
TEST(EncoderOptions, Mp3OptionTexts) {
    using M = bassenc::Mp3Options::Mode;
    // A bare number after --preset selects average bitrate, while the cbr keyword makes it
    // constant. An empty text gives the defaults, constant 128, and trailing characters after a
    // number, as in 12x, reject the whole text.
    const OptionCase cases[] = {
        {"--preset cbr 192", true, M::Cbr, 192}, {"--preset cbr 320", true, M::Cbr, 320},
        {"--preset 160", true, M::Abr, 160},     {"-b 96", true, M::Cbr, 96},
        {"--abr 128 -q 2", true, M::Abr, 128},   {"", true, M::Cbr, 128},
        {"--preset cbr", false, M::Cbr, 0},      {"--preset cbr 999", false, M::Cbr, 0},
        {"--preset cbr 12x", false, M::Cbr, 0},  {"--vbr-new", false, M::Cbr, 0},
    };
    for (const auto& c : cases) {
        // Each case parses into a fresh object, so no setting from an earlier row can make a later
        // one pass.
        bassenc::Mp3Options o;
        EXPECT_EQ(bassenc::ParseMp3Options(c.text, &o), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(o.mode, c.mode) << c.text;
            EXPECT_EQ(o.bitrateKbps, c.kbps) << c.text;
        }
    }
    // Variable bitrate is checked apart from the table because it is described by a quality value,
    // not by a rate.
    bassenc::Mp3Options v;
    ASSERT_TRUE(bassenc::ParseMp3Options("-V 2", &v));
    EXPECT_EQ(v.mode, M::Vbr);
    EXPECT_EQ(v.vbrQuality, 2);
}

TEST(EncoderOptions, OggAndFlacOptionTexts) {
    bassenc::OggOptions o;
    ASSERT_TRUE(bassenc::ParseOggOptions("--bitrate 192", &o));
    EXPECT_TRUE(o.managed);
    EXPECT_EQ(o.nominalKbps, 192);
    // The object still holds the bitrate settings from above, so this also checks that a quality
    // option switches managed mode off again.
    ASSERT_TRUE(bassenc::ParseOggOptions("-q 6.5", &o));
    EXPECT_FALSE(o.managed);
    EXPECT_FLOAT_EQ(o.quality, 6.5f);
    // These cover a missing value, a rate of zero, a quality above the range and an unknown
    // option.
    for (const char* bad : {"--bitrate", "--bitrate 0", "-q 11", "--title x"})
        EXPECT_FALSE(bassenc::ParseOggOptions(bad, &o)) << bad;
    bassenc::FlacOptions f;
    ASSERT_TRUE(bassenc::ParseFlacOptions("", &f));
    // An empty text is valid and selects level 5; the texts below replace it with both ends of the
    // range, 8 and 0.
    EXPECT_EQ(f.compressionLevel, 5);
    ASSERT_TRUE(bassenc::ParseFlacOptions("--compression-level-8", &f));
    EXPECT_EQ(f.compressionLevel, 8);
    ASSERT_TRUE(bassenc::ParseFlacOptions("-0", &f));
    EXPECT_EQ(f.compressionLevel, 0);
    // Level 9 lies beyond the highest level, the second text lacks its digit, and the third is an
    // option the parser does not accept.
    for (const char* bad : {"-9", "--compression-level-", "--verify"})
        EXPECT_FALSE(bassenc::ParseFlacOptions(bad, &f)) << bad;
}

} // namespace
