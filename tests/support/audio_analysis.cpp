/*
 * Measures recorded samples with functions that keep no state between calls. Those that take a
 * span first cut it to the recording with Clamp, so a span reaching past the end is measured as
 * far as samples exist. The two typical levels split the span into blocks, measure each with Rms
 * or LevelAtHz and take the median, while SoundSpan compares the Rms of shorter blocks with a
 * threshold.
 */
#include "tests/support/audio_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace testing_support {

namespace {

// The end is cut first and the beginning then to the new end, so the result is never reversed.
// With 100 samples, 80..150 becomes 80..100 and 120..150 becomes the empty 100..100.
Span Clamp(const std::vector<float>& samples, Span span) {
    span.end = std::min(span.end, samples.size());
    span.begin = std::min(span.begin, span.end);
    return span;
}

// At least one frame, or the loop that steps by this would never advance at rates under 100.
size_t BlockFrames(int rate) { return std::max<size_t>(1, size_t(rate) / 100); }

} // namespace

double Rms(const std::vector<float>& samples, Span span) {
    span = Clamp(samples, span);
    if (span.size() == 0) return 0.0;
    double sum = 0.0;
    for (size_t i = span.begin; i < span.end; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(span.size()));
}

double TypicalRms(const std::vector<float>& samples, Span span, int rate) {
    span = Clamp(samples, span);
    const size_t block = std::max<size_t>(1, size_t(rate) / 20);
    std::vector<double> levels;
    // A remainder shorter than a block is left out. At 48000 Hz a block is 2400 frames, so 6000
    // frames give two levels.
    for (size_t at = span.begin; at + block <= span.end; at += block) levels.push_back(Rms(samples, {at, at + block}));
    if (levels.empty()) return 0.0;
    // Puts just the middle element in its sorted place, without a full sort. For an even number it
    // is the upper of the two middle ones.
    std::nth_element(levels.begin(), levels.begin() + long(levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
}

double ZeroCrossingHz(const std::vector<float>& samples, Span span, int rate) {
    span = Clamp(samples, span);
    std::vector<double> periods;
    double last = -1.0;
    for (size_t i = span.begin + 1; i < span.end; ++i) {
        // Strictly below zero and then at or above it: a sample of exactly 0 counts once, and the
        // divisor below is above 0. For -0.25 at frame 10 and 0.75 at frame 11 the crossing is at
        // 10.25.
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            // Where the line between the two samples meets zero.
            const double at = double(i - 1) + double(-samples[i - 1]) / double(samples[i] - samples[i - 1]);
            if (last >= 0) periods.push_back(at - last);
            last = at;
        }
    }
    if (periods.empty()) return 0.0;
    // The median period: a dropout's long one does not count.
    std::nth_element(periods.begin(), periods.begin() + long(periods.size() / 2), periods.end());
    const double period = periods[periods.size() / 2];
    return period > 0 ? rate / period : 0.0;
}

double LevelAtHz(const std::vector<float>& samples, Span span, int rate, double hz) {
    span = Clamp(samples, span);
    const size_t n = span.size();
    if (n == 0 || rate <= 0) return 0.0;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = span.begin; i < span.end; ++i) {
        // The recurrence needs just its last two values, so no table of sines is kept.
        const double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can leave this slightly below 0 when the tone is absent, hence the max before the
    // root.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;   // |X(hz)|^2
    // A sine of amplitude A gives |X| = A n / 2; its RMS is A / sqrt(2).
    return std::sqrt(std::max(power, 0.0)) * 2.0 / double(n) / std::sqrt(2.0);
}

double TypicalLevelAtHz(const std::vector<float>& samples, Span span, int rate, double hz) {
    span = Clamp(samples, span);
    const size_t block = std::max<size_t>(1, size_t(rate) / 20);
    std::vector<double> levels;
    for (size_t at = span.begin; at + block <= span.end; at += block)
        levels.push_back(LevelAtHz(samples, {at, at + block}, rate, hz));
    if (levels.empty()) return 0.0;
    std::nth_element(levels.begin(), levels.begin() + long(levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
}

Span SoundSpan(const std::vector<float>& samples, int rate, double threshold) {
    const size_t block = BlockFrames(rate);
    Span found;
    bool any = false;
    for (size_t at = 0; at + block <= samples.size(); at += block) {
        if (Rms(samples, {at, at + block}) > threshold) {
            // The beginning is set once and the end moves with each loud block, so quiet blocks in
            // between stay inside. With 480-frame blocks, loud blocks 2 and 5 give 960..2880.
            if (!any) found.begin = at;
            found.end = at + block;
            any = true;
        }
    }
    return any ? found : Span{};
}

double LongestGapSeconds(const std::vector<float>& samples, Span span, int rate, double threshold) {
    span = Clamp(samples, span);
    size_t run = 0, longest = 0;
    for (size_t i = span.begin; i < span.end; ++i) {
        if (std::fabs(samples[i]) <= threshold) longest = std::max(longest, ++run);
        else run = 0;
    }
    return double(longest) / rate;
}

} // namespace testing_support
