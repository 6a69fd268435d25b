#pragma once
// Measurements on recorded audio for tests that check what the player really
// put out: levels, the frequency of a tone and silent gaps. Samples are one
// channel of floats in -1..1; positions are frame indexes, spans [begin, end).
#include <cstddef>
#include <vector>

namespace testing_support {

struct Span {
    size_t begin = 0;
    size_t end = 0;
    size_t size() const { return end > begin ? end - begin : 0; }
};

// Root mean square over the span (cut to the samples), 0 for an empty span.
double Rms(const std::vector<float>& samples, Span span);

// The median RMS of the span's 50 ms blocks: the level of a steady sound,
// which a short dropout does not pull down; 0 for a span under one block.
double TypicalRms(const std::vector<float>& samples, Span span, int rate);

// Frequency in Hz of a tone over the span, from the median time between its
// upward zero crossings (so a dropout does not count); 0 when there are
// fewer than two.
double ZeroCrossingHz(const std::vector<float>& samples, Span span, int rate);

// Level (RMS) of the part of the span at `hz`, from one DFT bin (Goertzel),
// so that other sounds and noise hardly count.
double LevelAtHz(const std::vector<float>& samples, Span span, int rate, double hz);

// The median of that level over the span's 50 ms blocks: the level of a
// steady tone, which neither a short dropout nor the jump in phase that it
// leaves pulls down (one bin over a long span sums the tone on both sides
// of a jump out of phase); 0 for a span under one block.
double TypicalLevelAtHz(const std::vector<float>& samples, Span span, int rate, double hz);

// From the first to the last 10 ms block whose RMS is above `threshold`;
// empty (0, 0) when no block is.
Span SoundSpan(const std::vector<float>& samples, int rate, double threshold);

// The longest run of samples no louder than `threshold` inside the span, in
// seconds: a tone well above the threshold passes zero in a sample or two,
// so anything longer is a dropout.
double LongestGapSeconds(const std::vector<float>& samples, Span span, int rate, double threshold);

// Frames for a time in seconds.
inline size_t Frames(double seconds, int rate) { return seconds <= 0 ? 0 : size_t(seconds * rate + 0.5); }

} // namespace testing_support
