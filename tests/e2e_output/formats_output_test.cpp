// What the real player makes of files that are not plain stereo: a tracker
// module's tone comes out of both sides of the sound device at the level and
// pitch the engine renders, with its title announced; a 5.1 file's centre is
// heard in both ears, and the file at full scale on every channel does not
// clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/audio_analysis.h"
#include "tests/support/module_fixtures.h"
#include "tests/support/output_capture.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"

using testing_support::OutputCapture;
using testing_support::PlayerHarness;
using testing_support::Span;

namespace {

constexpr int kRate = OutputCapture::kRate;
constexpr double kHeard = 0.02;
// The module's C-4 on a sample of 32 points a cycle, at 8363 Hz.
constexpr double kToneHz = 8363.0 / 32.0;
// Its level as libopenmpt renders it (RMS of each side).
constexpr double kToneRms = 0.1035;

TEST(ModuleOutputEndToEnd, AnXmModulePlaysItsToneInBothEarsAndItsTitleIsAnnounced) {
    OutputCapture capture(testing_support::TestSinkA());
    ASSERT_TRUE(capture.Started()) << capture.Errors();
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(std::string("[Playback]\r\nCheckForUpdates=0\r\nVolume=100\r\nDeviceName=") +
                                testing_support::kTestDeviceA + "\r\n[Speech]\r\nTrackChange=1\r\n"));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"tone.xm"), testing_support::ToneXm("Module Tone")));
    ASSERT_TRUE(player.Start({player.File(L"tone.xm")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    ASSERT_TRUE(capture.WaitForSound(kHeard, 15000)) << "nothing came out";
    capture.WaitFor(testing_support::kModuleSeconds + 0.5);
    const std::string spoken = player.SpeechLog();
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
    capture.Stop();
    EXPECT_NE(spoken.find("Module Tone"), std::string::npos) << spoken;
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        const std::vector<float> out = capture.Channel(channel);
        const Span sound = testing_support::SoundSpan(out, kRate, kHeard);
        ASSERT_GT(sound.size(), testing_support::Frames(1.0, kRate)) << "the tone did not come out";
        const Span inner{sound.begin + testing_support::Frames(0.1, kRate), sound.end - testing_support::Frames(0.1, kRate)};
        EXPECT_NEAR(testing_support::TypicalRms(out, inner, kRate), kToneRms, 0.01);
        EXPECT_NEAR(testing_support::ZeroCrossingHz(out, inner, kRate), kToneHz, 1.0);
    }
}

// A 16-bit 5.1 WAV at 44100 Hz of a 440 Hz sine: `centreSeconds` on the
// centre channel alone, then `fullSeconds` on all six channels, each time at
// `amplitude` of full scale.
std::string FiveOneWav(double centreSeconds, double fullSeconds, double amplitude) {
    const uint32_t centreFrames = uint32_t(centreSeconds * kRate), frames = centreFrames + uint32_t(fullSeconds * kRate);
    std::string data;
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t v = int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / kRate)));
        for (int c = 0; c < 6; ++c) {
            const int16_t s = (i >= centreFrames || c == 2) ? v : 0;
            data += char(s & 0xFF);
            data += char((s >> 8) & 0xFF);
        }
    }
    auto le = [](std::string& out, uint32_t value, int bytes) {
        for (int b = 0; b < bytes; ++b) out += char((value >> (8 * b)) & 0xFF);
    };
    std::string wav = "RIFF";
    le(wav, uint32_t(36 + data.size()), 4);
    wav += "WAVEfmt ";
    le(wav, 16, 4);
    le(wav, 1, 2);
    le(wav, 6, 2);
    le(wav, kRate, 4);
    le(wav, kRate * 12, 4);
    le(wav, 12, 2);
    le(wav, 16, 2);
    wav += "data";
    le(wav, uint32_t(data.size()), 4);
    return wav + data;
}

TEST(MultichannelOutputEndToEnd, AFiveOneCentreIsInBothEarsAndFullScaleDoesNotClip) {
    constexpr double kAmplitude = 0.9, kPart = 2.0;
    OutputCapture capture(testing_support::TestSinkA());
    ASSERT_TRUE(capture.Started()) << capture.Errors();
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(std::string("[Playback]\r\nCheckForUpdates=0\r\nVolume=100\r\nDeviceName=") +
                                testing_support::kTestDeviceA + "\r\n"));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"surround.wav"), FiveOneWav(kPart, kPart, kAmplitude)));
    ASSERT_TRUE(player.Start({player.File(L"surround.wav")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    ASSERT_TRUE(capture.WaitForSound(kHeard, 15000)) << "nothing came out";
    capture.WaitFor(2 * kPart + 0.5);
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
    capture.Stop();
    // The centre at -3 dB and the mix scaled by 1 / (1 + 2 * 0.7071), then
    // every channel together, which the scale brings back to the tone itself.
    const double sineRms = kAmplitude / std::numbers::sqrt2;
    const double centreRms = sineRms * std::numbers::sqrt2 / 2 / (1 + std::numbers::sqrt2);
    const std::vector<float> sides[2] = {capture.Channel(0), capture.Channel(1)};
    const Span sound = testing_support::SoundSpan(sides[0], kRate, kHeard);
    ASSERT_GT(sound.size(), testing_support::Frames(2 * kPart - 0.5, kRate)) << "the file did not come out";
    const Span centre{sound.begin + testing_support::Frames(0.2, kRate), sound.begin + testing_support::Frames(kPart - 0.2, kRate)};
    const Span full{sound.begin + testing_support::Frames(kPart + 0.2, kRate), sound.end - testing_support::Frames(0.2, kRate)};
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        EXPECT_NEAR(testing_support::TypicalRms(sides[side], centre, kRate), centreRms, 0.01);
        EXPECT_NEAR(testing_support::TypicalRms(sides[side], full, kRate), sineRms, 0.02);
        // Unclipped: the 440 Hz tone carries all of the level.
        EXPECT_NEAR(testing_support::TypicalLevelAtHz(sides[side], full, kRate, 440.0), sineRms, 0.02);
        float peak = 0;
        for (size_t i = full.begin; i < full.end; ++i) peak = std::max(peak, std::fabs(sides[side][i]));
        EXPECT_LT(peak, 0.95f);
    }
}

} // namespace
