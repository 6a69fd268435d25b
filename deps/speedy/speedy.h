#pragma once
// The Speedy analyser, which lets sped-up speech stay intelligible: the
// moments where the sound changes keep close to their own pace, and steady
// sound and silence absorb the speed-up. Every 10 ms hop brings a mono
// frame of 15 ms; a hop is judged once the 12 hops after it are in, from
// how much the spectrum moves and how loud it is against its surroundings.
// That judgement, the tension, is high at onsets and energy peaks (speed
// near normal) and low in steady sound and silence (speed past nominal).
//
// One analyser per speedy stream; its owner serialises calls (no lock).
// Every buffer is allocated at creation.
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
