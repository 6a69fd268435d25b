#pragma once
// Tempo without a pitch change and pitch without a tempo change, for
// multichannel float audio (tempo algorithm 2). A phase vocoder on
// StretchStft: each bin's phase is carried on from its own past and from its
// neighbours, and locked to the loudest channel, so steady tones stay clean
// and the channels keep their image. A transposition moves energy bin to bin
// along a map of the spectral peaks, so partials keep their shape. Split
// computation shares a block's work out over the samples of one interval:
// no single call on the mixing thread carries all of it, for one interval
// more latency.
//
// The owner serialises every call (no lock here). The constructor and
// Configure allocate; Process never does.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "audio/stretch/stretch_stft.h"

class StretchEngine {
public:
    StretchEngine();

    // Block and interval in samples; sizes everything.
    void Configure(int channels, int blockSamples, int intervalSamples, bool splitComputation);
    // Transpose by semitones; tonalityLimit (a fraction of the sample rate,
    // 0 for none) is the frequency above which partials are shifted rather
    // than scaled.
    void SetTransposeSemitones(float semitones, float tonalityLimit);
    // Back to the state right after Configure, without re-sizing.
    void Reset();
    // Consumes inputSamples frames per channel and produces exactly
    // outputSamples frames per channel; the tempo ratio is their ratio.
    void Process(const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples);

    int InputLatency() const;
    int OutputLatency() const;

    // For tests: the transform and the state that the processing exposes.
    StretchStft& Stft() { return stft_; }
    float FrequencyMultiplier() const { return frequencyMultiplier_; }
    float TonalityLimit() const { return tonalityLimit_; }
    int LastInputInterval() const { return lastInputInterval_; }
    float TimeFactor() const { return timeFactor_; }
    bool LastBlockHadNewSpectrum() const { return newSpectrum_; }
    bool LastBlockReanalysed() const { return reanalysePrevious_; }
    size_t LongStepBins() const { return longStep_; }
    float SmoothingCoefficient() const { return smoothingCoefficient_; }
    size_t PeakCount() const { return peaks_.size(); }
    uint64_t RandomDraws() const { return randomDraws_; }
    bool PassingThrough() const { return passingThrough_; }
    void SeedRandom(uint32_t seed) { random_.seed(seed); }

    struct Peak {
        float input = 0.0f;   // bin position in the input
        float output = 0.0f;  // where it lands in the output
    };
    const std::vector<Peak>& Peaks() const { return peaks_; }

private:
    struct Band {
        std::complex<float> input, prevInput, output;
        float inputEnergy = 0.0f;
    };
    struct Prediction {
        float energy = 0.0f;
        std::complex<float> input;
    };
    struct MapPoint {
        float inputBin = 0.0f;
        float gradient = 1.0f;
    };

    void ResetBlockState();
    void ZeroBands();
    void CopyInput(const float* const* inputs, int toIndex);
    void RunBlockStep(int step);
    void ProcessSpectrum(int step);
    void TimeAdvance(size_t channel);
    void SmoothEnergyStart();
    void SmoothEnergyPass();
    void FindPeaks();
    void UpdateOutputMap();
    void IdentityMap();
    void Predict(size_t channel);
    void AssignPhases(int part);
    float DrawTimeFactor(float t);

    Band& BandAt(size_t channel, size_t bin) { return bands_[channel * bins_ + bin]; }
    Prediction& PredictionAt(size_t channel, size_t bin) { return predictions_[channel * bins_ + bin]; }
    // Linear interpolation between bins; outside 0 .. bins - 1 reads 0.
    std::complex<float> InterpInput(size_t channel, float x) const;
    std::complex<float> InterpPrevInput(size_t channel, float x) const;
    float InterpEnergy(size_t channel, float x) const;

    bool split_ = false;
    size_t channels_ = 0;
    size_t bins_ = 0, fftSize_ = 0, block_ = 0, interval_ = 0;
    size_t longStep_ = 0;              // V = round(N / H), bins
    float smoothingCoefficient_ = 0.0f;  // a = 1 / (1 + (N / H) * 0.5)

    // Block state.
    size_t samplesSinceLast_ = SIZE_MAX;
    int blockSteps_ = 0, stepsDone_ = 0, spectralSteps_ = 0;
    bool newSpectrum_ = false, reanalysePrevious_ = false, mappedFrequencies_ = false;
    float timeFactor_ = 0.0f;
    int lastInputInterval_ = 0;

    size_t silenceCounter_ = 0;
    bool firstSilence_ = true;
    bool passingThrough_ = false;

    float frequencyMultiplier_ = 1.0f;
    float tonalityLimit_ = 0.5f;  // cycles per sample

    StretchStft stft_;
    StretchStft::InputState savedInput_;
    StretchStft::OutputState savedOutput_;
    int previousInputOffset_ = -1;
    int copiedIndex_ = 0;

    std::vector<Band> bands_;
    std::vector<Prediction> predictions_;
    std::vector<float> energy_, smoothedEnergy_;
    std::vector<Peak> peaks_;
    std::vector<MapPoint> map_;
    float smoothingState_ = 0.0f;

    std::mt19937 random_;
    uint64_t randomDraws_ = 0;
};
