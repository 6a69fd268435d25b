// The process-wide tempo stage and the choice of its algorithm.
#include "audio/tempo_processor.h"

#include <memory>
#include <new>

#include "audio/signalsmith_processor.h"
#include "audio/soundtouch_processor.h"
#include "audio/speedy_processor.h"

// Keeps the single tempo stage in a global pointer, filled on demand by GetTempoProcessor and
// emptied by DestroyTempoProcessor. The algorithm number and the optional factory are read only at
// creation, so changing either leaves a living stage as it is until it is destroyed and asked for
// again.
TempoProcessor* CurrentTempoProcessor = nullptr;
int CurrentTempoAlgorithm = TEMPO_ALGORITHM_SOUNDTOUCH;

namespace {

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
        return new (std::nothrow) SpeedyProcessor();
    case TEMPO_ALGORITHM_SIGNALSMITH:
        return new (std::nothrow) SignalsmithProcessor();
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
    // A null result is stored as it is, so callers must check for it, and the next call tries
    // again.
    if (!CurrentTempoProcessor)
        CurrentTempoProcessor = (tempoProcessorFactory ? tempoProcessorFactory : CreateTempoProcessor)(CurrentTempoAlgorithm);
    return CurrentTempoProcessor;
}

void DestroyTempoProcessor() {
    if (!CurrentTempoProcessor) return;
    std::unique_ptr<TempoProcessor> stage(CurrentTempoProcessor);
    // The global is emptied before Detach runs, so code reached from there no longer finds the
    // dying stage; the unique_ptr deletes it on return.
    CurrentTempoProcessor = nullptr;
    stage->Detach();
}
