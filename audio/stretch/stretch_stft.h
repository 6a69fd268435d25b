#pragma once
// The stretch engine's analysis and synthesis. Each channel's recent input
// waits in a ring from which Kaiser-windowed blocks are taken; processed
// spectra are overlap-added into an output ring. The output is divided by
// the running sum of the window products it received rather than by a
// constant, so the tempo may place blocks at any spacing. Counts are
// samples of one channel. Only Configure allocates.
#include <complex>
#include <cstddef>
#include <vector>

#include "audio/stretch/stretch_fft.h"

class StretchStft {
public:
    // What the engine saves and swaps back in around a block's work.
    struct InputState {
        size_t position = 0;       // ring slot of the next sample written, 0 .. L - 1
        std::vector<float> ring;   // L samples per channel, channel-major
    };
    struct OutputState {
        size_t position = 0;         // ring slot of the next sample read, 0 .. B - 1
        std::vector<float> ring;     // B samples per channel, channel-major
        std::vector<float> products;  // B window-product sums; a read slot holds 1e-30
    };

    // Chooses the FFT size for the block length and sizes every buffer;
    // the input ring holds blockSamples + extraInputHistory samples.
    void Configure(size_t inChannels, size_t outChannels, size_t blockSamples, size_t extraInputHistory);
    // Kaiser window for the block length and this spacing, normalised so
    // that its squares summed over blocks `interval` apart are 1.
    void SetInterval(size_t interval);
    // Clears the rings; pre-fills the products as if blocks had been added
    // every interval before, scaled by productWeight.
    void Reset(float productWeight);

    // Writes count samples at input position + offset (wrapping); the
    // position itself is moved by AdvanceInput.
    void WriteInput(size_t channel, size_t offset, size_t count, const float* samples);
    void AdvanceInput(size_t count);
    // Transforms the block ending samplesInPast samples before the input
    // position into the channel's spectrum.
    void Analyse(size_t channel, size_t samplesInPast);
    // Overlap-adds the channel's spectrum at the output position (channel 0
    // first adds the block's window product).
    void Synthesise(size_t channel);
    void AddWindowProduct();
    void ReadOutput(size_t channel, size_t offset, size_t count, float* out) const;
    // Clears n slots from the output position and moves it on (n <= B).
    void MoveOutput(size_t n);

    std::complex<float>* Spectrum(size_t channel) { return &spectrum_[channel * bins_]; }
    size_t FftSize() const { return fftSize_; }
    size_t Bins() const { return bins_; }
    size_t BlockSamples() const { return block_; }
    size_t DefaultInterval() const { return interval_; }
    size_t AnalysisLatency() const { return block_ - analysisOffset_; }
    size_t SynthesisLatency() const { return synthesisOffset_; }
    size_t AnalysisOffset() const { return analysisOffset_; }
    double KaiserBeta() const { return beta_; }
    const std::vector<float>& Window() const { return analysisWindow_; }
    const std::vector<float>& Products() const { return output_.products; }

    InputState& Input() { return input_; }
    OutputState& Output() { return output_; }

    // The FFT size for a block length: 2^k times 1, 3 or 5, at least B.
    static size_t ChooseFftSize(size_t blockSamples);
    // I0 by its power series, stopping at the first term not above 1e-4.
    static double BesselI0(double x);

private:
    StretchFft fft_;
    size_t inChannels_ = 0, outChannels_ = 0;
    size_t block_ = 0;        // B
    size_t fftSize_ = 0;      // N
    size_t bins_ = 0;         // N / 2
    size_t inputLength_ = 0;  // L
    size_t interval_ = 0;
    double beta_ = 0.0;
    InputState input_;
    OutputState output_;
    std::vector<float> analysisWindow_, synthesisWindow_;
    size_t analysisOffset_ = 0, synthesisOffset_ = 0;
    std::vector<std::complex<float>> spectrum_;
    std::vector<float> time_;
};
