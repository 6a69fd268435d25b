// Benchmark (not a test): the radix-2 FFT beside kissfft on the same data at
// 1024 to 8192 points, and the partitioned convolution of a 3 s stereo
// impulse response in times real time on one core. Run by hand:
//   wine build/tests/bin/bench_audio_dsp.exe
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/dsp/fft.h"
#include "audio/dsp/partitioned_convolution.h"
#include "kiss_fft.h"

namespace {

// Seconds from the performance counter. Only the difference of two calls has a meaning.
double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

// Reproducible noise from -1 to just under 1. The same seed gives the same data in every run, and
// different seeds keep the two channels of the impulse response from being equal.
std::vector<float> Noise(size_t count, std::uint32_t seed) {
    std::vector<float> x(count);
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return x;
}

// Best of several rounds (the machine is shared), microseconds per transform.
template <typename Body>
double BestMicroseconds(int perRound, Body body) {
    double best = 1e30;
    for (int round = 0; round < 7; ++round) {
        const double start = Now();
        for (int i = 0; i < perRound; ++i) body();
        // Other load on the machine can only add time, so the smallest round is closest to the
        // true cost. Timing a whole round and dividing by its calls keeps the timer's own
        // resolution out of the result.
        best = std::min(best, (Now() - start) / perRound * 1e6);
    }
    return best;
}

void BenchFft() {
    std::printf("FFT, forward, complex, single precision (best of 7 rounds)\n");
    std::printf("%8s %14s %14s %8s\n", "points", "radix-2 us", "kissfft us", "ratio");
    for (int n = 1024; n <= 8192; n *= 2) {
        const std::vector<float> source = Noise(2 * static_cast<size_t>(n), 7u);
        std::vector<Complex32> ours(n);
        std::vector<kiss_fft_cpx> in(n), out(n);
        std::memcpy(in.data(), source.data(), sizeof(float) * 2 * n);
        kiss_fft_cfg cfg = kiss_fft_alloc(n, 0, nullptr, nullptr);
        // Keeps the number of points per round about equal: 3906 transforms at 1024 points, 488 at
        // 8192.
        const int perRound = 4000000 / n;
        // Both copy the input first: ours works in place, kissfft out of place.
        const double mine = BestMicroseconds(perRound, [&] {
            // Without a fresh copy each call would transform the result of the one before instead
            // of the noise.
            std::memcpy(ours.data(), source.data(), sizeof(float) * 2 * n);
            Fft(ours.data(), n, false);
        });
        const double kiss = BestMicroseconds(perRound, [&] {
            std::memcpy(in.data(), source.data(), sizeof(float) * 2 * n);
            kiss_fft(cfg, in.data(), out.data());
        });
        kiss_fft_free(cfg);
        // The ratio is kissfft time over radix-2 time: 15 us against 10 us prints 1.50, so values
        // above 1 mean that the radix-2 transform is faster.
        std::printf("%8d %14.2f %14.2f %8.2f\n", n, mine, kiss, kiss / mine);
    }
}

void BenchConvolution() {
    const int rate = 44100;
    const size_t irFrames = 3 * rate;
    const std::vector<float> left = Noise(irFrames, 1u), right = Noise(irFrames, 2u);
    // The kernel is built before the timing starts, so the result covers processing alone.
    auto state = ConvolutionState::Create(BuildConvolutionKernel(left.data(), right.data(), irFrames));
    if (!state) {
        std::printf("convolution: no memory\n");
        return;
    }
    const int seconds = 30, block = 512;
    std::vector<float> audio = Noise(2 * static_cast<size_t>(rate) * seconds, 3u);
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const double start = Now();
        for (size_t done = 0; done < audio.size() / 2; done += block)
            state->Process(audio.data() + 2 * done, block, 50.0f, 0.0f);
        best = std::min(best, Now() - start);
    }
    std::printf("\nPartitioned convolution, 3 s stereo response (%d partitions), 44.1 kHz stereo:\n",
                state->Kernel().partitions);
    // Audio length over the best time: 30 s processed in 0.25 s prints 120.0 times real time.
    std::printf("  %.1f times real time on one core (%.3f s for %d s of audio)\n", seconds / best, best, seconds);
}

}  // namespace

// Prints figures only and compares them with no threshold; the exit code is 0 even when the
// convolution found no memory.
int main() {
    BenchFft();
    BenchConvolution();
    return 0;
}
