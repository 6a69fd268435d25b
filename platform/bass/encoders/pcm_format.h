#pragma once
// PCM sample conversion and the RIFF/WAVE header for the PCM file encoder.
// Pure code: no Win32, no engine.
#include <array>
#include <cstddef>
#include <cstdint>

namespace bassenc {

struct PcmLayout {
    int channels = 2;
    int rate = 44100;
    int bits = 16;        // 8, 16, 24 or 32
    bool isFloat = false;  // 32-bit IEEE float samples (bits must be 32)
    int bytesPerSample() const { return bits / 8; }
};

constexpr size_t kWavHeaderBytes = 44;

// A canonical 44-byte header: RIFF size = 36 + data bytes, a 16-byte fmt
// chunk (format 1 PCM or 3 IEEE float), then the data chunk's header. Sizes
// above 4 GiB are capped at 0xFFFFFFFF.
std::array<uint8_t, kWavHeaderBytes> MakeWavHeader(const PcmLayout& layout, uint64_t dataBytes);

// Float samples (full scale +-1) to little-endian integers of `bits` bits
// (8 is unsigned), clipped and rounded; bits 32 with isFloat copies the floats.
// `out` holds count * bits / 8 bytes.
void ConvertFloatSamples(const float* in, size_t count, const PcmLayout& layout, uint8_t* out);

// Float to a signed integer of `bits` bits (16, 24 or 32), clipped, rounded.
int32_t FloatToInt(float v, int bits);

} // namespace bassenc
