#pragma once
// WAV impulse responses for the convolution tests: 16-bit PCM with, on
// channel c, one impulse of impulses[c] = (frame, level) and zeros elsewhere.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/wav_fixtures.h"

inline std::string ImpulseWav(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames,
                              const std::vector<std::pair<std::uint32_t, double>>& impulses) {
    std::string wav = testing_support::Pcm16Wav(rate, channels, frames, [](std::uint32_t) -> std::int16_t { return 0; });
    const size_t data = wav.size() - size_t(frames) * channels * 2;
    for (std::uint16_t c = 0; c < channels && c < impulses.size(); ++c) {
        const auto [frame, level] = impulses[c];
        const std::int16_t v = static_cast<std::int16_t>(std::lround(level * 32767.0));
        const size_t at = data + (size_t(frame) * channels + c) * 2;
        wav[at] = static_cast<char>(v & 0xFF);
        wav[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    return wav;
}
