/*
 * Builds WAV files in memory: a 44-byte header followed by interleaved 16-bit samples. MonoSineWav
 * supplies a sine as the sample function of Pcm16Wav.
 */
#include "tests/support/wav_fixtures.h"

#include <cmath>

namespace testing_support {

namespace {

// WAV fields are little-endian.
void Put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

} // namespace

std::string Pcm16Wav(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames,
                     const std::function<std::int16_t(std::uint32_t)>& sample) {
    // One frame holds two bytes per channel, so stereo at 44100 Hz has 4-byte frames and 176400
    // bytes a second.
    const std::uint32_t blockAlign = channels * 2u;
    const std::uint32_t dataBytes = frames * blockAlign;
    std::string out = "RIFF";
    out.reserve(44 + dataBytes);
    // The RIFF size leaves out its own 8 bytes of tag and length: 44 - 8 = 36, plus the data.
    Put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, channels);
    Put32(out, rate);
    Put32(out, rate * blockAlign);
    Put16(out, static_cast<std::uint16_t>(blockAlign));
    Put16(out, 16);
    out += "data";
    Put32(out, dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The unsigned form keeps the bit pattern: -2 becomes 0xFFFE and is stored as FE FF.
        auto value = static_cast<std::uint16_t>(sample(i));
        for (std::uint16_t c = 0; c < channels; ++c) Put16(out, value);
    }
    return out;
}

std::string MonoSineWav(double seconds, int rate, double amplitude, double radiansPerFrame) {
    // A fraction of a frame is cut off: 0.0001 s at 44100 Hz gives 4 frames.
    auto frames = static_cast<std::uint32_t>(seconds * rate);
    return Pcm16Wav(static_cast<std::uint32_t>(rate), 1, frames, [&](std::uint32_t i) {
        return static_cast<std::int16_t>(amplitude * std::sin(i * radiansPerFrame));
    });
}

} // namespace testing_support
