// The built-in effects behind BASS_ChannelSetFX, driven through the effect
// factory and their public parameter records: impulse responses of the
// reverbs and the echo, the equaliser's gain at its centre, the compressor's
// static curve, and the tails after the input stops (no subnormal numbers,
// nothing unstable for extreme records).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/bass/effects/dsp_util.h"
#include "platform/bass/effects/peak_eq.h"
#include "platform/bass/fx_interface.h"
#include "platform/bass/include/bass.h"
#include "platform/bass/include/bass_fx.h"

using bass_standin::CreateEffect;
using bass_standin::Effect;

namespace {

// Each test builds an effect with Make, which calls the factory and hands over a raw parameter
// record, then pushes a generated signal through it in place with RunFx. Energy, Peak, Rms and
// ReverbTimeSeconds turn the processed buffer into numbers that are compared with values worked
// out from the record. Buffers are interleaved floats, so helpers taking positions count samples
// while those taking lengths count frames. An effect keeps its delay lines and filter state
// between calls, so a second RunFx on the same object continues the earlier signal. The tail tests
// rely on this when they feed silence after noise.
constexpr int kRate = 44100;

// The caller owns the effect the factory returns. A null record leaves the effect with its
// defaults. The check on the factory is non-fatal because a fatal one needs a void function, so a
// failed creation still returns an empty pointer.
std::unique_ptr<Effect> Make(DWORD type, int channels, const void* record, int rate = kRate) {
    std::unique_ptr<Effect> fx(CreateEffect(type, channels, rate));
    EXPECT_TRUE(fx) << "type " << type;
    if (fx && record) {
        EXPECT_TRUE(fx->setParameters(record));
    }
    return fx;
}

// Runs the buffer through the effect in blocks, as the mixer would.
void RunFx(Effect& fx, std::vector<float>& buf, int channels, int rate = kRate, int block = 441) {
    const int frames = int(buf.size()) / channels;
    for (int f = 0; f < frames; f += block) {
        const int n = std::min(block, frames - f);
        fx.process(buf.data() + size_t(f) * channels, n, channels, rate);
    }
}

// Only the first frame is 1.0, in every channel at once, so whatever follows it in the output was
// made by the effect.
std::vector<float> Impulse(int frames, int channels) {
    std::vector<float> v(size_t(frames) * channels, 0.0f);
    for (int c = 0; c < channels; ++c) v[c] = 1.0f;
    return v;
}

// Reverberation time from the Schroeder backward integral of the energy,
// extrapolated from its fall between -5 and -25 dB.
double ReverbTimeSeconds(const std::vector<float>& h, int channels, int rate) {
    const size_t frames = h.size() / channels;
    // One extra element stays 0 so the last frame can add to e[f + 1] without a special case.
    std::vector<double> e(frames + 1, 0.0);
    // The test decrements after comparing, so the unsigned index runs from frames - 1 down to 0
    // and does not wrap inside the body.
    for (size_t f = frames; f-- > 0;) {
        double s = 0.0;
        for (int c = 0; c < channels; ++c) s += double(h[f * channels + c]) * h[f * channels + c];
        e[f] = e[f + 1] + s;
    }
    if (e[0] <= 0.0) return 0.0;
    double t5 = -1, t25 = -1;
    for (size_t f = 0; f < frames; ++f) {
        // The tiny addend keeps log10 away from zero where the rest of the response is silent.
        const double db = 10.0 * std::log10(e[f] / e[0] + 1e-300);
        if (t5 < 0 && db <= -5.0) t5 = double(f) / rate;
        if (t25 < 0 && db <= -25.0) {
            t25 = double(f) / rate;
            break;
        }
    }
    if (t5 < 0 || t25 < 0) return 0.0;
    // The 20 dB between the two marks is a third of the 60 dB that define reverberation time.
    // Marks at 0.1 s and 0.6 s give 1.5 s.
    return (t25 - t5) * 3.0;
}

// Sums the squares of all channels between two times. Times are cut to whole frames before the
// channel factor is applied, so the range starts on a frame boundary, and the end is limited to
// the buffer.
double Energy(const std::vector<float>& v, int channels, double fromSec, double toSec, int rate = kRate) {
    double s = 0.0;
    const size_t a = size_t(fromSec * rate) * channels, b = std::min(v.size(), size_t(toSec * rate) * channels);
    for (size_t i = a; i < b; ++i) s += double(v[i]) * v[i];
    return s;
}

// The range counts samples, not frames, so stereo callers multiply by 2. A NaN compares false in
// std::max and would leave the peak unchanged, which is why the stability tests check
// std::isfinite before they use this.
float Peak(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, v.size()); ++i) p = std::max(p, std::fabs(v[i]));
    return p;
}

// All channels carry the same phase. The amplitude is the peak value, so the RMS over whole
// periods is amplitude / sqrt(2), the reference the equaliser tests divide by.
std::vector<float> Sine(double hz, double amplitude, int frames, int channels, int rate = kRate) {
    std::vector<float> v(size_t(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[size_t(f) * channels + c] = float(amplitude * std::sin(2.0 * 3.14159265358979 * hz * f / rate));
    return v;
}

// Needs from < to, as the sum is divided by the sample count. All channels in the range are
// averaged together.
double Rms(const std::vector<float>& v, size_t from, size_t to) {
    double s = 0.0;
    for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
    return std::sqrt(s / double(to - from));
}

// The fixed seed gives the same samples on each run, so a failure can be repeated. Values lie
// between -0.5 and 0.5.
std::vector<float> Noise(int frames, int channels, unsigned seed = 1) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(size_t(frames) * channels);
    for (float& x : v) x = d(gen);
    return v;
}

} // namespace

TEST(EffectFactory, KnowsTheSevenTypesAndRoundTripsRecords) {
    // A type without an implementation and a channel count of zero both yield a null pointer
    // rather than an unusable object.
    EXPECT_EQ(CreateEffect(BASS_FX_DX8_CHORUS, 2, kRate), nullptr);
    EXPECT_EQ(CreateEffect(BASS_FX_BFX_FREEVERB, 0, kRate), nullptr);
    BASS_BFX_PEAKEQ eq{0, 2.5f, 0.0f, 125.0f, -6.0f, BASS_BFX_CHANALL};
    auto fx = Make(BASS_FX_BFX_PEAKEQ, 2, &eq);
    BASS_BFX_PEAKEQ back{};
    ASSERT_TRUE(fx->getParameters(&back));
    // Comparing bytes asks for the record back exactly as it was set, without rounding or clamping
    // of its fields.
    EXPECT_EQ(0, memcmp(&eq, &back, sizeof eq));
    BASS_BFX_PEAKEQ secondBand = eq;
    // Each equaliser effect holds band 0 alone, so a record for band 1 is refused. Several bands
    // need several effects, as in ThreeBandsOnOneStreamKeepTheirOwnState.
    secondBand.lBand = 1;
    EXPECT_FALSE(fx->setParameters(&secondBand));
    EXPECT_FALSE(fx->setParameters(nullptr));
    // With the peaking equaliser created above, these six make up the seven types.
    for (DWORD type : {BASS_FX_BFX_FREEVERB, BASS_FX_DX8_REVERB, BASS_FX_DX8_I3DL2REVERB, BASS_FX_BFX_ECHO4,
                       BASS_FX_BFX_VOLUME, BASS_FX_BFX_COMPRESSOR2})
        EXPECT_NE(std::unique_ptr<Effect>(CreateEffect(type, 2, kRate)), nullptr) << type;
}

TEST(Freeverb, ImpulseResponseStartsAfterTheShortestCombAndDecays) {
    // Record as the effect chain fills it for mix 30 %, room 50 %, damp 50 %.
    BASS_BFX_FREEVERB r{0.7f, 0.9f, 0.5f, 0.5f, 1.0f, 0, BASS_BFX_CHANALL};
    auto fx = Make(BASS_FX_BFX_FREEVERB, 2, &r);
    auto h = Impulse(kRate * 4, 2);
    RunFx(*fx, h, 2);
    EXPECT_FLOAT_EQ(h[0], 0.7f);  // the dry path
    // The range starts at sample 2 to leave out the dry frame and ends at frame 1116, about 25.3
    // ms. The silence must be exact, as the delay lines start out empty.
    EXPECT_EQ(Peak(h, 2, 1116 * 2), 0.0f);  // nothing before the first comb delay
    EXPECT_GT(Peak(h, 1116 * 2, 1400 * 2), 1e-4f);
    // The late window is slightly longer than the early one, 0.5 s against 0.45 s, and must still
    // hold less than a tenth of its energy.
    const double early = Energy(h, 2, 0.05, 0.5), late = Energy(h, 2, 1.0, 1.5);
    EXPECT_GT(early, 0.0);
    EXPECT_LT(late, early * 0.1);
    // These are the two channels of the frame at one second. Both inputs got the same impulse, so
    // a difference can only come from the reverb's own left and right networks.
    EXPECT_NE(h[kRate * 2], h[kRate * 2 + 1]);  // the two sides differ
}

TEST(Freeverb, LargerRoomRingsLongerAndFreezeSustains) {
    // The dry mix is 0, so only the reverb is measured. Dividing the second second by the first
    // cancels the overall level, which lets rooms of different loudness be compared by decay
    // alone.
    auto lateShare = [](float room) {
        BASS_BFX_FREEVERB r{0.0f, 1.0f, room, 0.5f, 1.0f, 0, BASS_BFX_CHANALL};
        auto fx = Make(BASS_FX_BFX_FREEVERB, 2, &r);
        auto h = Impulse(kRate * 2, 2);
        RunFx(*fx, h, 2);
        return Energy(h, 2, 1.0, 2.0) / Energy(h, 2, 0.0, 1.0);
    };
    EXPECT_GT(lateShare(0.9f), lateShare(0.2f) * 10.0);

    // Freeze once the impulse is inside the combs: the tail no longer decays.
    BASS_BFX_FREEVERB r{0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0, BASS_BFX_CHANALL};
    auto fx = Make(BASS_FX_BFX_FREEVERB, 2, &r);
    // A tenth of a second is 4410 frames, well past the 1116 of the shortest comb, so the impulse
    // is circulating before the mode changes.
    auto start = Impulse(kRate / 10, 2);
    RunFx(*fx, start, 2);
    r.lMode = 1;
    // Changing the record on a running effect must keep the contents of its delay lines; a reset
    // here would leave nothing to sustain.
    ASSERT_TRUE(fx->setParameters(&r));
    std::vector<float> rest(size_t(kRate) * 3 * 2, 0.0f);
    RunFx(*fx, rest, 2);
    // Both windows last 0.9 s, so their energies compare directly: a ratio of 1 within 5 % means
    // no noticeable loss between them.
    EXPECT_NEAR(Energy(rest, 2, 2.0, 2.9) / Energy(rest, 2, 0.2, 1.1), 1.0, 0.05);
}

struct ReverbTimeCase {
    float reverbMs;
    float hfRatio;
};
class Dx8ReverbTime : public ::testing::TestWithParam<ReverbTimeCase> {};

TEST_P(Dx8ReverbTime, ImpulseDecaysInTheReverbTime) {
    const auto c = GetParam();
    BASS_DX8_REVERB r{0.0f, 0.0f, c.reverbMs, c.hfRatio};
    auto fx = Make(BASS_FX_DX8_REVERB, 2, &r);
    // The response is 2.5 times the reverb time, for example 110250 frames for 1000 ms. That
    // leaves the -25 dB mark far from the end, where cutting the tail short would bend the
    // backward integral.
    auto h = Impulse(int(kRate * c.reverbMs / 1000.0f * 2.5f), 2);
    RunFx(*fx, h, 2);
    EXPECT_NEAR(h[0], 1.0f, 1e-6f);  // input gain 0 dB, dry passes
    // The dry impulse must go before the decay is measured, or its energy would count as part of
    // the reverb.
    h[0] = h[1] = 0.0f;
    const double t = ReverbTimeSeconds(h, 2, kRate);
    // The tolerance is 25 % of the requested time, so 1000 ms accepts 0.75 to 1.25 s.
    EXPECT_NEAR(t, c.reverbMs / 1000.0, c.reverbMs / 1000.0 * 0.25);
}
// A ratio of 0.999 leaves the high frequencies almost undamped, so the whole band decays at about
// the same rate and one time describes it.
INSTANTIATE_TEST_SUITE_P(Times, Dx8ReverbTime,
                         ::testing::Values(ReverbTimeCase{500.0f, 0.999f}, ReverbTimeCase{1000.0f, 0.999f},
                                           ReverbTimeCase{2500.0f, 0.999f}));

TEST(Dx8Reverb, LowHighFrequencyRatioDampsTheTailAndMixScalesIt) {
    // Returns how much of the tail is high frequency. A constant signal would give 0 and one that
    // flips sign on each sample about 4, so stronger damping lowers the result.
    auto hfShare = [](float ratio) {
        BASS_DX8_REVERB r{0.0f, 0.0f, 1500.0f, ratio};
        auto fx = Make(BASS_FX_DX8_REVERB, 1, &r);
        auto h = Impulse(kRate * 2, 1);
        RunFx(*fx, h, 1);
        // First difference as a crude high-pass: its share of the late energy.
        double hf = 0, all = 0;
        // Starting half a second in skips the dry impulse and the early part, where damping has
        // had little time to act; it also keeps i - 1 inside the buffer.
        for (int i = kRate / 2; i < kRate * 2; ++i) {
            hf += double(h[i] - h[i - 1]) * (h[i] - h[i - 1]);
            all += double(h[i]) * h[i];
        }
        return hf / all;
    };
    EXPECT_LT(hfShare(0.1f), hfShare(0.999f) * 0.5);

    BASS_DX8_REVERB loud{0.0f, 0.0f, 1000.0f, 0.5f}, quiet{0.0f, -20.0f, 1000.0f, 0.5f};
    auto a = Make(BASS_FX_DX8_REVERB, 2, &loud), b = Make(BASS_FX_DX8_REVERB, 2, &quiet);
    auto ha = Impulse(kRate, 2), hb = Impulse(kRate, 2);
    RunFx(*a, ha, 2);
    RunFx(*b, hb, 2);
    // A mix of -20 dB scales the amplitude by 0.1 and so the energy by 0.01. The window opens at
    // 10 ms, after the dry frame, which the mix does not scale.
    EXPECT_NEAR(Energy(hb, 2, 0.01, 1.0) / Energy(ha, 2, 0.01, 1.0), 0.01, 0.001);  // -20 dB
}

TEST(I3dl2Reverb, ReflectionsArriveAfterTheirDelayAndTheTailDecaysInTheDecayTime) {
    // Record as the effect chain fills it for room -1000 mB, decay 1.49 s.
    BASS_DX8_I3DL2REVERB r{-1000, 0, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f};
    auto fx = Make(BASS_FX_DX8_I3DL2REVERB, 2, &r);
    auto h = Impulse(kRate * 4, 2);
    RunFx(*fx, h, 2);
    EXPECT_FLOAT_EQ(h[0], 1.0f);  // dry
    h[0] = h[1] = 0.0f;
    // 0.007 * 44100 is 308.7 and is cut to 308. The wet output must be exactly silent before that
    // frame and audible within the ten frames from it on.
    const size_t reflections = size_t(0.007 * kRate);
    EXPECT_EQ(Peak(h, 0, reflections * 2), 0.0f);
    EXPECT_GT(Peak(h, reflections * 2, (reflections + 10) * 2), 1e-3f);
    // The 30 % tolerance accepts roughly 1.04 to 1.94 s here.
    EXPECT_NEAR(ReverbTimeSeconds(h, 2, kRate), 1.49, 1.49 * 0.3);

    r.flDecayTime = 4.0f;
    r.flDecayHFRatio = 1.0f;
    // A new effect starts with empty delay lines, so nothing of the first response leaks into this
    // one. The ratio of 1 makes high frequencies decay as slowly as low ones, and the buffer again
    // covers 2.5 times the decay time.
    fx = Make(BASS_FX_DX8_I3DL2REVERB, 2, &r);
    h = Impulse(kRate * 10, 2);
    RunFx(*fx, h, 2);
    h[0] = h[1] = 0.0f;
    EXPECT_NEAR(ReverbTimeSeconds(h, 2, kRate), 4.0, 4.0 * 0.3);
}

TEST(I3dl2Reverb, RoomAtMinimumSilencesTheWetSignal) {
    BASS_DX8_I3DL2REVERB r{-10000, 0, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f};
    auto fx = Make(BASS_FX_DX8_I3DL2REVERB, 2, &r);
    auto h = Impulse(kRate, 2);
    RunFx(*fx, h, 2);
    // A room level of -10000 mB is -100 dB, a factor of 1e-5, which lies under the limit of 1e-4.
    // The first frame is skipped because the dry signal still passes.
    EXPECT_LT(Peak(h, 2), 1e-4f);
}

struct EchoCase {
    const char* name;
    int channels;
    BOOL stereo;
};
// One test body serves all three layouts. The expected channel of each repeat is chosen from the
// case, so a new layout needs its rule added there.
class EchoImpulse : public ::testing::TestWithParam<EchoCase> {};

TEST_P(EchoImpulse, RepeatsAtTheDelayWithFeedback) {
    const auto c = GetParam();
    // Record as the effect chain fills it for delay 100 ms, feedback 50 %, mix 40 %.
    BASS_BFX_ECHO4 r{0.6f, 0.4f, 0.5f, 0.1f, c.stereo, BASS_BFX_CHANALL};
    auto fx = Make(BASS_FX_BFX_ECHO4, c.channels, &r);
    std::vector<float> h(size_t(kRate) * c.channels, 0.0f);
    // With the other channel silent, any sound appearing there must have crossed over, which tells
    // ping-pong from plain stereo.
    h[0] = 1.0f;  // impulse on the first channel only
    RunFx(*fx, h, c.channels);
    const size_t d = size_t(0.1 * kRate);
    auto at = [&](size_t frame, int ch) { return h[frame * c.channels + ch]; };
    EXPECT_FLOAT_EQ(at(0, 0), 0.6f);
    for (int k = 1; k <= 4; ++k) {
        // The wet mix sets the first repeat and feedback halves each later one: 0.4, 0.2, 0.1,
        // 0.05 at frames 4410, 8820, 13230 and 17640.
        const float level = 0.4f * std::pow(0.5f, float(k - 1));
        if (c.stereo && c.channels == 2) {
            // Ping-pong: odd repeats on the first channel, even ones on the other.
            const int ch = (k % 2) ? 0 : 1;
            EXPECT_FLOAT_EQ(at(k * d, ch), level) << "repeat " << k;
            EXPECT_FLOAT_EQ(at(k * d, 1 - ch), 0.0f) << "repeat " << k;
        } else {
            EXPECT_FLOAT_EQ(at(k * d, 0), level) << "repeat " << k;
        }
        // Zeros on both sides of the repeat show that the delay is a whole number of samples and
        // the echo is not smeared by interpolation.
        EXPECT_FLOAT_EQ(at(k * d - 1, 0), 0.0f);
        EXPECT_FLOAT_EQ(at(k * d + 1, 0), 0.0f);
    }
}
INSTANTIATE_TEST_SUITE_P(Layouts, EchoImpulse,
                         ::testing::Values(EchoCase{"mono", 1, FALSE}, EchoCase{"stereo", 2, FALSE},
                                           EchoCase{"pingpong", 2, TRUE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VolumeEffect, ScalesEveryChannel) {
    // -6 dB becomes a linear factor of about 0.501, the form this record takes.
    BASS_BFX_VOLUME r{BASS_BFX_CHANALL, std::pow(10.0f, -6.0f / 20.0f)};
    auto fx = Make(BASS_FX_BFX_VOLUME, 2, &r);
    std::vector<float> v = {1.0f, -0.5f, 0.25f, 1.0f};
    RunFx(*fx, v, 2);
    EXPECT_FLOAT_EQ(v[0], r.fVolume);
    EXPECT_FLOAT_EQ(v[1], -0.5f * r.fVolume);
    EXPECT_FLOAT_EQ(v[3], r.fVolume);
}

struct EqCase {
    int rate;
    float center;
    float gainDb;
};
class PeakEqCentre : public ::testing::TestWithParam<EqCase> {};

TEST_P(PeakEqCentre, GainAtTheCentreIsTheBandGain) {
    const auto c = GetParam();
    BASS_BFX_PEAKEQ r{0, 2.5f, 0.0f, c.center, c.gainDb, BASS_BFX_CHANALL};
    auto fx = Make(BASS_FX_BFX_PEAKEQ, 2, &r, c.rate);
    // One second at a peak of 0.1 leaves headroom: the largest gain here, 15 dB, raises it to
    // about 0.56.
    auto v = Sine(c.center, 0.1, c.rate, 2, c.rate);
    RunFx(*fx, v, 2, c.rate);
    // Only the second half is measured, after the filter's start-up transient has died away.
    const double out = Rms(v, v.size() / 2, v.size());
    EXPECT_NEAR(20.0 * std::log10(out / (0.1 / std::sqrt(2.0))), c.gainDb, 0.1);
}
INSTANTIATE_TEST_SUITE_P(Bands, PeakEqCentre,
                         ::testing::Values(EqCase{44100, 100.0f, 12.0f}, EqCase{44100, 1000.0f, -9.0f},
                                           EqCase{48000, 8000.0f, 15.0f}, EqCase{22050, 3000.0f, -15.0f}));

TEST(PeakEq, CentreAboveNyquistIsClampedAndStable) {
    // The treble band's 12000 Hz on a 22050 Hz stream, at the extremes of gain.
    for (float gain : {15.0f, -15.0f}) {
        BASS_BFX_PEAKEQ r{0, 2.5f, 0.0f, 12000.0f, gain, BASS_BFX_CHANALL};
        // The coefficients are designed directly from the same values, because the effect
        // interface does not show them. The centre lies above the Nyquist limit of 11025 Hz, so
        // stable poles depend on the clamping.
        auto k = bassfx::DesignPeakingEq({0, 2.5f, 0.0f, 12000.0f, gain, -1}, 22050.0f);
        // Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
        EXPECT_LT(std::fabs(k.a2), 1.0f);
        EXPECT_LT(std::fabs(k.a1), 1.0f + k.a2);
        auto fx = Make(BASS_FX_BFX_PEAKEQ, 2, &r, 22050);
        auto v = Noise(22050 * 5, 2);
        RunFx(*fx, v, 2, 22050);
        for (float x : v) ASSERT_TRUE(std::isfinite(x));
        // For scale, noise peaks at 0.5 and 15 dB is a factor of 5.62, which gives about 2.8.
        EXPECT_LT(Peak(v), 4.0f);
        // The same effect goes on with a second of silence, so this follows the filter's ringing
        // after the noise. Its last sample must be exactly zero, not merely small.
        std::vector<float> silence(22050 * 2, 0.0f);
        RunFx(*fx, silence, 2, 22050);
        EXPECT_EQ(silence.back(), 0.0f);
    }
}

TEST(PeakEq, ThreeBandsOnOneStreamKeepTheirOwnState) {
    // Bass, mid and treble as the effect chain sets them, each its own effect.
    const float centres[3] = {100.0f, 1000.0f, 8000.0f};
    const float gains[3] = {6.0f, -6.0f, 3.0f};
    // The three effects are kept across all probes, so each probe starts on the state left by the
    // previous one; measuring the second half hides that transition.
    std::unique_ptr<Effect> bands[3];
    for (int i = 0; i < 3; ++i) {
        BASS_BFX_PEAKEQ r{0, 2.5f, 0.0f, centres[i], gains[i], BASS_BFX_CHANALL};
        bands[i] = Make(BASS_FX_BFX_PEAKEQ, 2, &r);
    }
    // The chain must equal the product of the single bands at each centre.
    for (int probe = 0; probe < 3; ++probe) {
        auto chain = Sine(centres[probe], 0.1, kRate, 2);
        // The bands run in series on one buffer, each taking the output of the one before. State
        // shared between them would show up as a wrong level.
        for (auto& b : bands) RunFx(*b, chain, 2);
        double expectedDb = 0.0;
        for (int i = 0; i < 3; ++i) {
            BASS_BFX_PEAKEQ r{0, 2.5f, 0.0f, centres[i], gains[i], BASS_BFX_CHANALL};
            auto single = Make(BASS_FX_BFX_PEAKEQ, 2, &r);
            auto v = Sine(centres[probe], 0.1, kRate, 2);
            RunFx(*single, v, 2);
            // Gains in series multiply, so their decibel values add. Each band is measured alone
            // at the probe frequency, since a band also acts somewhat away from its own centre.
            expectedDb += 20.0 * std::log10(Rms(v, v.size() / 2, v.size()) / (0.1 / std::sqrt(2.0)));
        }
        const double gotDb = 20.0 * std::log10(Rms(chain, chain.size() / 2, chain.size()) / (0.1 / std::sqrt(2.0)));
        EXPECT_NEAR(gotDb, expectedDb, 0.05) << "probe " << centres[probe];
    }
}

struct CompCase {
    float threshold, ratio, gain, inputDb, expectedDb;
};
// Above the threshold the expected level is threshold + (input - threshold) / ratio + gain. For
// -20, 4, 6 and an input of -8 that is -20 + 3 + 6 = -11 dB; below the threshold only the gain
// applies.
class CompressorCurve : public ::testing::TestWithParam<CompCase> {};

TEST_P(CompressorCurve, SteadyLevelFollowsTheStaticCurve) {
    const auto c = GetParam();
    BASS_BFX_COMPRESSOR2 r{c.gain, c.threshold, c.ratio, 20.0f, 200.0f, BASS_BFX_CHANALL};
    auto fx = Make(BASS_FX_BFX_COMPRESSOR2, 2, &r);
    // A constant-magnitude signal (alternating sign) so the peak detector settles exactly.
    const float a = std::pow(10.0f, c.inputDb / 20.0f);
    // Two seconds are 100 times the 20 ms attack, so the gain has settled by the last sample, the
    // only one measured.
    std::vector<float> v(size_t(kRate) * 2 * 2);
    // i / 2 is the frame number, so both channels flip sign together on each frame.
    for (size_t i = 0; i < v.size(); ++i) v[i] = ((i / 2) % 2) ? -a : a;
    RunFx(*fx, v, 2);
    const double outDb = 20.0 * std::log10(std::fabs(v[v.size() - 1]));
    EXPECT_NEAR(outDb, c.expectedDb, 0.05);
}
// The last case has a ratio of 0, which must behave like 1: -8 dB goes in and comes out.
INSTANTIATE_TEST_SUITE_P(Levels, CompressorCurve,
                         ::testing::Values(CompCase{-20.0f, 4.0f, 0.0f, -30.0f, -30.0f},  // below: untouched
                                           CompCase{-20.0f, 4.0f, 0.0f, -8.0f, -17.0f},   // 12 dB over -> 3
                                           CompCase{-20.0f, 4.0f, 6.0f, -8.0f, -11.0f},   // plus make-up
                                           CompCase{-40.0f, 20.0f, 0.0f, 0.0f, -38.0f},
                                           CompCase{-10.0f, 1.0f, -3.0f, -2.0f, -5.0f},   // ratio 1: gain only
                                           CompCase{-20.0f, 0.0f, 0.0f, -8.0f, -8.0f}));

// The gain computer's float logarithm and power of two hold the libm values
// over the range a level and a gain can take (-400 to +60 dB).
TEST(GainMaths, FastLogAndPowerOfTwoMatchTheLibrary) {
    // The step is a factor, so the points are evenly spaced in decibels; an additive step would
    // barely visit the small values.
    for (double x = 1.0e-20; x < 1.0e3; x *= 1.0137) {
        const float got = bassfx::FastLog2(float(x));
        // The input is rounded to float first on both sides, so only the function's own error
        // counts. The tolerance is absolute near 0 and relative beyond 1: at 1e-20, where the
        // logarithm is about -66.4, it is about 2.7e-4.
        EXPECT_NEAR(got, std::log2(double(float(x))), 4e-6 * std::max(1.0, std::fabs(std::log2(x)))) << x;
    }
    // Results stay normal floats over this range, as the smallest normal one is 2 to the power
    // -126. The error is checked as a ratio because the results span many magnitudes.
    for (double y = -125.0; y <= 125.0; y += 0.0371) {
        const double want = std::exp2(double(float(y)));
        EXPECT_NEAR(bassfx::FastExp2(float(y)) / want, 1.0, 3e-6) << y;
    }
    // Unity must be exact in both directions, so a gain of 0 dB multiplies by exactly 1.
    EXPECT_EQ(bassfx::FastExp2(0.0f), 1.0f);
    EXPECT_EQ(bassfx::FastLog2(1.0f), 0.0f);
}  // bad ratio acts as 1

// The record is kept as raw bytes so that one parameter type can hold the differing structs of all
// effects.
struct TailCase {
    const char* name;
    DWORD type;
    std::vector<char> record;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// TailCase. Failures then show the case name instead of a dump of bytes.
void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }
namespace {
// R must be trivially copyable, since its bytes are copied out and later handed to setParameters
// as a record.
template <typename R>
TailCase Tail(const char* name, DWORD type, const R& r) {
    std::vector<char> bytes(sizeof r);
    memcpy(bytes.data(), &r, sizeof r);
    return {name, type, bytes};
}
// Ordinary settings stand beside extreme ones such as zero delay, zero decay time, full feedback
// and zero attack. RecursiveTailsEndInExactZeros picks cases by name, so renaming one here would
// silently drop it there.
std::vector<TailCase> TailCases() {
    return {
        Tail("freeverb", BASS_FX_BFX_FREEVERB, BASS_BFX_FREEVERB{0.7f, 0.9f, 0.5f, 0.5f, 1.0f, 0, -1}),
        Tail("freeverb_big", BASS_FX_BFX_FREEVERB, BASS_BFX_FREEVERB{0.0f, 3.0f, 1.0f, 0.0f, 1.0f, 0, -1}),
        Tail("dx8", BASS_FX_DX8_REVERB, BASS_DX8_REVERB{0.0f, -10.0f, 1000.0f, 0.5f}),
        Tail("dx8_shortest", BASS_FX_DX8_REVERB, BASS_DX8_REVERB{0.0f, 0.0f, 0.001f, 0.001f}),
        Tail("dx8_longest", BASS_FX_DX8_REVERB, BASS_DX8_REVERB{0.0f, 0.0f, 3000.0f, 0.999f}),
        Tail("i3dl2", BASS_FX_DX8_I3DL2REVERB,
             BASS_DX8_I3DL2REVERB{-1000, 0, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000}),
        Tail("i3dl2_extreme", BASS_FX_DX8_I3DL2REVERB,
             BASS_DX8_I3DL2REVERB{0, 0, 0, 20.0f, 2.0f, 1000, 0.3f, 2000, 0.1f, 0, 0, 20000}),
        Tail("i3dl2_zeros", BASS_FX_DX8_I3DL2REVERB,
             BASS_DX8_I3DL2REVERB{0, -10000, 0, 0.0f, 0.0f, 0, 0.0f, 0, 0.0f, 0, 0, 0}),
        Tail("echo", BASS_FX_BFX_ECHO4, BASS_BFX_ECHO4{0.7f, 0.3f, 0.9f, 0.3f, TRUE, -1}),
        Tail("echo_zero_delay", BASS_FX_BFX_ECHO4, BASS_BFX_ECHO4{1.0f, 1.0f, 1.0f, 0.0f, FALSE, -1}),
        Tail("eq", BASS_FX_BFX_PEAKEQ, BASS_BFX_PEAKEQ{0, 2.5f, 0.0f, 60.0f, 15.0f, -1}),
        Tail("compressor", BASS_FX_BFX_COMPRESSOR2, BASS_BFX_COMPRESSOR2{20.0f, -60.0f, 20.0f, 0.01f, 2000.0f, -1}),
        Tail("compressor_zero_times", BASS_FX_BFX_COMPRESSOR2, BASS_BFX_COMPRESSOR2{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -1}),
    };
}
} // namespace

class EffectTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(EffectTail, SilenceAfterNoiseNeverGoesSubnormalOrUnstable) {
    const auto& c = GetParam();
    auto fx = Make(c.type, 2, c.record.data());
    auto v = Noise(kRate, 2);
    RunFx(*fx, v, 2);
    for (float x : v) ASSERT_TRUE(std::isfinite(x)) << c.name;
    // A long silence, in blocks of 10 ms: every output sample is either zero
    // or a normal number, and the last second is bounded by the first.
    const int seconds = 60;
    // One buffer is cleared and reused for each of the 6000 blocks, as the effect overwrites it
    // with its tail.
    std::vector<float> block(size_t(kRate / 100) * 2);
    float firstPeak = 0.0f, lastPeak = 0.0f;
    size_t subnormals = 0;
    for (int b = 0; b < seconds * 100; ++b) {
        std::fill(block.begin(), block.end(), 0.0f);
        fx->process(block.data(), kRate / 100, 2, kRate);
        for (float x : block) {
            ASSERT_TRUE(std::isfinite(x)) << c.name;
            // Subnormals are counted rather than asserted at once, so a failure reports how many
            // there were.
            if (std::fpclassify(x) == FP_SUBNORMAL) ++subnormals;
        }
        if (b < 100) firstPeak = std::max(firstPeak, Peak(block));
        if (b >= (seconds - 1) * 100) lastPeak = std::max(lastPeak, Peak(block));
    }
    EXPECT_EQ(subnormals, 0u) << c.name;
    // Some cases hardly decay, such as an echo with feedback 1.0, so the test demands no growth
    // rather than silence.
    EXPECT_LE(lastPeak, firstPeak + 1e-12f) << c.name;
    EXPECT_LT(firstPeak, 100.0f) << c.name;
}
INSTANTIATE_TEST_SUITE_P(AllTypes, EffectTail, ::testing::ValuesIn(TailCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EffectTail, RecursiveTailsEndInExactZeros) {
    // Moderate settings: the flush threshold ends each tail within the minute.
    auto cases = TailCases();
    // With a 0.3 s delay a minute holds 200 repeats. The listed echo's feedback of 0.9 would still
    // leave about 7e-10 of the level, while 0.4 leaves about 1e-80.
    cases.push_back(Tail("echo_moderate", BASS_FX_BFX_ECHO4, BASS_BFX_ECHO4{0.7f, 0.3f, 0.4f, 0.3f, TRUE, -1}));
    for (auto& c : cases) {
        // A std::string makes the comparisons below look at the text; comparing const char
        // pointers would compare addresses.
        const std::string name = c.name;
        if (name != "freeverb" && name != "dx8" && name != "i3dl2" && name != "echo_moderate" && name != "eq")
            continue;
        auto fx = Make(c.type, 2, c.record.data());
        auto v = Noise(kRate / 10, 2);
        RunFx(*fx, v, 2);
        std::vector<float> silence(size_t(kRate) * 60 * 2, 0.0f);
        RunFx(*fx, silence, 2);
        // Checks the last second only: kRate * 2 stereo samples before the end of the buffer.
        EXPECT_EQ(Peak(silence, silence.size() - kRate * 2), 0.0f) << c.name;
    }
}
