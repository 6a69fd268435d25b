// Built at -O3: the loops of a fixed channel count are vectorised. Integer
// samples are scaled in float by a power of two, which gives the very value
// the same scaling in double rounded once to float gives.
#include "platform/bass/ffmpeg/sample_conversion.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <cstdint>

namespace bassffmpeg {
namespace {

template <typename T>
struct Scale {
    const T* in;
    float scale, offset;
    float operator()(size_t i) const { return (float(in[i]) - offset) * scale; }
};

// 64-bit integers and doubles keep a double step: a float of either would
// round twice.
template <>
struct Scale<int64_t> {
    const int64_t* in;
    float scale, offset;
    float operator()(size_t i) const { return float(double(in[i]) * (1.0 / 9223372036854775808.0)); }
};
template <>
struct Scale<double> {
    const double* in;
    float scale, offset;
    float operator()(size_t i) const { return float(in[i]); }
};

// kChannels: the count when known at compile time (the common mono and
// stereo), 0 for any other.
template <typename T, int kChannels>
void Interleave(const AVFrame& frame, int ch, bool planar, size_t from, size_t n, float scale, float offset,
                float* out) {
    if (kChannels > 0) ch = kChannels;
    if (!planar) {
        const Scale<T> s{reinterpret_cast<const T*>(frame.extended_data[0]) + from * size_t(ch), scale, offset};
        const size_t samples = n * size_t(ch);
        for (size_t i = 0; i < samples; ++i) out[i] = s(i);
        return;
    }
    if (kChannels == 2) {
        const Scale<T> l{reinterpret_cast<const T*>(frame.extended_data[0]) + from, scale, offset};
        const Scale<T> r{reinterpret_cast<const T*>(frame.extended_data[1]) + from, scale, offset};
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = l(i);
            out[2 * i + 1] = r(i);
        }
        return;
    }
    for (int c = 0; c < ch; ++c) {
        const Scale<T> s{reinterpret_cast<const T*>(frame.extended_data[c]) + from, scale, offset};
        for (size_t i = 0; i < n; ++i) out[i * size_t(ch) + size_t(c)] = s(i);
    }
}

template <typename T>
void Convert(const AVFrame& frame, int ch, bool planar, size_t from, size_t n, float scale, float offset, float* out) {
    switch (ch) {
    case 1: Interleave<T, 1>(frame, ch, planar, from, n, scale, offset, out); break;
    case 2: Interleave<T, 2>(frame, ch, planar, from, n, scale, offset, out); break;
    default: Interleave<T, 0>(frame, ch, planar, from, n, scale, offset, out); break;
    }
}

} // namespace

void FramesToFloat(const AVFrame& frame, int ch, int from, int count, float* out) {
    const auto fmt = AVSampleFormat(frame.format);
    const bool planar = av_sample_fmt_is_planar(fmt) != 0;
    const size_t at = size_t(from), n = size_t(count);
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8: Convert<uint8_t>(frame, ch, planar, at, n, 1.0f / 128.0f, 128.0f, out); break;
    case AV_SAMPLE_FMT_S16: Convert<int16_t>(frame, ch, planar, at, n, 1.0f / 32768.0f, 0.0f, out); break;
    case AV_SAMPLE_FMT_S32: Convert<int32_t>(frame, ch, planar, at, n, 1.0f / 2147483648.0f, 0.0f, out); break;
    case AV_SAMPLE_FMT_FLT: Convert<float>(frame, ch, planar, at, n, 1.0f, 0.0f, out); break;
    case AV_SAMPLE_FMT_DBL: Convert<double>(frame, ch, planar, at, n, 1.0f, 0.0f, out); break;
    case AV_SAMPLE_FMT_S64: Convert<int64_t>(frame, ch, planar, at, n, 1.0f, 0.0f, out); break;
    default:
        for (size_t i = 0; i < n * size_t(ch); ++i) out[i] = 0.0f;
        break;
    }
}

void FrameToFloat(const AVFrame& frame, int ch, std::vector<float>& out) {
    out.resize(size_t(frame.nb_samples) * size_t(ch));
    FramesToFloat(frame, ch, 0, frame.nb_samples, out.data());
}

} // namespace bassffmpeg
