// The three libraries built beyond their plain recipes keep their results:
// SoundTouch's SSE overlap search (patched to roll its normaliser along)
// stretches exactly as its plain C++ search does, sonic's SSE2 paths (our
// patch) give the very samples of its plain C, and mpg123, built with its
// own configure's fast-math optimisation, has its x86-64 and AVX decoders in
// and decodes what its generic decoder decodes.
#include <gtest/gtest.h>
#include <lame/lame.h>
#include <mpg123.h>
#include <sonic.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// SoundTouch's switch for its SIMD paths (cpu_detect.h, not installed):
// extensions named in the mask are not used by instances made afterwards.
void disableExtensions(unsigned int mask);
// sonic's (our patch, not in sonic.h): 0 takes the plain C paths.
extern "C" int sonicUseSse2;

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979;

// Something like music: three partials with a slow vibrato, a beat and a
// little noise, different in each channel.
std::vector<float> Music(int channels, double seconds) {
    const size_t frames = size_t(seconds * kRate);
    std::vector<float> out(frames * size_t(channels));
    uint32_t noise = 12345;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double vibrato = 3.0 * std::sin(2 * kPi * 5.0 * t);
        const double beat = 0.6 + 0.4 * std::sin(2 * kPi * 2.0 * t);
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double f = 220.0 * (1 + c * 0.5) + vibrato;
            const double v = beat * (0.3 * std::sin(2 * kPi * f * t) + 0.15 * std::sin(2 * kPi * 2.01 * f * t) +
                                     0.08 * std::sin(2 * kPi * 3.03 * f * t)) +
                             0.01 * (double(noise >> 8) / double(1 << 24) - 0.5);
            out[i * size_t(channels) + size_t(c)] = float(v);
        }
    }
    return out;
}

struct StretchCase {
    int channels;
    float tempoPercent;
    int sequenceMs, seekWindowMs, overlapMs;   // 0: the library's automatic choice
};

std::vector<float> Stretch(const std::vector<float>& in, const StretchCase& c, bool simd) {
    disableExtensions(simd ? 0u : 0xFFFFFFFFu);
    soundtouch::SoundTouch st;
    disableExtensions(0);
    st.setSampleRate(kRate);
    st.setChannels(uint(c.channels));
    st.setTempoChange(c.tempoPercent);
    if (c.sequenceMs) st.setSetting(SETTING_SEQUENCE_MS, c.sequenceMs);
    if (c.seekWindowMs) st.setSetting(SETTING_SEEKWINDOW_MS, c.seekWindowMs);
    if (c.overlapMs) st.setSetting(SETTING_OVERLAP_MS, c.overlapMs);
    const size_t frames = in.size() / size_t(c.channels);
    std::vector<float> out, block(size_t(4096) * size_t(c.channels));
    for (size_t i = 0; i < frames; i += 2048) {
        st.putSamples(&in[i * size_t(c.channels)], uint(std::min<size_t>(2048, frames - i)));
        uint n;
        while ((n = st.receiveSamples(block.data(), 4096)) > 0)
            out.insert(out.end(), block.begin(), block.begin() + n * size_t(c.channels));
    }
    return out;
}

TEST(OptimisedPaths, SoundTouchsSseSearchStretchesAsItsPlainSearchDoes) {
    // The library's defaults, and the player's defaults (82 / 28 / 8 ms).
    const StretchCase cases[] = {
        {2, 50.0f, 0, 0, 0}, {2, -25.0f, 0, 0, 0}, {1, 50.0f, 0, 0, 0}, {2, 50.0f, 82, 28, 8}, {1, -25.0f, 82, 28, 8},
    };
    for (const StretchCase& c : cases) {
        const std::vector<float> in = Music(c.channels, 4.0);
        const std::vector<float> sse = Stretch(in, c, true), plain = Stretch(in, c, false);
        ASSERT_GT(sse.size(), in.size() / 3) << c.channels << " channels, tempo " << c.tempoPercent;
        ASSERT_EQ(sse.size(), plain.size()) << c.channels << " channels, tempo " << c.tempoPercent;
        // Another overlap position chosen anywhere would differ by the
        // signal's own size there, not by rounding.
        float worst = 0;
        for (size_t i = 0; i < sse.size(); ++i) worst = std::max(worst, std::fabs(sse[i] - plain[i]));
        EXPECT_LT(worst, 1e-4f) << c.channels << " channels, tempo " << c.tempoPercent;
    }
}

struct SonicCase {
    int rate, channels;
    float speed, pitch;
    bool chordPitch;
    float gain;   // past 1 the samples wrap around as sonic's conversion makes them
};

std::vector<float> SonicOutput(const std::vector<float>& in, const SonicCase& c, bool sse2) {
    sonicUseSse2 = sse2 ? 1 : 0;
    sonicStream s = sonicCreateStream(c.rate, c.channels);
    std::vector<float> out;
    if (!s) return out;
    sonicSetSpeed(s, c.speed);
    sonicSetPitch(s, c.pitch);
    sonicSetChordPitch(s, c.chordPitch ? 1 : 0);
    const size_t ch = size_t(c.channels), frames = in.size() / ch;
    std::vector<float> block, got(size_t(8192) * ch);
    auto drain = [&] {
        int n;
        while ((n = sonicReadFloatFromStream(s, got.data(), 8192)) > 0)
            out.insert(out.end(), got.begin(), got.begin() + ptrdiff_t(size_t(n) * ch));
    };
    // Odd block lengths, so the vector loops end in their scalar tails too.
    for (size_t i = 0, n = 997; i < frames; i += n, n = n * 7 % 1500 + 1) {
        const size_t count = std::min(n, frames - i);
        block.assign(in.begin() + ptrdiff_t(i * ch), in.begin() + ptrdiff_t((i + count) * ch));
        for (float& v : block) v *= c.gain;
        sonicWriteFloatToStream(s, block.data(), int(count));
        drain();
    }
    sonicFlushStream(s);
    drain();
    sonicDestroyStream(s);
    sonicUseSse2 = 1;
    return out;
}

TEST(OptimisedPaths, SonicsSse2PathsGiveThePlainPathsSamples) {
    // Both directions of speed, above and below 2 and 0.5, mono and stereo
    // (the mixed pitch search) and three channels (the plain mix), pitch by
    // resampling and by pitch periods, full-scale and wrapped samples.
    const SonicCase cases[] = {
        {44100, 2, 1.5f, 1.0f, false, 1.0f},  {44100, 2, 0.75f, 1.0f, false, 1.0f}, {44100, 1, 2.6f, 1.0f, false, 1.0f},
        {48000, 1, 0.4f, 1.0f, false, 1.0f},  {22050, 2, 3.0f, 1.0f, false, 1.0f},  {96000, 2, 0.6f, 1.0f, false, 1.0f},
        {44100, 3, 1.3f, 1.0f, false, 1.0f},  {44100, 2, 1.0f, 1.25f, true, 1.0f},  {44100, 1, 1.2f, 0.8f, true, 1.0f},
        {44100, 2, 1.5f, 0.9f, false, 1.0f},  {44100, 2, 1.5f, 1.0f, false, 3.5f},  {44100, 1, 0.7f, 1.0f, false, 2.5f},
    };
    for (const SonicCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, speed " << c.speed
                                        << ", pitch " << c.pitch << (c.chordPitch ? " by periods" : "")
                                        << ", gain " << c.gain);
        const std::vector<float> in = Music(c.channels, 2.0);
        const std::vector<float> sse2 = SonicOutput(in, c, true), plain = SonicOutput(in, c, false);
        ASSERT_GT(plain.size(), in.size() / 4);
        ASSERT_EQ(sse2.size(), plain.size());
        const auto differ = std::mismatch(sse2.begin(), sse2.end(), plain.begin());
        EXPECT_TRUE(differ.first == sse2.end()) << "first difference at sample " << (differ.first - sse2.begin());
    }
}

// Two seconds of stereo music through LAME at 192 kbit/s, with its gapless
// information.
std::string Mp3() {
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, kRate);
    lame_set_num_channels(lame, 2);
    lame_set_brate(lame, 192);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return {};
    }
    const std::vector<float> music = Music(2, 2.0);
    std::vector<short> left(music.size() / 2), right(music.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = short(music[2 * i] * 32767.0f);
        right[i] = short(music[2 * i + 1] * 32767.0f);
    }
    std::vector<unsigned char> out(left.size() * 5 / 4 + 7200 * 2);
    const int n = lame_encode_buffer(lame, left.data(), right.data(), int(left.size()), out.data(), int(out.size()));
    const int m = n >= 0 ? lame_encode_flush(lame, out.data() + n, int(out.size()) - n) : -1;
    std::vector<unsigned char> tag(4096);
    const size_t tagBytes = n >= 0 && m >= 0 ? lame_get_lametag_frame(lame, tag.data(), tag.size()) : 0;
    lame_close(lame);
    if (n < 0 || m < 0) return {};
    std::string file(reinterpret_cast<const char*>(out.data()), size_t(n + m));
    // The LAME tag (exact length, encoder delay) takes the first frame's place.
    if (tagBytes > 0 && tagBytes <= file.size()) file.replace(0, tagBytes, reinterpret_cast<const char*>(tag.data()), tagBytes);
    return file;
}

std::vector<float> Decode(const std::string& file, const char* decoder) {
    std::vector<float> out;
    mpg123_handle* mh = mpg123_new(decoder, nullptr);
    if (!mh) return out;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_QUIET, 0);
    mpg123_open_feed(mh);
    mpg123_feed(mh, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    std::vector<float> block(16384);
    for (;;) {
        size_t done = 0;
        const int r = mpg123_read(mh, reinterpret_cast<unsigned char*>(block.data()), block.size() * 4, &done);
        out.insert(out.end(), block.begin(), block.begin() + done / 4);
        if (r == MPG123_NEW_FORMAT) continue;
        if (r != MPG123_OK || done == 0) break;
    }
    mpg123_delete(mh);
    return out;
}

TEST(OptimisedPaths, Mpg123HasItsX86DecodersAndDecodesAsItsGenericOne) {
    std::vector<std::string> builtIn;
    for (const char** d = mpg123_decoders(); *d; ++d) builtIn.push_back(*d);
    for (const char* wanted : {"x86-64", "AVX", "generic"})
        EXPECT_NE(std::find(builtIn.begin(), builtIn.end(), wanted), builtIn.end()) << wanted << " is not built in";

    const std::string file = Mp3();
    ASSERT_GT(file.size(), 10000u);
    const std::vector<float> generic = Decode(file, "generic");
    // Gapless: exactly the two seconds that went in.
    EXPECT_EQ(generic.size(), size_t(2 * kRate) * 2);
    std::vector<std::string> supported;
    for (const char** d = mpg123_supported_decoders(); *d; ++d) supported.push_back(*d);
    for (const char* fast : {"x86-64", "AVX"}) {
        if (std::find(supported.begin(), supported.end(), fast) == supported.end()) continue;   // not this CPU
        const std::vector<float> got = Decode(file, fast);
        ASSERT_EQ(got.size(), generic.size()) << fast;
        float worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - generic[i]));
        EXPECT_LT(worst, 1e-4f) << fast;
    }
}

} // namespace
