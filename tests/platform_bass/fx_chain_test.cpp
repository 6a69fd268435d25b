// The built-in effects as the effect chain sets them on a stream through the
// engine: three peaking bands on one stream are three effects with their own
// records, removing one leaves the others, and the effects run at the
// stream's own rate (the treble centre above a 22050 Hz stream's Nyquist
// stays stable).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bass.h"
#include "bass_fx.h"

namespace {

struct Sine {
    double hz;
    int rate;
    int64_t pos = 0;
};

DWORD CALLBACK SineProc(HSTREAM, void* buffer, DWORD length, void* user) {
    Sine* s = static_cast<Sine*>(user);
    float* out = static_cast<float*>(buffer);
    const DWORD frames = length / 8;
    for (DWORD f = 0; f < frames; ++f, ++s->pos)
        out[2 * f] = out[2 * f + 1] = float(0.1 * std::sin(2 * 3.14159265358979 * s->hz * double(s->pos) / s->rate));
    return frames * 8;
}

double LevelDb(HSTREAM s, int rate) {
    std::vector<float> buf(size_t(rate) * 2);
    EXPECT_EQ(BASS_ChannelGetData(s, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT), buf.size() * 4);
    double e = 0;
    for (size_t i = buf.size() / 2; i < buf.size(); ++i) {
        EXPECT_TRUE(std::isfinite(buf[i]));
        e += double(buf[i]) * buf[i];
    }
    return 10 * std::log10(e / double(buf.size() / 2) / (0.1 * 0.1 / 2));
}

TEST(EffectChainOnEngine, ThreeBandsAreThreeEffectsWithTheirOwnRecords) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    Sine tone{100.0, 44100};
    HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, SineProc, &tone);
    ASSERT_NE(s, 0u);
    const float centres[3] = {100.0f, 1000.0f, 8000.0f}, gains[3] = {12.0f, -6.0f, 3.0f};
    HFX bands[3];
    for (int i = 0; i < 3; ++i) {
        bands[i] = BASS_ChannelSetFX(s, BASS_FX_BFX_PEAKEQ, 0);
        ASSERT_NE(bands[i], 0u) << BASS_ErrorGetCode();
        const BASS_BFX_PEAKEQ r{0, 2.5f, 0.0f, centres[i], gains[i], BASS_BFX_CHANALL};
        ASSERT_TRUE(BASS_FXSetParameters(bands[i], &r));
    }
    EXPECT_NE(bands[0], bands[1]);
    EXPECT_NE(bands[1], bands[2]);
    for (int i = 0; i < 3; ++i) {
        BASS_BFX_PEAKEQ back{};
        ASSERT_TRUE(BASS_FXGetParameters(bands[i], &back));
        EXPECT_EQ(back.fCenter, centres[i]);
        EXPECT_EQ(back.fGain, gains[i]);
    }
    const double all = LevelDb(s, 44100);
    EXPECT_NEAR(all, 12.0, 1.0);  // the bass band at its centre, a little of the mid band
    ASSERT_TRUE(BASS_ChannelRemoveFX(s, bands[1]));
    const double withoutMid = LevelDb(s, 44100);
    EXPECT_NEAR(withoutMid, 12.0, 0.15);
    EXPECT_GT(withoutMid, all);  // the mid band's cut no longer reaches 100 Hz
    BASS_StreamFree(s);
    BASS_Free();
}

TEST(EffectChainOnEngine, EffectsRunAtTheStreamsOwnRate) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    Sine tone{3000.0, 22050};
    HSTREAM s = BASS_StreamCreate(22050, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, SineProc, &tone);
    ASSERT_NE(s, 0u);
    HFX treble = BASS_ChannelSetFX(s, BASS_FX_BFX_PEAKEQ, 0);
    const BASS_BFX_PEAKEQ r{0, 2.5f, 0.0f, 12000.0f, 15.0f, BASS_BFX_CHANALL};
    ASSERT_TRUE(BASS_FXSetParameters(treble, &r));
    HFX mid = BASS_ChannelSetFX(s, BASS_FX_BFX_PEAKEQ, 0);
    const BASS_BFX_PEAKEQ m{0, 2.5f, 0.0f, 3000.0f, -9.0f, BASS_BFX_CHANALL};
    ASSERT_TRUE(BASS_FXSetParameters(mid, &m));
    BASS_ChannelRemoveFX(s, treble);
    // A 3000 Hz band on a 22050 Hz stream: -9 dB at 3000 Hz only if the
    // effect was designed for 22050 Hz.
    EXPECT_NEAR(LevelDb(s, 22050), -9.0, 0.15);
    BASS_StreamFree(s);
    BASS_Free();
}

} // namespace
