/*
 * Steps from header to header through an ADTS stream without decoding, adding up samples and
 * noting a seek point every few frames; the lookup then picks the point where decoding towards a
 * wanted sample can start.
 */
#include "platform/bass/ffmpeg/adts_frames.h"

#include <algorithm>

namespace bassffmpeg {

AdtsFrames ScanAdtsFrames(bass_standin::ByteSource& src, int64_t start) {
    static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    AdtsFrames out;
    const int64_t total = src.size();
    int64_t at = start, samples = 0, frames = 0;
    while (at + 7 <= total) {
        unsigned char h[7];
        if (!bass_standin::ReadAt(src, at, h, 7)) break;
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) break;   // a trailing tag ends the frames
        const int rateIndex = (h[2] >> 2) & 0x0F;
        if (rateIndex > 12) break;
        if (!out.headerRate) out.headerRate = kRates[rateIndex];
        const int64_t length = int64_t(h[3] & 0x03) << 11 | int64_t(h[4]) << 3 | h[5] >> 5;
        // The length counts the header as well, so a smaller one is no frame, and a zero would
        // keep the walk on the same byte.
        if (length < 7) break;
        if (frames % kAdtsSeekSpacing == 0) out.points.push_back({at, samples});
        // The low two bits hold the block count less one: 0 gives 1024 samples, 3 gives 4096.
        samples += ((h[6] & 0x03) + 1) * 1024;
        ++frames;
        at += length;
    }
    if (samples > 0) out.samples = samples;
    else out.points.clear();
    return out;
}

AdtsSeekPoint AdtsSeekPointBefore(const AdtsFrames& frames, int64_t sample) {
    auto after = std::upper_bound(frames.points.begin(), frames.points.end(), sample,
                                  [](int64_t s, const AdtsSeekPoint& p) { return s < p.sample; });
    // The points must not be empty; a sample before the first one gets the first.
    return after == frames.points.begin() ? frames.points.front() : *(after - 1);
}

} // namespace bassffmpeg
