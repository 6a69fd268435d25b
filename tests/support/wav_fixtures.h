#pragma once
// WAV files made on the spot for tests that need audio the player can open.
#include <cstdint>
#include <functional>
#include <string>

namespace testing_support {

// The bytes of a 16-bit PCM WAV file: `frames` frames at `rate` Hz, frame i
// carrying sample(i) on every channel.
std::string Pcm16Wav(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames,
                     const std::function<std::int16_t(std::uint32_t)>& sample);

// A mono 16-bit sine of `seconds` at `rate` Hz: frame i is
// amplitude * sin(i * radiansPerFrame), amplitude in sample units.
std::string MonoSineWav(double seconds, int rate, double amplitude, double radiansPerFrame);

} // namespace testing_support
