// The effect chain on streams of the audio engine: each group switched on
// in chain order changes what comes out, the gain stage acts after every
// effect, mono and 16-bit streams, and, on a playing stream with every group
// on, the mixing thread allocates nothing and survives a fault in the 3D
// library (the fake phonon.dll in the lib folder next to this program).
//
// Allocations are counted on the thread that runs the chain's last DSP (the
// mixing thread).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/playing/audio_output.h"
#include "app/playing/transport.h"
#include "audio/binaural_renderer.h"
#include "audio/convolution.h"
#include "audio/effect_chain.h"
#include "audio/effect_dsp.h"
#include "audio/effect_parameters.h"
#include "audio/effect_records.h"
#include "audio/tempo_processor.h"
#include "audio/volume_dsp.h"
#include "bass.h"
#include "bass_fx.h"
#include "settings/settings.h"
#include "app/program/messages.h"
#include "tests/audio/impulse_wav.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/test_paths.h"


namespace {

constexpr int kRate = 44100;
constexpr int kLeadIn = 8192;       // silence first: centre cancel forgets what came before
constexpr int kSignal = 32 * 1024;  // whole hops of every block-based engine

struct Source {
    bool endless = false;
    long long position = 0;
    bool sixteenBit = false;
};

float SignalAt(long long t, int channel) {
    const double s = double(t);
    return channel == 0 ? float(0.3 * std::sin(0.031 * s) + 0.1 * std::sin(0.4 * s))
                        : float(0.25 * std::sin(0.023 * s + 1.0) - 0.1 * std::sin(0.3 * s));
}

// Stereo or mono (the left signal), float or 16-bit, as the stream was made.
DWORD CALLBACK SourceProc(HSTREAM handle, void* buffer, DWORD length, void* user) {
    Source* source = static_cast<Source*>(user);
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(handle, &info);
    const DWORD channels = info.chans ? info.chans : 2;
    const DWORD sampleBytes = source->sixteenBit ? 2 : 4;
    DWORD frames = length / (sampleBytes * channels);
    const long long total = kLeadIn + kSignal;
    if (!source->endless && source->position + frames > total) frames = static_cast<DWORD>(total - source->position);
    for (DWORD f = 0; f < frames; ++f, ++source->position) {
        const long long t = source->position - kLeadIn;
        for (DWORD c = 0; c < channels; ++c) {
            const float v = t < 0 ? 0.0f : SignalAt(t, static_cast<int>(c));
            if (source->sixteenBit)
                static_cast<std::int16_t*>(buffer)[f * channels + c] = static_cast<std::int16_t>(v * 32767.0f);
            else
                static_cast<float*>(buffer)[f * channels + c] = v;
        }
    }
    const bool ended = !source->endless && source->position >= total;
    return frames * sampleBytes * channels | (ended ? BASS_STREAMPROC_END : 0);
}

LRESULT CALLBACK FaultWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == MSG_SPATIAL_FAULT) {
        OnSpatialDspFault(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Pump(DWORD ms) {
    const DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

class EffectChainTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
        ASSERT_TRUE(testing_support::WriteFileBytes(dir->file(L"ir.wav"), ImpulseResponse()));
    }
    static void TearDownTestSuite() { BASS_Free(); }
    void SetUp() override {
        ResetEffectParameters();
        Playback.Volume = 1.0f;
        Advanced.LegacyVolume = false;
        SetMuted(false);
        PublishGainValues();
        SetReverbAlgorithm(0);
        for (int group = 1; group < 8; ++group) SetEffectGroupEnabled(group, false);
        // Settings that make every group audible on the test signal.
        SetEffectParameter(18, 6.0f);   // EQ bass
        SetEffectParameter(26, 40.0f);  // stereo width
        SetEffectParameter(27, 60.0f);  // centre cancel
        SetEffectParameter(28, 50.0f);  // convolution mix
    }
    void TearDown() override {
        RemoveEffectChain();
        if (OutputStream) BASS_StreamFree(OutputStream);
        OutputStream = 0;
    }

    // A stereo IR with a tap 300 frames late on the left and 700 on the right.
    static std::string ImpulseResponse() { return ImpulseWav(kRate, 2, 1024, {{300, 0.6}, {700, 0.5}}); }

    // Renders the signal through the chain as it is switched now, on a fresh
    // decoding stream, with the process-wide engines started afresh.
    std::vector<float> Render(DWORD flags = BASS_SAMPLE_FLOAT, int channels = 2) {
        RemoveEffectChain();
        if (OutputStream) BASS_StreamFree(OutputStream);
        if (BinauralRenderer* r = GetBinauralRenderer()) InitBinauralRenderer(r, 8000);
        EXPECT_TRUE(LoadImpulseResponse(GetConvolutionEngine(), dir->file(L"ir.wav")));
        source = Source{};
        source.sixteenBit = (flags & BASS_SAMPLE_FLOAT) == 0;
        OutputStream = BASS_StreamCreate(kRate, channels, flags | BASS_STREAM_DECODE, SourceProc, &source);
        EXPECT_NE(OutputStream, 0u);
        ApplyEffectChain({.stream = OutputStream});
        std::vector<float> out(static_cast<size_t>(kLeadIn + kSignal) * channels);
        const size_t chunk = 4096 * channels;
        for (size_t done = 0; done < out.size(); done += chunk) {
            const DWORD bytes = static_cast<DWORD>(std::min(chunk, out.size() - done) * sizeof(float));
            EXPECT_EQ(BASS_ChannelGetData(OutputStream, out.data() + done, bytes | BASS_DATA_FLOAT), bytes);
        }
        for (float v : out) EXPECT_TRUE(std::isfinite(v));
        return std::vector<float>(out.begin() + static_cast<long>(kLeadIn) * channels, out.end());
    }

    static double RelativeDifference(const std::vector<float>& a, const std::vector<float>& b) {
        double diff = 0.0, norm = 0.0;
        for (size_t i = 0; i < a.size(); ++i) {
            diff += double(a[i] - b[i]) * (a[i] - b[i]);
            norm += double(b[i]) * b[i];
        }
        return std::sqrt(diff / norm);
    }

    static testing_support::TempDir* dir;
    Source source;
};

testing_support::TempDir* EffectChainTest::dir = new testing_support::TempDir(L"qvchain");

void SwitchOn(int group) {
    if (group == 0)
        SetReverbAlgorithm(1);
    else
        SetEffectGroupEnabled(group, true);
}

TEST_F(EffectChainTest, EachGroupInChainOrderChangesTheOutputAndTheGainStageComesLast) {
    std::vector<float> previous = Render();
    EXPECT_LT(RelativeDifference(previous, Render()), 1e-7) << "renders repeat exactly";
    for (int group = 0; group < 8; ++group) {
        SCOPED_TRACE(group);
        SwitchOn(group);
        std::vector<float> now = Render();
        EXPECT_GT(RelativeDifference(now, previous), 0.01);
        previous = now;
    }
    EXPECT_LT(RelativeDifference(previous, Render()), 1e-7) << "renders repeat exactly with every group on";
    // Every effect, the compressor among them, works before the gain: half
    // the volume is exactly a quarter of the signal.
    SetEffectParameter(0, 0.5f);
    std::vector<float> quieter = Render();
    for (size_t i = 0; i < quieter.size(); ++i) ASSERT_EQ(quieter[i], 0.25f * previous[i]) << i;
    // Still after the echo switched off and on again (attached anew, last of the effects).
    SetEffectParameter(0, 1.0f);
    SetEffectGroupEnabled(1, false);
    SetEffectGroupEnabled(1, true);
    const std::vector<float> full = Render();
    SetEffectParameter(0, 0.5f);
    quieter = Render();
    for (size_t i = 0; i < quieter.size(); ++i) ASSERT_EQ(quieter[i], 0.25f * full[i]) << i;
    // Muted: silence through the gain stage.
    SetMuted(true);
    for (float v : Render()) ASSERT_EQ(v, 0.0f);
}

TEST_F(EffectChainTest, HandlesAttachOnceAndGroupsComeAndGoAlone) {
    source = Source{true, 0};
    OutputStream = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, SourceProc, &source);
    ApplyEffectChain({.stream = OutputStream});
    SetReverbAlgorithm(1);
    for (int group = 1; group < 8; ++group) SetEffectGroupEnabled(group, true);
    const DWORD handles[] = {ReverbFx, EchoFx, EqPreampFx, EqBassFx, EqMidFx, EqTrebleFx, CompressorFx,
                             StereoWidthDsp, CenterCancelDsp, ConvolutionDsp, SpatialDsp, VolumeDsp};
    for (DWORD h : handles) EXPECT_NE(h, 0u);
    ApplyEffectChain({.stream = OutputStream});
    const DWORD again[] = {ReverbFx, EchoFx, EqPreampFx, EqBassFx, EqMidFx, EqTrebleFx, CompressorFx,
                           StereoWidthDsp, CenterCancelDsp, ConvolutionDsp, SpatialDsp, VolumeDsp};
    for (size_t i = 0; i < std::size(handles); ++i) EXPECT_EQ(again[i], handles[i]) << i;
    SetEffectGroupEnabled(1, false);
    EXPECT_EQ(EchoFx, 0u);
    SetEffectGroupEnabled(1, true);
    EXPECT_NE(EchoFx, 0u);
    EXPECT_NE(EchoFx, handles[1]);
    EXPECT_EQ(CompressorFx, handles[6]);
    // Another reverb replaces the attached one; 0 only removes it; 7 changes nothing.
    SetReverbAlgorithm(2);
    EXPECT_NE(ReverbFx, 0u);
    EXPECT_NE(ReverbFx, handles[0]);
    SetReverbAlgorithm(0);
    EXPECT_EQ(ReverbFx, 0u);
    SetReverbAlgorithm(7);
    EXPECT_EQ(CurrentReverbAlgorithm, 0);
    // A changed value reaches the attached effect's record.
    SetReverbAlgorithm(3);
    SetEffectParameter(10, -2500.0f);
    BASS_DX8_I3DL2REVERB reverb{};
    ASSERT_TRUE(BASS_FXGetParameters(ReverbFx, &reverb));
    EXPECT_EQ(reverb.lRoom, -2500);
    SetEffectParameter(19, -7.0f);
    BASS_BFX_PEAKEQ mid{};
    ASSERT_TRUE(BASS_FXGetParameters(EqMidFx, &mid));
    EXPECT_EQ(mid.fGain, -7.0f);
    RemoveEffectChain();
    for (DWORD h : {ReverbFx, EchoFx, EqPreampFx, EqBassFx, EqMidFx, EqTrebleFx, CompressorFx, StereoWidthDsp,
                    CenterCancelDsp, ConvolutionDsp, SpatialDsp, VolumeDsp})
        EXPECT_EQ(h, 0u);
}

TEST_F(EffectChainTest, MonoStreamsPassTheStereoEffectsAndSixteenBitStreamsAreConverted) {
    for (int group = 4; group < 8; ++group) SetEffectGroupEnabled(group, true);
    SetEffectParameter(0, 0.5f);
    const std::vector<float> mono = Render(BASS_SAMPLE_FLOAT, 1);
    for (int t = 0; t < kSignal; ++t) ASSERT_EQ(mono[t], 0.25f * SignalAt(t, 0)) << t;
    // 16-bit blocks: width 0 gives two equal channels.
    SetEffectParameter(0, 1.0f);
    for (int group = 5; group < 8; ++group) SetEffectGroupEnabled(group, false);
    SetEffectParameter(26, 0.0f);
    const std::vector<float> narrow = Render(0, 2);
    double level = 0.0;
    for (int t = 0; t < kSignal; ++t) {
        ASSERT_EQ(narrow[2 * t], narrow[2 * t + 1]) << t;
        level += std::fabs(narrow[2 * t]);
    }
    EXPECT_GT(level / kSignal, 0.05);
}

TEST_F(EffectChainTest, ParametersWithoutAStreamCreateNothingAndBandsStayBelowNyquist) {
    // No stream: pitch and tempo are stored, no tempo stage is made for them.
    DestroyTempoProcessor();
    SetEffectParameter(1, 3.0f);
    SetEffectParameter(2, 40.0f);
    EXPECT_EQ(CurrentTempoProcessor, nullptr);
    EXPECT_EQ(Playback.Pitch, 3.0f);
    EXPECT_EQ(Playback.Tempo, 40.0f);
    SetEffectParameter(2, 250.0f);
    EXPECT_EQ(Playback.Tempo, 200.0f);
    SetEffectParameter(40, 1.0f);  // no such parameter: nothing
    SetEffectParameter(1, 0.0f);
    SetEffectParameter(2, 0.0f);

    struct Case {
        int band;
        DWORD rate;
        float centre;
    } cases[] = {{2, 44100, 12000.0f}, {2, 22050, 0.45f * 22050}, {2, 8000, 3600.0f}, {1, 8000, 1000.0f}, {0, 8000, 50.0f}};
    for (const Case& c : cases) EXPECT_EQ(PeakEqRecord(c.band, c.rate).fCenter, c.centre) << c.band << " " << c.rate;
    // And the band of an 8 kHz stream stays stable with its gain at the top.
    source = Source{};
    OutputStream = BASS_StreamCreate(8000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, SourceProc, &source);
    ApplyEffectChain({.stream = OutputStream});
    SetEffectParameter(20, 15.0f);
    SetEffectGroupEnabled(2, true);
    std::vector<float> out(2 * 8000);
    ASSERT_EQ(BASS_ChannelGetData(OutputStream, out.data(), static_cast<DWORD>(out.size() * 4) | BASS_DATA_FLOAT), out.size() * 4);
    for (float v : out) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f);
}

// The last DSP of the chain: notes the thread it runs on and what comes out.
struct Tap {
    std::atomic<DWORD> thread{0};
    std::atomic<long> blocks{0};
    std::atomic<bool> finite{true};
    std::atomic<double> level{0.0};
};

void CALLBACK TapProc(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    Tap* tap = static_cast<Tap*>(user);
    tap->thread.store(GetCurrentThreadId());
    const float* s = static_cast<const float*>(buffer);
    double sum = 0.0;
    for (DWORD i = 0; i < length / 4; ++i) {
        if (!std::isfinite(s[i])) tap->finite.store(false);
        sum += std::fabs(s[i]);
    }
    tap->level.store(sum / double(length / 4 ? length / 4 : 1));
    ++tap->blocks;
}

bool WaitFor(const std::atomic<long>& counter, long target, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (counter.load() < target) {
        if (GetTickCount() - start > timeoutMs) return false;
        Pump(10);
    }
    return true;
}

TEST_F(EffectChainTest, PlayingWithEveryGroupTheMixingThreadAllocatesNothingAndOutlivesA3DFault) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = FaultWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuavelleChainTestWindow";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    ASSERT_TRUE(LoadImpulseResponse(GetConvolutionEngine(), dir->file(L"ir.wav")));
    source = Source{true, 0};
    OutputStream = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, SourceProc, &source);
    ASSERT_NE(OutputStream, 0u);
    ApplyEffectChain({.stream = OutputStream, .window = window, .faultMessage = MSG_SPATIAL_FAULT});
    SetReverbAlgorithm(3);
    for (int group = 1; group < 8; ++group) SetEffectGroupEnabled(group, true);
    SetEffectParameter(33, 1.0f);  // 5.1 surround: six speakers per block
    Tap tap;
    ASSERT_NE(BASS_ChannelSetDSP(OutputStream, TapProc, &tap, INT_MIN), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(OutputStream, FALSE));
    ASSERT_TRUE(WaitFor(tap.blocks, 5, 10000));
    ASSERT_TRUE(alloc_counter::MallocIsCounted());
    alloc_counter::Watch(tap.thread.load());
    alloc_counter::Reset();
    const long from = tap.blocks.load();
    ASSERT_TRUE(WaitFor(tap.blocks, from + 10, 20000));
    EXPECT_EQ(alloc_counter::Count(), 0) << "allocations on the mixing thread, the first from:\n"
                                         << alloc_counter::FirstAllocationStack();
    alloc_counter::Watch(0);
    EXPECT_TRUE(tap.finite.load());
    EXPECT_GT(tap.level.load(), 0.001);

    // A fault inside the 3D library: 3D goes off, the rest plays on.
    HMODULE fake = GetModuleHandleW(L"phonon.dll");
    ASSERT_NE(fake, nullptr);
    auto configure = reinterpret_cast<void (*)(const char*)>(reinterpret_cast<void*>(GetProcAddress(fake, "FakePhononConfigure")));
    const DWORD faulty = SpatialDsp;
    configure("access:3");
    const DWORD start = GetTickCount();
    while (SpatialDsp == faulty && GetTickCount() - start < 10000) Pump(10);
    EXPECT_EQ(SpatialDsp, 0u);
    EXPECT_FALSE(IsEffectGroupEnabled(7));
    EXPECT_EQ(FaultedSpatialDsp.load(), faulty);
    const long after = tap.blocks.load();
    ASSERT_TRUE(WaitFor(tap.blocks, after + 5, 10000)) << "playback stopped";
    EXPECT_EQ(BASS_ChannelIsActive(OutputStream), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    // Switching 3D on again prepares the renderer (its lock is free) and renders.
    SetEffectParameter(33, 0.0f);
    SetEffectGroupEnabled(7, true);
    EXPECT_TRUE(IsEffectGroupEnabled(7));
    EXPECT_NE(SpatialDsp, 0u);
    const long again = tap.blocks.load();
    ASSERT_TRUE(WaitFor(tap.blocks, again + 5, 10000));
    EXPECT_TRUE(tap.finite.load());
    DestroyWindow(window);
}

}  // namespace
