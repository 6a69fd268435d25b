#pragma once
// The Speedy analyser: decides how fast each 10 ms of speech may be played.
// It takes a mono 15 ms frame every 10 ms, keeps short histories of spectra
// and energies, and for a frame with 12 later frames behind it computes a
// tension from the spectral change and the energy around it: high tension
// (onsets, energy peaks) pulls the speed toward normal, low tension (steady
// sound, silence) lets it go beyond the nominal speed.
//
// One analyser per speedy stream; not thread-safe (its owner serialises
// calls). Every buffer is allocated at creation.
#include <cstdint>

struct SpeedyAnalyzer;

// The latest values of one step, for inspection.
struct SpeedyDiagnostics {
    float energySum = 0.0f;
    float relativeEnergy = 0.0f;
    float hysteresis = 0.0f;
    bool silent = false;
    float difference = 0.0f;
    float normalizedDifference = 0.0f;
    float cappedDifference = 0.0f;
    float tension = 0.0f;
    int64_t frameTime = 0;    // time of the last frame added
    int64_t tensionTime = 0;  // time of the last tension computed
};

// Null when an allocation fails (nothing is left allocated).
SpeedyAnalyzer* SpeedyAnalyzerCreate(int sampleRate);
void SpeedyAnalyzerDestroy(SpeedyAnalyzer* analyzer);

// Adds one frame of SpeedyInputFrameSize 16-bit mono samples at time t
// (counted in 10 ms hops, t >= 0).
void SpeedyAddFrame(SpeedyAnalyzer* analyzer, const int16_t* frame, int64_t t);
// The tension of the frame at time t; false while fewer than 12 later
// frames have been added.
bool SpeedyComputeTension(SpeedyAnalyzer* analyzer, int64_t t, float* tension);
// The speed for a hop of the given tension at nominal speed R, with the
// duration feedback of strength c pulling the total back toward R.
float SpeedyComputeSpeedFromTension(float tension, float nominalSpeed, float feedbackStrength,
                                    SpeedyAnalyzer* analyzer);

// Internal steps, exposed for tests.
float SpeedyTemporalHysteresis(SpeedyAnalyzer* analyzer, int64_t t);
float SpeedyNormalizeSpectrum(const float* spectrum, float* out, int n);

int SpeedyInputFrameSize(const SpeedyAnalyzer* analyzer);  // L = 15 ms of samples
int SpeedyHopSize(const SpeedyAnalyzer* analyzer);         // 10 ms of samples
int SpeedyFftSize(const SpeedyAnalyzer* analyzer);         // N = 2 L
const float* SpeedyMagnitudeSpectrum(const SpeedyAnalyzer* analyzer);   // N values
const float* SpeedyNormalizedSpectrum(const SpeedyAnalyzer* analyzer);  // N values
const SpeedyDiagnostics* SpeedyGetDiagnostics(const SpeedyAnalyzer* analyzer);
