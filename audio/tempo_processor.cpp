// The process-wide tempo stage and the choice of its algorithm.
#include "audio/tempo_processor.h"

#include <memory>
#include <new>

#include "audio/soundtouch_processor.h"

TempoProcessor* CurrentTempoProcessor = nullptr;
int CurrentTempoAlgorithm = TEMPO_ALGORITHM_SOUNDTOUCH;

namespace {

// Stands in for the Speedy and Signalsmith stages until they exist: it never
// attaches, so the core falls back to SoundTouch exactly as for a stage that
// fails, and reports its own algorithm number meanwhile.
class UnavailableTempoProcessor : public TempoProcessor {
public:
    explicit UnavailableTempoProcessor(int algorithm) : algorithm_(algorithm) {}
    DWORD Attach(DWORD, float sourceRate) override {
        sourceRate_ = sourceRate;
        return 0;
    }
    void Detach() override {}
    void SetTempo(float percent) override { tempo_ = percent; }
    void SetPitch(float semitones) override { pitch_ = semitones; }
    void SetRate(float factor) override { rate_ = factor; }
    float GetTempo() override { return tempo_; }
    float GetPitch() override { return pitch_; }
    float GetRate() override { return rate_; }
    bool IsActive() override { return false; }
    int GetAlgorithm() override { return algorithm_; }
    double GetLength() override { return 0.0; }
    double GetPosition() override { return 0.0; }
    void SetPosition(double) override {}
    DWORD GetSourceChannel() override { return 0; }

private:
    int algorithm_;
    float sourceRate_ = 44100.0f;
    float tempo_ = 0.0f;
    float pitch_ = 0.0f;
    float rate_ = 1.0f;
};

// Destroys a stage still alive at process exit.
struct TempoProcessorReaper {
    ~TempoProcessorReaper() {
        delete CurrentTempoProcessor;
        CurrentTempoProcessor = nullptr;
    }
} tempoProcessorReaper;

TempoProcessorFactory tempoProcessorFactory = nullptr;

}  // namespace

TempoProcessor* CreateTempoProcessor(int algorithm) {
    switch (algorithm) {
    case TEMPO_ALGORITHM_SPEEDY:
    case TEMPO_ALGORITHM_SIGNALSMITH:
        return new (std::nothrow) UnavailableTempoProcessor(algorithm);
    default:
        return new (std::nothrow) SoundTouchProcessor();
    }
}

void SetTempoAlgorithm(int algorithm) {
    CurrentTempoAlgorithm = (algorithm >= TEMPO_ALGORITHM_SOUNDTOUCH && algorithm <= TEMPO_ALGORITHM_SIGNALSMITH)
                                ? algorithm
                                : TEMPO_ALGORITHM_SOUNDTOUCH;
}

void SetTempoProcessorFactory(TempoProcessorFactory factory) { tempoProcessorFactory = factory; }

TempoProcessor* GetTempoProcessor() {
    if (!CurrentTempoProcessor)
        CurrentTempoProcessor = (tempoProcessorFactory ? tempoProcessorFactory : CreateTempoProcessor)(CurrentTempoAlgorithm);
    return CurrentTempoProcessor;
}

void DestroyTempoProcessor() {
    if (!CurrentTempoProcessor) return;
    std::unique_ptr<TempoProcessor> stage(CurrentTempoProcessor);
    CurrentTempoProcessor = nullptr;
    stage->Detach();
}
