// Windowed analysis and overlap-add synthesis for the stretch engine.
#include "audio/stretch/stretch_stft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Cuts windowed blocks out of an input ring, leaves their spectra for the caller to change, and
// adds the inverse transforms into an output ring next to a running sum of window products.
// Configure comes first, then SetInterval, then Reset, which fills the products from the finished
// windows. Per block, WriteInput and AdvanceInput feed Analyse; Synthesise and ReadOutput follow,
// and MoveOutput comes last, as it empties the slots it passes.
constexpr float kEmptyProduct = 1e-30f;  // a read slot: divides to 0, never by 0
constexpr double kPi = 3.14159265358979323846;

}  // namespace

size_t StretchStft::ChooseFftSize(size_t blockSamples) {
    // b is B / 4 rounded up, and c * m covers it with m at most 8; of those counts only 7 is not
    // 2^k times 1, 3 or 5. B = 5292 gives b = 1323, c = 256, m = 6 and size 6144.
    const size_t b = ((blockSamples + 1) / 2 + 1) / 2;
    size_t c = 1;
    while (c < b && c < 16) c *= 2;
    while (8 * c < b) c *= 2;
    size_t m = (b + c - 1) / c;
    if (m == 0) m = 1;
    if (m == 7) m = 8;
    return 4 * c * m;
}

double StretchStft::BesselI0(double x) {
    const double quarterSquare = x * x / 4.0;
    double sum = 0.0, term = 1.0;
    // The term that ends the loop is left out of the sum. x = 2 adds 1, 1, 0.25, 0.0278 and
    // 0.0017, about 2.2795, and stops at 0.00007.
    for (int k = 1; term > 1e-4; ++k) {
        sum += term;
        term *= quarterSquare / (double(k) * double(k));
    }
    return sum;
}

void StretchStft::Configure(size_t inChannels, size_t outChannels, size_t blockSamples, size_t extraInputHistory) {
    inChannels_ = inChannels;
    outChannels_ = outChannels;
    block_ = blockSamples;
    fftSize_ = block_ ? ChooseFftSize(block_) : 0;
    bins_ = fftSize_ / 2;
    fft_.SetSize(fftSize_);
    inputLength_ = block_ + extraInputHistory;
    input_.position = 0;
    input_.ring.assign(inputLength_ * inChannels_, 0.0f);
    output_.position = 0;
    output_.ring.assign(block_ * outChannels_, 0.0f);
    output_.products.assign(block_, kEmptyProduct);
    analysisWindow_.assign(block_, 0.0f);
    synthesisWindow_.assign(block_, 0.0f);
    analysisOffset_ = synthesisOffset_ = block_ / 2;
    spectrum_.assign(bins_ * std::max(inChannels_, outChannels_), {0.0f, 0.0f});
    time_.assign(fftSize_, 0.0f);
    interval_ = 0;
}

void StretchStft::SetInterval(size_t interval) {
    interval_ = interval;
    const size_t b = block_;
    if (b == 0 || interval == 0) return;
    // Bandwidth from the overlap ratio.
    const double ratio = double(b) / double(interval);
    double r2 = ratio + 8.0 / ((ratio + 3.0) * (ratio + 3.0)) + 0.25 * std::max(3.0 - ratio, 0.0);
    // For ratios below 1, r2 would fall under 2 and the root's argument below 0; the floor yields
    // beta 0, a flat window. Ratio 4 gives r2 near 4.163 and beta near 5.74.
    r2 = std::max(r2, 2.0);
    beta_ = kPi * std::sqrt(r2 * r2 / 4.0 - 1.0);
    const double norm = BesselI0(beta_);
    const int odd = (b % 2) ? 1 : 0;
    std::vector<float>& w = analysisWindow_;
    for (size_t i = 0; i < b; ++i) {
        const double r = double(2 * i + size_t(odd)) / double(b) - 1.0;
        w[i] = float(BesselI0(beta_ * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm);
    }
    // Squares summed over blocks one interval apart become 1 everywhere.
    for (size_t i = 0; i < interval && i < b; ++i) {
        double sum = 0.0;
        for (size_t j = i; j < b; j += interval) sum += double(w[j]) * double(w[j]);
        const double scale = sum > 0.0 ? 1.0 / std::sqrt(sum) : 0.0;
        for (size_t j = i; j < b; j += interval) w[j] = float(double(w[j]) * scale);
    }
    synthesisWindow_ = analysisWindow_;
    auto maxIndex = [b](const std::vector<float>& v) {
        // Starting at the centre with a strict comparison keeps b / 2 when values tie, as in a
        // flat window.
        size_t best = b / 2;
        for (size_t i = 0; i < b; ++i)
            if (v[i] > v[best]) best = i;
        return best;
    };
    analysisOffset_ = maxIndex(analysisWindow_);
    synthesisOffset_ = maxIndex(synthesisWindow_);
}

void StretchStft::Reset(float productWeight) {
    input_.position = block_;
    if (inputLength_) input_.position %= inputLength_;
    std::fill(input_.ring.begin(), input_.ring.end(), 0.0f);
    output_.position = 0;
    std::fill(output_.ring.begin(), output_.ring.end(), 0.0f);
    std::fill(output_.products.begin(), output_.products.end(), 0.0f);
    std::fill(spectrum_.begin(), spectrum_.end(), std::complex<float>(0.0f, 0.0f));
    if (block_ == 0) return;
    // The loop below runs downwards so that slot i + interval is complete before slot i takes it
    // in. B = 4 and interval 2 turn p0, p1, p2, p3 into p0+p2, p1+p3, p2, p3; MoveOutput then
    // drops the first two, and the next block lands on the remaining tail.
    AddWindowProduct();
    // As if earlier blocks had been added every interval. Counted in signed
    // arithmetic: an interval of B or more adds nothing.
    if (interval_ > 0 && interval_ < block_)
        for (size_t i = block_ - interval_; i-- > 0;) output_.products[i] += output_.products[i + interval_];
    for (float& p : output_.products) p = p * productWeight + kEmptyProduct;
    MoveOutput(std::min(interval_, block_));
}

void StretchStft::WriteInput(size_t channel, size_t offset, size_t count, const float* samples) {
    const size_t len = inputLength_;
    if (len == 0) return;
    float* ring = &input_.ring[channel * len];
    size_t at = (input_.position + offset) % len;
    for (size_t i = 0; i < count; ++i) {
        ring[at] = samples[i];
        if (++at == len) at = 0;
    }
}

void StretchStft::AdvanceInput(size_t count) {
    if (inputLength_) input_.position = (input_.position + count) % inputLength_;
}

void StretchStft::Analyse(size_t channel, size_t samplesInPast) {
    const size_t len = inputLength_, b = block_, n = fftSize_, offset = analysisOffset_;
    if (b == 0) return;
    const float* ring = &input_.ring[channel * len];
    // B <= L keeps the unsigned sum from going below zero. L = 6, B = 4, position 1 and 2 samples
    // in the past give 7 % 6, slot 1. A samplesInPast above extraInputHistory would wrap onto
    // newer samples.
    size_t at = (input_.position + 2 * len - b - samplesInPast % len) % len;
    const float* w = analysisWindow_.data();
    float* t = time_.data();
    // The window's maximum goes to time 0; the part before it wraps to the
    // end with its sign inverted (the half-bin transform is antiperiodic).
    for (size_t i = 0; i < offset; ++i) {
        t[n - offset + i] = -w[i] * ring[at];
        if (++at == len) at = 0;
    }
    for (size_t i = offset; i < b; ++i) {
        t[i - offset] = w[i] * ring[at];
        if (++at == len) at = 0;
    }
    // time_ still holds the previous transform's data, so the N - B samples between the two parts
    // must be zeroed.
    std::fill(t + (b - offset), t + (n - offset), 0.0f);
    fft_.Forward(t, Spectrum(channel));
}

void StretchStft::Synthesise(size_t channel) {
    const size_t b = block_, n = fftSize_, offset = synthesisOffset_;
    if (b == 0) return;
    // The output channels share the products, which must grow once per block, so channel 0 has to
    // be synthesised in every block.
    if (channel == 0) AddWindowProduct();
    fft_.Inverse(Spectrum(channel), time_.data());
    float* ring = &output_.ring[channel * b];
    const float* w = synthesisWindow_.data();
    const float* t = time_.data();
    size_t at = output_.position;
    for (size_t i = 0; i < offset; ++i) {
        ring[at] += -w[i] * t[n - offset + i];
        if (++at == b) at = 0;
    }
    for (size_t i = offset; i < b; ++i) {
        ring[at] += w[i] * t[i - offset];
        if (++at == b) at = 0;
    }
}

void StretchStft::AddWindowProduct() {
    const long d = long(synthesisOffset_) - long(analysisOffset_);
    const long b = long(block_);
    const float scale = float(fftSize_);
    // d lines the windows up at their maxima, and the bounds keep both indices inside B. The
    // factor N matches the gain of the FFT round trip, so ReadOutput divides out window and N
    // together.
    for (long i = std::max(d, 0L); i < std::min(d + b, b); ++i) {
        const size_t slot = (output_.position + size_t(i)) % block_;
        output_.products[slot] += analysisWindow_[size_t(i - d)] * synthesisWindow_[size_t(i)] * scale;
    }
}

void StretchStft::ReadOutput(size_t channel, size_t offset, size_t count, float* out) const {
    const size_t b = block_;
    if (b == 0) return;
    const float* ring = &output_.ring[channel * b];
    size_t at = (output_.position + offset) % b;
    for (size_t i = 0; i < count; ++i) {
        // Nothing is cleared here, so every channel can be read against the same products before
        // MoveOutput runs.
        out[i] = ring[at] / output_.products[at];
        if (++at == b) at = 0;
    }
}

void StretchStft::MoveOutput(size_t n) {
    const size_t b = block_;
    if (b == 0) return;
    n = std::min(n, b);
    size_t at = output_.position;
    for (size_t i = 0; i < n; ++i) {
        for (size_t c = 0; c < outChannels_; ++c) output_.ring[c * b + at] = 0.0f;
        output_.products[at] = kEmptyProduct;
        if (++at == b) at = 0;
    }
    output_.position = at;
}
