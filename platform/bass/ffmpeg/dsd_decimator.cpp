#include "platform/bass/ffmpeg/dsd_decimator.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

namespace bassffmpeg {

DsdDecimator::DsdDecimator(int factor, int channels)
    : factor_(factor), channels_(channels), half_(16 * factor) {
    // Windowed sinc (Blackman), cut at 40 % of the output rate: 35 kHz at
    // 88.2 kHz, below the DSD noise that rises from 25 kHz on.
    const int n = 2 * half_ + 1;
    taps_.resize(size_t(n));
    const double cutoff = 0.4 / factor;   // in cycles per input sample
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double x = i - half_;
        const double sinc = x == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * x) / (kPi * x);
        const double w = 0.42 - 0.5 * std::cos(2 * kPi * i / (n - 1)) + 0.08 * std::cos(4 * kPi * i / (n - 1));
        taps_[size_t(i)] = float(sinc * w);
        sum += sinc * w;
    }
    for (float& t : taps_) t = float(t / sum);
    history_.assign(taps_.size() * size_t(channels_), 0.0f);
}

void DsdDecimator::reset(int64_t inputFrame) {
    std::fill(history_.begin(), history_.end(), 0.0f);
    at_ = 0;
    next_ = inputFrame;
}

int64_t DsdDecimator::push(const float* in, int frames, std::vector<float>& out) {
    const size_t n = taps_.size();
    int64_t first = -1;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels_; ++c) history_[at_ * size_t(channels_) + size_t(c)] = in[size_t(f) * channels_ + c];
        at_ = (at_ + 1) % n;
        const int64_t newest = next_++;
        // The newest input is the filter's last tap; its centre lies half_ back.
        const int64_t centre = newest - half_;
        if (centre % factor_ != 0) continue;
        const int64_t number = centre >= 0 ? centre / factor_ : -((-centre) / factor_);
        if (first < 0 && number >= 0) first = number;
        if (number < 0) continue;   // its centre lies before the data
        for (int c = 0; c < channels_; ++c) {
            double acc = 0;
            size_t idx = at_;   // oldest entry
            for (size_t t = 0; t < n; ++t) {
                acc += double(taps_[t]) * history_[idx * size_t(channels_) + size_t(c)];
                if (++idx == n) idx = 0;
            }
            out.push_back(float(acc));
        }
    }
    return first;
}

int64_t DsdDecimator::flush(std::vector<float>& out) {
    std::vector<float> silence(size_t(half_ + factor_) * size_t(channels_), 0.0f);
    return push(silence.data(), half_ + factor_, out);
}

} // namespace bassffmpeg
