// The binaural renderer on the fake phonon.dll (tests/fakes/phonon, in the
// lib folder next to this program): the panner the fake puts in place of the
// HRTF makes every rendered sample predictable. Preparation failures give
// their texts, a fault inside rendering leaves no lock held, and the queues
// behave.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/binaural_renderer.h"
#include "audio/effect_parameters.h"
#include "audio/fault_guard.h"

namespace {

using ConfigureFn = void (*)(const char*);
using CountFn = long (*)();

struct Fake {
    ConfigureFn configure = nullptr;
    CountFn liveObjects = nullptr;
};

// The fake as the renderer loaded it (it is loaded by the first preparation).
Fake LoadedFake() {
    Fake fake;
    HMODULE module = GetModuleHandleW(L"phonon.dll");
    if (!module) return fake;
    fake.configure = reinterpret_cast<ConfigureFn>(reinterpret_cast<void*>(GetProcAddress(module, "FakePhononConfigure")));
    fake.liveObjects = reinterpret_cast<CountFn>(reinterpret_cast<void*>(GetProcAddress(module, "FakePhononLiveObjects")));
    return fake;
}

class BinauralRendererTest : public testing::Test {
protected:
    void SetUp() override {
        ResetEffectParameters();
        renderer = GetBinauralRenderer();
        ASSERT_NE(renderer, nullptr);
        SetBinauralSurround(renderer, false);
        renderer->rearSpeaker.store(true);
        // A rate no test uses, so the next preparation starts from nothing.
        ASSERT_TRUE(InitBinauralRenderer(renderer, 8000)) << renderer->errorText;
        fake = LoadedFake();
        ASSERT_NE(fake.configure, nullptr);
    }
    void TearDown() override {
        if (fake.configure) fake.configure("");
    }
    BinauralRenderer* renderer = nullptr;
    Fake fake;
};

// The fake's panner: gains of a source at this direction.
void PanGains(steam_audio::Vector3 d, float& left, float& right) {
    const float x = std::fmax(-1.0f, std::fmin(1.0f, d.x));
    left = std::sqrt(0.5f * (1.0f - x));
    right = std::sqrt(0.5f * (1.0f + x));
}

std::vector<float> Tone(int frames) {
    std::vector<float> x(2 * static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        x[2 * f] = 0.5f * std::sin(0.02f * f);
        x[2 * f + 1] = 0.3f * std::cos(0.013f * f);
    }
    return x;
}

TEST(SourceDirection, TableOfPlacements) {
    struct Case {
        float azimuth, x, y, z;
        steam_audio::Vector3 expected;
    } cases[] = {
        {0, 0, 0, 0, {0, 0, -1}},
        {90, 0, 0, 0, {1, 0, 0}},
        {-90, 0, 0, 0, {-1, 0, 0}},
        {180, 0, 0, 0, {0, 0, 1}},
        {0, 0, 0, -1, {0, 0, -1}},  // listener on the source: straight ahead
        {0, 1, 0, 1, {-1 / std::sqrt(5.0f), 0, -2 / std::sqrt(5.0f)}},
        {90, 0, 1, 0, {1 / std::sqrt(2.0f), -1 / std::sqrt(2.0f), 0}},
    };
    for (const Case& c : cases) {
        const steam_audio::Vector3 d = ComputeSourceDirection(c.azimuth, c.x, c.y, c.z);
        EXPECT_NEAR(d.x, c.expected.x, 1e-5f) << c.azimuth;
        EXPECT_NEAR(d.y, c.expected.y, 1e-5f) << c.azimuth;
        EXPECT_NEAR(d.z, c.expected.z, 1e-5f) << c.azimuth;
    }
}

TEST_F(BinauralRendererTest, StereoModePlacesTheChannelsAfterOneSilentBlock) {
    SetEffectParameter(31, 45.0f);
    SetEffectParameter(32, 30.0f);
    ASSERT_TRUE(InitBinauralRenderer(renderer, 44100)) << renderer->errorText;
    const int frames = 1024;
    const std::vector<float> in = Tone(frames);
    std::vector<float> out = in;
    for (int done = 0; done < frames; done += 256) ProcessBinaural(renderer, out.data() + 2 * done, 256, 1.0f);
    // Sources at -75 and 15 degrees: the rotation is subtracted in stereo mode.
    float lL, lR, rL, rR;
    PanGains(ComputeSourceDirection(-75.0f, 0, 0, 0), lL, lR);
    PanGains(ComputeSourceDirection(15.0f, 0, 0, 0), rL, rR);
    for (int f = 0; f < frames; ++f) {
        float expectedL = 0.0f, expectedR = 0.0f;
        if (f >= kBinauralBlock) {
            const float l = in[2 * (f - kBinauralBlock)], r = in[2 * (f - kBinauralBlock) + 1];
            expectedL = (l * lL + r * rL) * 0.707f;
            expectedR = (l * lR + r * rR) * 0.707f;
        }
        ASSERT_NEAR(out[2 * f], expectedL, 1e-6f) << f;
        ASSERT_NEAR(out[2 * f + 1], expectedR, 1e-6f) << f;
    }
}

TEST_F(BinauralRendererTest, SurroundModeSpreadsOverTheSpeakerTable) {
    SetEffectParameter(31, 45.0f);
    SetEffectParameter(32, 30.0f);
    for (bool rear : {true, false}) {
        SCOPED_TRACE(rear);
        renderer->rearSpeaker.store(rear);
        SetBinauralSurround(renderer, true);
        ASSERT_TRUE(InitBinauralRenderer(renderer, rear ? 44100 : 48000)) << renderer->errorText;
        const std::vector<float> in = Tone(512);
        std::vector<float> out = in;
        ProcessBinaural(renderer, out.data(), 512, 1.0f);
        const float side = rear ? 180.0f - 22.5f : 90.0f + 0.33f * 45.0f;
        const float azimuth[6] = {-15.0f, 75.0f, 30.0f, 30.0f - side, 30.0f + side, 210.0f};
        const float gain[6] = {0.9f, 0.9f, 0.7f, 1.0f, 1.0f, 1.0f};
        for (int f = kBinauralBlock; f < 512; ++f) {
            const float l = in[2 * (f - kBinauralBlock)], r = in[2 * (f - kBinauralBlock) + 1];
            const float mid = (l + r) * 0.5f, sideSignal = (l - r) * 0.5f;
            const float feed[6] = {l, r, 0.6f * mid, 0.5f * l + sideSignal, 0.5f * r - sideSignal, 0.9f * mid};
            float sumL = 0.0f, sumR = 0.0f;
            for (int s = 0; s < (rear ? 6 : 5); ++s) {
                float gl, gr;
                PanGains(ComputeSourceDirection(azimuth[s], 0, 0, 0), gl, gr);
                sumL += gain[s] * feed[s] * gl;
                sumR += gain[s] * feed[s] * gr;
            }
            const float factor = rear ? 0.33f : 0.38f;
            ASSERT_NEAR(out[2 * f], sumL * factor, 1e-5f) << f;
            ASSERT_NEAR(out[2 * f + 1], sumR * factor, 1e-5f) << f;
        }
        SetBinauralSurround(renderer, false);
    }
}

TEST_F(BinauralRendererTest, QueueFifoWetMixAndRepeatedPreparation) {
    ASSERT_TRUE(InitBinauralRenderer(renderer, 44100));
    // A small buffer is only queued; the primed silence is mixed half and half.
    std::vector<float> a = Tone(100), outA = a;
    ProcessBinaural(renderer, outA.data(), 100, 0.5f);
    for (int i = 0; i < 200; ++i) ASSERT_FLOAT_EQ(outA[i], 0.5f * a[i]);
    EXPECT_EQ(renderer->queuedFrames, 100);
    EXPECT_EQ(renderer->fifoFrames, 28);
    // The same rate again keeps the queues; another rate primes them anew.
    ASSERT_TRUE(InitBinauralRenderer(renderer, 44100));
    EXPECT_EQ(renderer->queuedFrames, 100);
    ASSERT_TRUE(InitBinauralRenderer(renderer, 22050));
    EXPECT_EQ(renderer->queuedFrames, 0);
    EXPECT_EQ(renderer->fifoFrames, kBinauralBlock);
    // A buffer longer than the FIFO holds: only the start is mixed, the rest stays dry.
    std::vector<float> b = Tone(100), outB = b;
    ProcessBinaural(renderer, outB.data(), 100, 1.0f);  // fifo 28 left
    std::vector<float> c = Tone(60), outC = c;
    ProcessBinaural(renderer, outC.data(), 60, 1.0f);   // 160 frames: one block rendered, fifo 156
    EXPECT_EQ(renderer->fifoFrames, 96);
    EXPECT_EQ(renderer->queuedFrames, 32);
    for (int i = 0; i < 28 * 2; ++i) ASSERT_EQ(outC[i], 0.0f) << i;
    // Mode switches: while not ready only the mode is recorded.
    renderer->ready.store(false);
    SetBinauralSurround(renderer, true);
    EXPECT_FALSE(renderer->ready.load());
    EXPECT_EQ(renderer->surround, 1);
    SetBinauralSurround(renderer, false);
    ASSERT_TRUE(InitBinauralRenderer(renderer, 22050));
    SetBinauralSurround(renderer, true);
    EXPECT_TRUE(renderer->ready.load());
    EXPECT_EQ(renderer->fifoFrames, kBinauralBlock);
    SetBinauralSurround(renderer, false);
}

TEST_F(BinauralRendererTest, PreparationFailuresGiveTheirTextsAndReleaseEverything) {
    struct Case {
        const char* mode;
        bool surround;
        std::wstring text;
    } cases[] = {
        {"context", false,
         L"Steam Audio context creation failed (error 3): No compatible SIMD level found on this processor."},
        {"context-silent", false, L"Steam Audio context creation failed (error 3). phonon.dll may be corrupt or incompatible."},
        {"hrtf", false, L"HRTF creation failed (error 4, sample rate 48000 Hz). The audio format may be unsupported."},
        {"effect:1", false, L"Binaural effect (R) creation failed (error 5)."},
        {"effect:3", true, L"5.1 Surround mode: binaural effect (SL) creation failed (error 5)."},
        {"access", false,
         L"Steam Audio crashed with an access violation (0xC0000005) during processing. phonon.dll may be incompatible "
         L"with this system."},
        {"illegal:3", true,
         L"Steam Audio crashed with an illegal instruction (0xC000001D). Your CPU may not support the required "
         L"instruction set."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetBinauralSurround(renderer, c.surround);
        ASSERT_TRUE(InitBinauralRenderer(renderer, 8000));
        fake.configure(c.mode);
        EXPECT_FALSE(InitBinauralRenderer(renderer, 48000));
        EXPECT_EQ(std::wstring(renderer->errorText), c.text);
        EXPECT_FALSE(renderer->ready.load());
        EXPECT_EQ(fake.liveObjects(), 0);
        EXPECT_EQ(renderer->effectInput, nullptr);
        // The next preparation works (the fault was once).
        EXPECT_TRUE(InitBinauralRenderer(renderer, 48000)) << renderer->errorText;
        EXPECT_EQ(renderer->errorText[0], L'\0');
        SetBinauralSurround(renderer, false);
    }
}

TEST_F(BinauralRendererTest, LongLogMessageIsCutAndTerminated) {
    for (wchar_t& c : renderer->errorText) c = L'#';
    fake.configure("context-long");
    EXPECT_FALSE(InitBinauralRenderer(renderer, 48000));
    const std::wstring text(renderer->errorText);
    EXPECT_EQ(text.size(), static_cast<size_t>(kBinauralErrorChars - 1));
    EXPECT_EQ(text.rfind(L"Steam Audio context creation failed (error 3): xxx", 0), 0u);
    EXPECT_EQ(text.find(L'#'), std::wstring::npos);
}

// What the 3D DSP callback does on the mixing thread.
struct MixerCall {
    BinauralRenderer* renderer;
    float* samples;
    int frames;
};
void RenderOnMixer(void* context) {
    MixerCall* call = static_cast<MixerCall*>(context);
    ProcessBinaural(call->renderer, call->samples, call->frames, 1.0f);
}

TEST_F(BinauralRendererTest, FaultWhileRenderingLeavesNoLockHeld) {
    for (const char* mode : {"access:1", "illegal"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(InitBinauralRenderer(renderer, 44100));
        fake.configure(mode);
        std::vector<float> block = Tone(512);
        unsigned long code = 0;
        std::thread mixer([&] {
            MixerCall call{renderer, block.data(), 512};
            if (!RunGuarded(RenderOnMixer, &call, &code)) ReleaseBinauralLockAfterFault(renderer);
        });
        mixer.join();
        EXPECT_EQ(code, std::string(mode) == "illegal" ? 0xC000001Du : 0xC0000005u);
        EXPECT_TRUE(renderer->stage.load() == 160);
        // The UI thread switches the mode there and back, then prepares
        // again at another rate (real work under the lock), without waiting
        // for ever. A thread of its own that may stay stuck: a held lock must
        // fail the test, not hang it.
        auto done = std::make_shared<std::promise<bool>>();
        std::future<bool> preparation = done->get_future();
        std::thread([done, r = renderer] {
            SetBinauralSurround(r, true);
            SetBinauralSurround(r, false);
            done->set_value(InitBinauralRenderer(r, 32000));
        }).detach();
        ASSERT_EQ(preparation.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the lock stayed held";
        EXPECT_TRUE(preparation.get()) << renderer->errorText;
    }
}

}  // namespace
