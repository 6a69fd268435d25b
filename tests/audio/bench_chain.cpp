// Benchmark (not a test): the whole effect chain with every group on, for
// each reverb algorithm, on one 44.1 kHz stereo stream, as a share of one
// core. The convolution runs a 3 s stereo response; 3D audio runs on the
// fake phonon.dll (a panner: the real library's HRTF costs more). Run by
// hand: wine build/tests/bin/bench_audio_chain.exe
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/playing/audio_output.h"
#include "audio/convolution.h"
#include "audio/effect_chain.h"
#include "audio/effect_parameters.h"
#include "bass.h"
#include "settings/settings.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

namespace {

// Times the effect chain by pulling noise through a decoding stream as fast as it will go. The
// impulse response, parameters and groups are set up once; then each pairing of 3D mode and reverb
// algorithm gets a new stream and a new chain, is timed, and is torn down before the next.
// OutputStream is shared with the chain code, so it is set before the chain is applied and cleared
// after the stream is freed.
constexpr int kRate = 44100;

// Wall-clock seconds from an arbitrary start; only differences between two calls mean anything.
double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

// Fills the buffer with repeatable noise from the seed behind user, which must outlive the stream.
// It returns the full length with no end flag, so the stream never runs dry.
DWORD CALLBACK Noise(HSTREAM, void* buffer, DWORD length, void* user) {
    std::uint32_t& seed = *static_cast<std::uint32_t*>(user);
    float* out = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits are scaled to -1..1, then to 0.3 of that: a seed of 1 steps to
        // 1015568748, shifts to 3967065 and gives about -0.158.
        out[i] = 0.3f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return length;
}

}  // namespace

int main() {
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr)) return 1;
    testing_support::TempDir dir(L"qvbench");
    const std::wstring ir = dir.file(L"ir3s.wav");
    std::uint32_t irSeed = 5;
    testing_support::WriteFileBytes(ir, testing_support::Pcm16Wav(kRate, 2, 3 * kRate, [&](std::uint32_t i) {
        irSeed = irSeed * 1664525u + 1013904223u;
        // Falls by e^-2 per kRate steps of i: at i = 132300 the factor is about 0.0025, so the
        // peak of 8000 is down to about 20.
        const double decay = std::exp(-double(i) / kRate * 2.0);
        return static_cast<std::int16_t>(decay * 8000.0 * (static_cast<double>(irSeed >> 8) / 8388608.0 - 1.0));
    }));
    if (!LoadImpulseResponse(GetConvolutionEngine(), ir)) {
        std::printf("impulse response not loaded\n");
        return 1;
    }
    ResetEffectParameters();
    SetEffectParameter(27, 60.0f);
    SetEffectParameter(26, 150.0f);
    for (int group = 1; group < 8; ++group) SetEffectGroupEnabled(group, true);
    const char* const names[4] = {"", "Freeverb", "DX8 reverb", "I3DL2 reverb"};
    std::printf("Whole chain, every group on, 44.1 kHz stereo, 3 s convolution response:\n");
    for (int mode = 0; mode < 2; ++mode) {
        SetEffectParameter(33, static_cast<float>(mode));
        for (int algorithm = 1; algorithm <= 3; ++algorithm) {
            SetReverbAlgorithm(algorithm);
            // Restarting the seed gives each run the same noise, so the rows compare like with
            // like.
            std::uint32_t seed = 1;
            OutputStream = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, Noise, &seed);
            ApplyEffectChain({.stream = OutputStream});
            // Group 7 was switched on above; finding it off here means the row would be timed
            // without 3D audio.
            if (!IsEffectGroupEnabled(7)) {
                std::printf("3D audio could not be prepared (is lib\\phonon.dll there?)\n");
                return 1;
            }
            const int seconds = 20;
            std::vector<float> block(2 * 2048);
            const double start = Now();
            // Whole blocks of 2048 frames: 431 calls, or 882688 frames, just over the 882000 in 20
            // s.
            for (int done = 0; done < seconds * kRate; done += 2048)
                BASS_ChannelGetData(OutputStream, block.data(), static_cast<DWORD>(block.size() * 4) | BASS_DATA_FLOAT);
            const double elapsed = Now() - start;
            // Half a second spent on 20 s of audio prints as 2.50 %.
            std::printf("  %-12s %-13s %5.2f %% of one core (%.2f s for %d s of audio)\n", names[algorithm],
                        mode ? "5.1 surround" : "binaural", elapsed / seconds * 100.0, elapsed, seconds);
            RemoveEffectChain();
            BASS_StreamFree(OutputStream);
            OutputStream = 0;
        }
    }
    BASS_Free();
    return 0;
}
