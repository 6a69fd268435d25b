/*
 * Turns float samples into the byte layout of a WAV file and builds the header that describes
 * them. Values are stored byte by byte, low byte first, so integer output doesn't depend on the
 * machine's byte order. Nothing is kept between calls: the caller supplies the output buffer and
 * the data size.
 */
#include "platform/bass/encoders/pcm_format.h"

#include <cmath>
#include <cstring>

namespace bassenc {
namespace {

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

} // namespace

std::array<uint8_t, kWavHeaderBytes> MakeWavHeader(const PcmLayout& layout, uint64_t dataBytes) {
    std::array<uint8_t, kWavHeaderBytes> h{};
    // Both sizes are capped from the same threshold, where adding 36 would overflow 32 bits. With
    // no data yet they are 0 and 36.
    const uint32_t data = dataBytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu : uint32_t(dataBytes);
    const uint32_t riff = dataBytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu : uint32_t(dataBytes + 36);
    // Bytes per frame: 16-bit stereo gives 4, and at 44100 Hz a byte rate of 176400.
    const uint32_t align = uint32_t(layout.channels * layout.bytesPerSample());
    memcpy(&h[0], "RIFF", 4);
    Put32(&h[4], riff);
    memcpy(&h[8], "WAVE", 4);
    memcpy(&h[12], "fmt ", 4);
    Put32(&h[16], 16);
    Put16(&h[20], layout.isFloat ? 3 : 1);
    Put16(&h[22], uint32_t(layout.channels));
    Put32(&h[24], uint32_t(layout.rate));
    Put32(&h[28], uint32_t(layout.rate) * align);
    Put16(&h[32], align);
    Put16(&h[34], uint32_t(layout.bits));
    memcpy(&h[36], "data", 4);
    Put32(&h[40], data);
    return h;
}

int32_t FloatToInt(float v, int bits) {
    if (!(v == v)) v = 0.0f;  // NaN becomes silence
    const double maxv = double((1u << (bits - 1)) - 1);
    // The product is a double because a float can't hold the 32-bit maximum exactly. At 16 bits,
    // 1.0 gives 32767 and -1.0 gives -32767; -32768 is reached only by input beyond full scale.
    double x = std::nearbyint(double(v) * maxv);
    if (x > maxv) x = maxv;
    if (x < -maxv - 1.0) x = -maxv - 1.0;
    return int32_t(x);
}

void ConvertFloatSamples(const float* in, size_t count, const PcmLayout& layout, uint8_t* out) {
    if (layout.isFloat) {
        memcpy(out, in, count * sizeof(float));
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        switch (layout.bits) {
        case 8: {
            // Moves the signed range -128..127 to 0..255, with silence at 128.
            int v = FloatToInt(in[i], 8) + 128;
            *out++ = uint8_t(v);
            break;
        }
        case 16: {
            const uint32_t v = uint32_t(FloatToInt(in[i], 16));
            Put16(out, v & 0xFFFF);
            out += 2;
            break;
        }
        case 24: {
            // The unsigned cast keeps the two's complement bits, so -1 is stored as FF FF FF.
            const uint32_t v = uint32_t(FloatToInt(in[i], 24));
            out[0] = uint8_t(v);
            out[1] = uint8_t(v >> 8);
            out[2] = uint8_t(v >> 16);
            out += 3;
            break;
        }
        default: {
            Put32(out, uint32_t(FloatToInt(in[i], 32)));
            out += 4;
            break;
        }
        }
    }
}

} // namespace bassenc
