// Multichannel audio: every decoder hands 5.1 over in one channel order (WAV
// order), and the mixer brings any channel count to the stereo device with
// the usual mix-down, without clipping, while DSPs still see the stream's
// own channels.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "bass.h"
#include "platform/bass/channel_matrix.h"
#include "platform/bass/mixer.h"
#include "tests/platform_bass/bass_test_util.h"

using namespace bass_test;
using bass_standin::MakeChannelMatrix;

namespace {

constexpr float kMinus3dB = 0.70710678f;

// Compares each matrix with hand-written gains divided by their row sum. For six channels the sum
// is 1 + 0.7071 + 0.7071 = 2.4142, so a front channel gets 0.4142 and the centre 0.2929.
TEST(ChannelMatrix, StereoMixDownOfEachLayoutKeepsFullScaleWithinFullScale) {
    // Expected left and right gains before normalising, in WAV order.
    struct Case {
        int chans;
        std::vector<float> left, right;
    };
    // q is 0.5: the 7-channel layout's single back channel is lowered by 3 dB twice, as it goes to
    // both sides.
    const float h = kMinus3dB, q = kMinus3dB * kMinus3dB;
    const Case cases[] = {
        {3, {1, 0, h}, {0, 1, h}},
        {4, {1, 0, h, 0}, {0, 1, 0, h}},
        {5, {1, 0, h, h, 0}, {0, 1, h, 0, h}},
        {6, {1, 0, h, 0, h, 0}, {0, 1, h, 0, 0, h}},
        {7, {1, 0, h, 0, q, h, 0}, {0, 1, h, 0, q, 0, h}},
        {8, {1, 0, h, 0, h, 0, h, 0}, {0, 1, h, 0, 0, h, 0, h}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chans);
        const auto m = MakeChannelMatrix(c.chans, 2);
        float sum = 0;
        // The left sum serves both rows because each right row holds the same gains in other
        // places.
        for (float g : c.left) sum += g;
        for (int i = 0; i < c.chans; ++i) {
            EXPECT_NEAR(m.at(0, i), c.left[size_t(i)] / sum, 1e-6) << i;
            EXPECT_NEAR(m.at(1, i), c.right[size_t(i)] / sum, 1e-6) << i;
        }
        float rowLeft = 0, rowRight = 0;
        for (int i = 0; i < c.chans; ++i) {
            rowLeft += m.at(0, i);
            rowRight += m.at(1, i);
        }
        // A row summing to 1 means that every channel at +1 together yields exactly 1, the highest
        // level the row can produce.
        EXPECT_NEAR(rowLeft, 1.0f, 1e-6);
        EXPECT_NEAR(rowRight, 1.0f, 1e-6);
    }
    // Mono to both ears at full level; stereo as it is; stereo onto a mono device averaged.
    auto mono = MakeChannelMatrix(1, 2);
    EXPECT_EQ(mono.at(0, 0), 1.0f);
    EXPECT_EQ(mono.at(1, 0), 1.0f);
    auto stereo = MakeChannelMatrix(2, 2);
    EXPECT_EQ(stereo.at(0, 0), 1.0f);
    EXPECT_EQ(stereo.at(0, 1), 0.0f);
    EXPECT_EQ(stereo.at(1, 1), 1.0f);
    auto down = MakeChannelMatrix(2, 1);
    EXPECT_EQ(down.at(0, 0), 0.5f);
    EXPECT_EQ(down.at(0, 1), 0.5f);
    // A device with as many channels keeps them apart.
    auto six = MakeChannelMatrix(6, 6);
    for (int o = 0; o < 6; ++o)
        for (int i = 0; i < 6; ++i) EXPECT_EQ(six.at(o, i), o == i ? 1.0f : 0.0f);
}

// What reaches the stereo device while a 6-channel stream plays.
struct MixCapture {
    // Blocks arrive while the test thread sleeps, so Observe and Peaks both take this lock around
    // the samples.
    std::mutex lock;
    std::vector<float> frames;
    int channels = 0;
};
void Observe(const float* f, int frames, int chans, int, void* user) {
    auto* c = static_cast<MixCapture*>(user);
    std::lock_guard<std::mutex> g(c->lock);
    c->channels = chans;
    // Bounds the capture. The size is tested before appending, so the last block may carry it past
    // 400000 floats; later blocks are dropped.
    if (c->frames.size() < 400000) c->frames.insert(c->frames.end(), f, f + frames * chans);
}

// Six channels of constant levels, given by the stream's user data.
DWORD CALLBACK Levels(HSTREAM, void* buffer, DWORD length, void* user) {
    const float* level = static_cast<const float*>(user);
    float* f = static_cast<float*>(buffer);
    // Counting restarts at channel 0 on each call, so this relies on length being a whole number
    // of 6-float frames. Returning the full length without an end flag keeps the stream playing
    // until it is freed.
    for (DWORD i = 0; i < length / 4; ++i) f[i] = level[i % 6];
    return length;
}

// The DSP is registered with a null user pointer, so it reports through these globals. The test
// resets them for each case; gDspWhole stays false once any block has broken a frame.
std::atomic<int> gDspChannels{0};
std::atomic<bool> gDspWhole{true};
void CALLBACK SeeChannels(HDSP, DWORD channel, void*, DWORD length, void*) {
    BASS_CHANNELINFO info{};
    if (BASS_ChannelGetInfo(channel, &info)) gDspChannels = int(info.chans);
    // A whole 5.1 float frame is 24 bytes; any remainder means a block was cut inside a frame.
    if (length % (6 * sizeof(float)) != 0) gDspWhole = false;
}

// The loudest left and right samples heard, over the frames that are not silence.
void Peaks(MixCapture& cap, float* left, float* right, size_t* heard) {
    std::lock_guard<std::mutex> g(cap.lock);
    *left = *right = 0;
    *heard = 0;
    // Steps by two floats, so the capture must be stereo; the caller asserts that first. Skipping
    // all-zero frames keeps the silence around playback out of the count.
    for (size_t i = 0; i + 1 < cap.frames.size(); i += 2) {
        if (cap.frames[i] == 0.0f && cap.frames[i + 1] == 0.0f) continue;
        ++*heard;
        *left = std::max(*left, std::fabs(cap.frames[i]));
        *right = std::max(*right, std::fabs(cap.frames[i + 1]));
    }
}

// Plays constant levels through the real mixer and checks what comes out at the device side. With
// constant input the peak equals the mixed level, so it can be compared directly with the matrix
// gains.
TEST(ChannelMix, AFiveOneCentreIsInBothEarsAndFullScaleDoesNotClip) {
    Engine engine;
    ASSERT_TRUE(engine.ok);
    struct Case {
        const char* what;
        float level[6];
        float left, right;
    };
    // The normalised 5.1 centre gain, 0.7071 / 2.4142 = 0.2929. With all channels at 1 the same
    // row gives 2.4142 / 2.4142 = 1, with the LFE adding nothing.
    const float centre = kMinus3dB / (1.0f + 2 * kMinus3dB);
    const Case cases[] = {
        {"centre only", {0, 0, 1, 0, 0, 0}, centre, centre},
        {"every channel at full scale", {1, 1, 1, 1, 1, 1}, 1.0f, 1.0f},
        {"the LFE alone is left out", {0, 0, 0, 1, 0, 0}, 0.0f, 0.0f},
        {"front left stays left", {1, 0, 0, 0, 0, 0}, 1.0f / (1.0f + 2 * kMinus3dB), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MixCapture cap;
        gDspChannels = 0;
        gDspWhole = true;
        // Attached before the stream exists so that its first block is captured, and detached
        // before the samples are read. The capture is local to this iteration, so the observer
        // must not outlive it.
        bass_standin::SetMixObserver(Observe, &cap);
        HSTREAM h = BASS_StreamCreate(44100, 6, BASS_SAMPLE_FLOAT, Levels, const_cast<float*>(c.level));
        ASSERT_NE(h, 0u);
        ASSERT_NE(BASS_ChannelSetDSP(h, SeeChannels, nullptr, 0), 0u);
        BASS_ChannelPlay(h, FALSE);
        Sleep(300);
        bass_standin::SetMixObserver(nullptr, nullptr);
        BASS_StreamFree(h);
        ASSERT_EQ(cap.channels, 2);
        // This also shows that the stream was really processed, which matters in the LFE case,
        // where silence alone would look the same as never having played.
        EXPECT_EQ(gDspChannels.load(), 6) << "a DSP sees the stream's own channels";
        EXPECT_TRUE(gDspWhole.load());
        float left = 0, right = 0;
        size_t heard = 0;
        Peaks(cap, &left, &right, &heard);
        if (c.left == 0 && c.right == 0) {
            EXPECT_EQ(heard, 0u);
            continue;
        }
        // 4410 frames are 100 ms at 44100 Hz, out of the 300 ms slept, which leaves room for a
        // slow start.
        EXPECT_GT(heard, 4410u);
        EXPECT_NEAR(left, c.left, 1e-5);
        EXPECT_NEAR(right, c.right, 1e-5);
        // The tolerance above would accept a value slightly over 1; this limit does not.
        EXPECT_LE(left, 1.0f);
        EXPECT_LE(right, 1.0f);
    }
}

// Level of one frequency in a channel (Goertzel), as a sine's amplitude.
double LevelAt(const std::vector<float>& f, int chans, int channel, double hz, int rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate, k = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    size_t n = 0;
    for (size_t i = size_t(channel); i < f.size(); i += size_t(chans), ++n) {
        const double s = f[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    if (!n) return 0;
    return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / double(n);
}

// Vorbis and Opus store the 5.1 centre second, whereas WAV order has it third. A decoder that
// passed their order through would put the 900 Hz tone in channel 1 and fail here.
TEST(ChannelOrder, FiveOneVorbisOpusFlacAndWavGiveTheSameChannels) {
    Engine engine;
    ASSERT_TRUE(engine.ok);
    // The fixtures carry one tone per channel, in WAV order (see CMakeLists.txt).
    const double tones[6] = {500, 700, 900, 80, 1100, 1300};
    for (const wchar_t* name : {L"surround.wav", L"surround.flac", L"surround.ogg", L"surround.opus"}) {
        std::string narrow;
        for (const wchar_t* c = name; *c; ++c) narrow += char(*c);
        SCOPED_TRACE(narrow);
        HSTREAM h = BASS_StreamCreateFile(FALSE, Fixture(name).c_str(), 0, 0,
                                          BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        BASS_ChannelGetInfo(h, &info);
        ASSERT_EQ(info.chans, 6u);
        // Half a second from the middle.
        BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 0.75), BASS_POS_BYTE);
        // Half a second at the file's own rate. Each tone then completes whole cycles, 40 for 80
        // Hz and 250 for 500 Hz, so LevelAt sees little leakage from one tone into another.
        std::vector<float> f(size_t(info.freq / 2) * 6);
        DWORD got = BASS_ChannelGetData(h, f.data(), DWORD(f.size() * sizeof(float)) | BASS_DATA_FLOAT);
        // A short read would break the whole-cycle length, so it stops the test before any level
        // is measured.
        ASSERT_EQ(got, f.size() * sizeof(float));
        BASS_StreamFree(h);
        for (int c = 0; c < 6; ++c) {
            SCOPED_TRACE(c);
            // Its own tone must be strong and each other tone nearly absent, so swapped,
            // duplicated or blended channels all fail. The gap between 0.3 and 0.05 leaves room
            // for lossy coding.
            EXPECT_GT(LevelAt(f, 6, c, tones[c], int(info.freq)), 0.3);
            for (int other = 0; other < 6; ++other) {
                if (other == c) continue;
                EXPECT_LT(LevelAt(f, 6, c, tones[other], int(info.freq)), 0.05) << tones[other];
            }
        }
    }
}

} // namespace
