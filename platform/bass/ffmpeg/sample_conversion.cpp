#include "platform/bass/ffmpeg/sample_conversion.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <cstdint>

namespace bassffmpeg {
namespace {

template <typename T>
void Convert(const AVFrame& frame, int ch, bool planar, float scale, float offset, float* out) {
    const int n = frame.nb_samples;
    for (int c = 0; c < ch; ++c) {
        const T* plane = reinterpret_cast<const T*>(frame.extended_data[planar ? c : 0]);
        for (int i = 0; i < n; ++i) {
            const T v = plane[planar ? size_t(i) : size_t(i) * ch + c];
            out[size_t(i) * ch + c] = float((double(v) - offset) * scale);
        }
    }
}

} // namespace

void FrameToFloat(const AVFrame& frame, int ch, std::vector<float>& out) {
    out.assign(size_t(frame.nb_samples) * ch, 0.0f);
    const auto fmt = AVSampleFormat(frame.format);
    const bool planar = av_sample_fmt_is_planar(fmt) != 0;
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8: Convert<uint8_t>(frame, ch, planar, 1.0f / 128.0f, 128.0f, out.data()); break;
    case AV_SAMPLE_FMT_S16: Convert<int16_t>(frame, ch, planar, 1.0f / 32768.0f, 0.0f, out.data()); break;
    case AV_SAMPLE_FMT_S32: Convert<int32_t>(frame, ch, planar, 1.0f / 2147483648.0f, 0.0f, out.data()); break;
    case AV_SAMPLE_FMT_FLT: Convert<float>(frame, ch, planar, 1.0f, 0.0f, out.data()); break;
    case AV_SAMPLE_FMT_DBL: Convert<double>(frame, ch, planar, 1.0f, 0.0f, out.data()); break;
    case AV_SAMPLE_FMT_S64: Convert<int64_t>(frame, ch, planar, float(1.0 / 9223372036854775808.0), 0.0f, out.data()); break;
    default: break;
    }
}

} // namespace bassffmpeg
