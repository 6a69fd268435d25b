#pragma once
// The I3DL2 environmental reverb: the dry signal passes unchanged; the room
// signal (level "room", high frequencies cut by "room HF" at the reference
// frequency) gives early reflections after the reflections delay and a late
// reverberation after a further reverb delay, with the decay time, its
// high-frequency ratio, diffusion and density. Record fields as in the I3DL2
// parameter record (levels in millibels). No Win32.
#include <vector>

#include "platform/bass/effects/fdn_reverb.h"
#include "platform/bass/effects/param_mailbox.h"

namespace bassfx {

struct I3dl2ReverbParams {
    int room = -1000;              // mB, -10000..0
    int roomHF = -100;             // mB, -10000..0
    float roomRolloffFactor = 0.0f;  // kept in the record; there is no distance model
    float decayTime = 1.49f;       // s, 0.1..20
    float decayHFRatio = 0.83f;    // 0.1..2
    int reflections = -2602;       // mB, -10000..1000
    float reflectionsDelay = 0.007f;  // s, 0..0.3
    int reverb = 200;              // mB, -10000..2000
    float reverbDelay = 0.011f;    // s, 0..0.1
    float diffusion = 100.0f;      // %, 0..100
    float density = 100.0f;        // %, 0..100
    float hfReference = 5000.0f;   // Hz, 20..20000
};

class I3dl2Reverb {
public:
    static constexpr int kReflectionTaps = 6;

    bool Prepare(float sampleRate, int channels);
    void SetParams(const I3dl2ReverbParams& p) { mailbox_.Post(p); }
    I3dl2ReverbParams GetParams() { return mailbox_.Latest(); }
    void Reset();
    void Process(float* samples, int frames);

private:
    void UpdateCoefficients();
    ParamMailbox<I3dl2ReverbParams> mailbox_;
    I3dl2ReverbParams params_;
    FdnReverb core_;
    std::vector<float> preDelayMemory_;
    DelayLine preDelay_;
    int channels_ = 0;
    float sampleRate_ = 0.0f;
    float roomGain_ = 0.0f, roomLowpass_ = 0.0f, roomState_ = 0.0f;
    float reflectionsGain_ = 0.0f, reverbGain_ = 0.0f;
    int reflectionTaps_[kReflectionTaps] = {};
    int lateTap_ = 1;
};

} // namespace bassfx
