// Impulse responses read through the audio engine in every format it
// decodes, mono, stereo and more channels, at other rates, empty and
// damaged; the loaded response as the DSP callback runs it; a response too
// large for the memory refused without touching the one in use; and a new
// response taken over while another thread keeps processing.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/convolution.h"
#include "audio/dsp/partitioned_convolution.h"
#include "bass.h"
#include "speech/log.h"
#include "tests/audio/impulse_wav.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::TempDir;

std::wstring Fixture(const wchar_t* name) { return testing_support::BuildDir() + L"\\tests\\audio\\fixtures\\" + name; }

// Tests that compare output load their own response first and depend on nothing left in the engine
// by an earlier test. The audio library is started once for the whole suite, the temporary folder
// is made anew for each test.
class ConvolutionEngineTest : public testing::Test {
protected:
    // Device 0 is the "no sound" device of BASS, so files are decoded without any audio hardware.
    static void SetUpTestSuite() { ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)); }
    static void TearDownTestSuite() { BASS_Free(); }
    // Lifts the limit even when a failed ASSERT has left the test early; otherwise the following
    // tests would load under the small limit.
    void TearDown() override { SetImpulseResponseMemoryLimit(0); }

    ConvolutionEngine* engine = GetConvolutionEngine();
    TempDir dir{L"qvir"};
};

// Runs noise through the engine as the DSP callback does, in 512-frame buffers.
std::vector<float> Convolve(ConvolutionEngine* engine, int frames, std::vector<float>* input = nullptr) {
    std::vector<float> in(2 * static_cast<size_t>(frames));
    std::uint32_t seed = 77;
    // The upper 24 bits of the seed fit a float exactly: 0 gives -1.0 and 16777215 gives just
    // under 1.0. The seed is fixed, so each call produces the same noise.
    for (float& v : in) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    std::vector<float> out = in;
    // Processing overwrites its buffer, so it works on the copy and the input stays for the
    // comparison. The last buffer may be short: 20000 frames are 39 buffers of 512 and one of 32.
    // The arguments 100 and 0 leave only the convolved signal, with no dry part that the expected
    // copies would have to include.
    for (int done = 0; done < frames; done += 512) ProcessConvolution(engine, out.data() + 2 * done, std::min(512, frames - done), 100.0f, 0.0f);
    if (input) *input = in;
    return out;
}

// out[t] == level * in[t - delay] per channel, after the first block.
void ExpectDelayedCopies(const std::vector<float>& in, const std::vector<float>& out, int delayLeft, float levelLeft,
                         int delayRight, float levelRight) {
    const int frames = static_cast<int>(in.size() / 2);
    // The largest delay passed in is 1034, so t - delay never falls below 3062 and the index stays
    // inside the input.
    for (int t = 4096; t < frames; ++t) {
        ASSERT_NEAR(out[2 * t], levelLeft * in[2 * (t - delayLeft)], 1e-4f) << t;
        ASSERT_NEAR(out[2 * t + 1], levelRight * in[2 * (t - delayRight) + 1], 1e-4f) << t;
    }
}

TEST_F(ConvolutionEngineTest, EveryDecodableFormatMonoStereoAndOtherRates) {
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"mono22k.wav"), ImpulseWav(22050, 1, 3000, {{0, 0.5}})));
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"quad.wav"), ImpulseWav(44100, 4, 2048, {{0, 0.5}, {1, 0.5}, {2, 0.5}, {3, 0.5}})));
    // A data chunk that ends inside a frame: 1000 whole frames and 3 bytes.
    std::string odd = ImpulseWav(44100, 2, 1000, {{0, 0.5}, {0, 0.5}});
    odd += std::string(3, '\x7f');
    // ImpulseWav wrote lengths for 4000 bytes of samples. With the three extra bytes the data
    // chunk holds 4003, and the RIFF length counts all but the first 8 bytes of the file.
    const std::uint32_t dataBytes = 1000 * 4 + 3, riffBytes = static_cast<std::uint32_t>(odd.size() - 8);
    // The samples end the file, so the length field of the data chunk is the four bytes right
    // before the last 4003.
    std::memcpy(&odd[odd.size() - dataBytes - 4], &dataBytes, 4);
    std::memcpy(&odd[4], &riffBytes, 4);
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"odd.wav"), odd));
    struct Case {
        std::wstring path;
        int channels, rate;
        long long frames;  // -1: a lossy format, whose length the encoder pads
    } cases[] = {
        {Fixture(L"ir.wav"), 2, 48000, 12000},   {Fixture(L"ir24.wav"), 2, 48000, 12000},
        {Fixture(L"irfloat.wav"), 2, 48000, 12000}, {Fixture(L"ir.flac"), 2, 48000, 12000},
        {Fixture(L"ir.ogg"), 2, 48000, -1},       {Fixture(L"ir.mp3"), 2, 48000, -1},
        {Fixture(L"ir.opus"), 2, 48000, -1},      {dir.file(L"mono22k.wav"), 1, 22050, 3000},
        {dir.file(L"quad.wav"), 4, 44100, 2048},  {dir.file(L"odd.wav"), 2, 44100, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.path.begin(), c.path.end()));
        ASSERT_TRUE(LoadImpulseResponse(engine, c.path));
        // The info describes the file and not the output: the mono file reports 3000 frames at
        // 22050 Hz although the engine runs at 44100. The odd file reports 1000 frames, its three
        // stray bytes dropped.
        const ImpulseResponseInfo info = GetImpulseResponseInfo(engine);
        EXPECT_TRUE(info.loaded);
        EXPECT_EQ(info.path, c.path);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.sampleRate, c.rate);
        if (c.frames >= 0) {
            EXPECT_EQ(info.frames, static_cast<size_t>(c.frames));
        } else {
            // The source has 12000 frames; the range allows for encoder padding but would catch a
            // response cut short or decoded twice.
            EXPECT_GT(info.frames, 11000u);
            EXPECT_LT(info.frames, 14000u);
        }
        EXPECT_EQ(info.partitions, static_cast<int>(ConvolutionPartitions(info.frames)));
    }
}

TEST_F(ConvolutionEngineTest, EmptyDamagedAndMissingFilesKeepTheResponseInUse) {
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"impulse.wav"), ImpulseWav(44100, 2, 64, {{0, 0.5}, {10, 0.25}})));
    ASSERT_TRUE(LoadImpulseResponse(engine, dir.file(L"impulse.wav")));
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"empty.wav"), ImpulseWav(44100, 2, 0, {})));
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"garbage.wav"), std::string(5000, '\x5a')));
    const std::string flac = testing_support::ReadFileBytes(Fixture(L"ir.flac"));
    ASSERT_GT(flac.size(), 300u);
    // The FLAC marker and its STREAMINFO block take 42 bytes, so the cut file still starts like a
    // real one and has to fail later than plain garbage does.
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"cut.flac"), flac.substr(0, 60)));
    for (const std::wstring& bad : {dir.file(L"empty.wav"), dir.file(L"garbage.wav"), dir.file(L"cut.flac"), dir.file(L"missing.wav")}) {
        SCOPED_TRACE(std::string(bad.begin(), bad.end()));
        EXPECT_FALSE(LoadImpulseResponse(engine, bad));
        // The path must still be that of the good file after each refusal; the convolution below
        // then shows that its samples are still in use too.
        EXPECT_EQ(GetImpulseResponseInfo(engine).path, dir.file(L"impulse.wav"));
    }
    // Left and right each with their own channel of the file, one block late.
    std::vector<float> in;
    const std::vector<float> out = Convolve(engine, 20000, &in);
    // The delay is the 1024-frame block plus the position of the impulse: 0 on the left, 10 on the
    // right. Different levels would reveal swapped channels.
    ExpectDelayedCopies(in, out, 1024, 0.5f, 1034, 0.25f);
}

// The log keeps the player's start and stop and the video engine's loading:
// a response loaded or refused writes nothing to it.
TEST_F(ConvolutionEngineTest, LoadingAResponseWritesNothingToTheLog) {
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"impulse.wav"), ImpulseWav(44100, 2, 64, {{0, 0.5}, {0, 0.5}})));
    LogInitInFolder(dir.path());
    EXPECT_TRUE(LoadImpulseResponse(engine, dir.file(L"impulse.wav")));
    EXPECT_FALSE(LoadImpulseResponse(engine, dir.file(L"missing.wav")));
    // The log is closed before it is read, because the [EXIT] line counted below belongs to the
    // stop.
    LogShutdown();
    const std::string log = testing_support::ReadFileBytes(dir.path() + L"\\Quavelle\\quavelle.log");
    size_t lines = 0;
    // The step past each newline is needed, or find would return the same position for ever.
    for (size_t at = 0; (at = log.find('\n', at)) != std::string::npos; ++at) ++lines;
    // One line for the start and one for the stop; a line written by either load would be the
    // third.
    EXPECT_EQ(lines, 2u) << log;
    EXPECT_NE(log.find("[INIT]"), std::string::npos) << log;
    EXPECT_NE(log.find("[EXIT]"), std::string::npos) << log;
}

TEST_F(ConvolutionEngineTest, MonoFeedsBothSidesAndOnlyTwoOfFourChannelsCount) {
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"mono.wav"), ImpulseWav(22050, 1, 100, {{5, 0.5}})));
    ASSERT_TRUE(LoadImpulseResponse(engine, dir.file(L"mono.wav")));
    std::vector<float> in;
    std::vector<float> out = Convolve(engine, 20000, &in);
    // The impulse sits at frame 5 of a 22050 Hz file and comes out at 1024 + 5. Positions are
    // taken frame for frame; a conversion to 44100 Hz would have moved it to about 10.
    ExpectDelayedCopies(in, out, 1029, 0.5f, 1029, 0.5f);
    // The third and fourth channels carry the strongest impulses, so mixing them into either side
    // would break the expected levels of 0.5 and 0.25.
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"quad.wav"), ImpulseWav(44100, 4, 100, {{0, 0.5}, {1, 0.25}, {2, 1.0}, {3, 1.0}})));
    ASSERT_TRUE(LoadImpulseResponse(engine, dir.file(L"quad.wav")));
    PrepareConvolution(engine, 44100);
    out = Convolve(engine, 20000, &in);
    ExpectDelayedCopies(in, out, 1024, 0.5f, 1025, 0.25f);
}

TEST_F(ConvolutionEngineTest, AResponseTooLargeForTheMemoryIsRefused) {
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"short.wav"), ImpulseWav(44100, 2, 64, {{3, 0.5}, {3, 0.5}})));
    ASSERT_TRUE(LoadImpulseResponse(engine, dir.file(L"short.wav")));
    // Three seconds of stereo need about 6 MB; allow 2.
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"long.wav"), ImpulseWav(44100, 2, 3 * 44100, {{0, 0.5}, {0, 0.5}})));
    SetImpulseResponseMemoryLimit(2u << 20);
    EXPECT_FALSE(LoadImpulseResponse(engine, dir.file(L"long.wav")));
    EXPECT_EQ(GetImpulseResponseInfo(engine).path, dir.file(L"short.wav"));
    std::vector<float> in;
    const std::vector<float> out = Convolve(engine, 20000, &in);
    ExpectDelayedCopies(in, out, 1027, 0.5f, 1027, 0.5f);
    // The same file must load once the limit is gone, which shows that the limit caused the
    // refusal and not the file.
    SetImpulseResponseMemoryLimit(0);
    EXPECT_TRUE(LoadImpulseResponse(engine, dir.file(L"long.wav")));
}

TEST_F(ConvolutionEngineTest, NewResponsesAreTakenOverWhileAnotherThreadProcesses) {
    // The left impulse lies at frame 1, 2 or 3, so each round brings a response that differs from
    // the one before.
    for (int delay : {1, 2, 3})
        ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(std::to_wstring(delay) + L".wav"),
                                                    ImpulseWav(44100, 2, 16, {{static_cast<std::uint32_t>(delay), 1.0}, {0, 1.0}})));
    std::atomic<bool> stop{false};
    std::atomic<long> buffers{0};
    std::atomic<bool> finite{true};
    // The mixer only records what it sees in atomics; the checks are made on the test thread after
    // the join.
    std::thread mixer([&] {
        std::vector<float> block(2 * 441);
        while (!stop.load()) {
            // Refilled for every buffer, since processing in place would otherwise feed the output
            // back in as the next input.
            for (size_t i = 0; i < block.size(); ++i) block[i] = (i % 7) * 0.1f;
            ProcessConvolution(engine, block.data(), 441, 50.0f, 0.0f);
            for (float v : block)
                if (!std::isfinite(v)) finite.store(false);
            ++buffers;
        }
    });
    for (int round = 0; round < 60; ++round) {
        ASSERT_TRUE(LoadImpulseResponse(engine, dir.file(std::to_wstring(round % 3 + 1) + L".wav")));
        PrepareConvolution(engine, 44100);
        // The buffer in progress may have begun before the load, so one more is not enough. The
        // second one surely starts after it, and no round replaces a response that the mixer had
        // no chance to meet.
        const long seen = buffers.load();
        while (buffers.load() < seen + 2) Sleep(0);
    }
    stop.store(true);
    mixer.join();
    EXPECT_GT(buffers.load(), 120);
    EXPECT_TRUE(finite.load());
}

}  // namespace
