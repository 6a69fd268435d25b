// Hand-off between the threads: the UI thread builds a complete running
// state (response spectra and delay lines) and offers it in `pending`; the
// mixing thread takes it at the start of a buffer and leaves the state it
// replaces in `retired`, which the UI thread frees. The mixing thread takes
// a pending state only while `retired` is empty, so nothing is ever lost.
#include "audio/convolution.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "audio/dsp/partitioned_convolution.h"
#include "bass.h"

class ConvolutionEngine {
public:
    // UI thread only.
    ImpulseResponseInfo info;
    // Both ways between the threads.
    std::atomic<ConvolutionState*> pending{nullptr};
    std::atomic<ConvolutionState*> retired{nullptr};
    std::atomic<bool> restartRequested{false};
    // Mixing thread only (freed by the UI thread once retired).
    ConvolutionState* current = nullptr;
};

namespace {

constexpr QWORD kMaxDecodedBytes = 104857600;  // 100 MiB of 32-bit samples
std::size_t memoryLimit = 0;

void FreeRetired(ConvolutionEngine* engine) { delete engine->retired.exchange(nullptr); }

std::size_t AvailableMemory() {
    if (memoryLimit) return memoryLimit;
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return static_cast<std::size_t>(-1);
    const DWORDLONG available = status.ullAvailPhys < status.ullAvailVirtual ? status.ullAvailPhys : status.ullAvailVirtual;
    return static_cast<std::size_t>(available);
}

// The file's samples as decoded, interleaved; false when it cannot be read.
bool DecodeFile(const std::wstring& path, std::vector<float>& samples, BASS_CHANNELINFO& info, std::size_t& frames) {
    HSTREAM stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!stream) return false;
    const QWORD bytes = BASS_ChannelGetInfo(stream, &info) ? BASS_ChannelGetLength(stream, BASS_POS_BYTE) : QWORD(-1);
    if (info.chans == 0 || bytes == QWORD(-1) || bytes < 1 || bytes > kMaxDecodedBytes) {
        BASS_StreamFree(stream);
        return false;
    }
    frames = static_cast<std::size_t>(bytes / (4 * QWORD(info.chans)));
    const std::size_t needed = frames * info.chans * sizeof(float) + 2 * frames * sizeof(float) + ConvolutionMemoryBytes(frames);
    if (needed > AvailableMemory()) {
        BASS_StreamFree(stream);
        return false;
    }
    try {
        samples.assign(frames * info.chans, 0.0f);
    } catch (const std::exception&) {
        BASS_StreamFree(stream);
        return false;
    }
    // Whole frames only: a length that is not a multiple of the frame size
    // must not write past the buffer.
    const DWORD wanted = static_cast<DWORD>(frames * info.chans * sizeof(float));
    const DWORD got = wanted ? BASS_ChannelGetData(stream, samples.data(), wanted | BASS_DATA_FLOAT) : 0;
    BASS_StreamFree(stream);
    return got != DWORD(-1) && frames != 0;
}

}  // namespace

ConvolutionEngine* GetConvolutionEngine() {
    // Lives until the process ends.
    static ConvolutionEngine* engine = new (std::nothrow) ConvolutionEngine();
    return engine;
}

void SetImpulseResponseMemoryLimit(std::size_t bytes) { memoryLimit = bytes; }

bool LoadImpulseResponse(ConvolutionEngine* engine, const std::wstring& path) {
    if (!engine) return false;
    FreeRetired(engine);
    std::vector<float> samples;
    BASS_CHANNELINFO fileInfo{};
    std::size_t frames = 0;
    if (!DecodeFile(path, samples, fileInfo, frames)) return false;
    std::unique_ptr<ConvolutionState> state;
    {
        std::vector<float> left, right;
        try {
            left.resize(frames);
            right.resize(frames);
        } catch (const std::exception&) {
            return false;
        }
        // Mono feeds both sides; of more channels the first two are used.
        const std::size_t c = fileInfo.chans;
        for (std::size_t f = 0; f < frames; ++f) {
            left[f] = samples[f * c];
            right[f] = samples[f * c + (c >= 2 ? 1 : 0)];
        }
        std::vector<float>().swap(samples);
        state = ConvolutionState::Create(BuildConvolutionKernel(left.data(), right.data(), frames));
    }
    if (!state) return false;
    const int partitions = state->Kernel().partitions;
    // A state offered before and never taken is replaced here.
    delete engine->pending.exchange(state.release());
    engine->info.loaded = true;
    engine->info.path = path;
    engine->info.sampleRate = static_cast<int>(fileInfo.freq);
    engine->info.channels = static_cast<int>(fileInfo.chans);
    engine->info.frames = frames;
    engine->info.partitions = partitions;
    return true;
}

bool PrepareConvolution(ConvolutionEngine* engine, int sampleRate) {
    if (!engine) return true;
    FreeRetired(engine);
    engine->info.streamRate = sampleRate;
    engine->restartRequested.store(true);
    return true;
}

void ProcessConvolution(ConvolutionEngine* engine, float* samples, int frames, float mixPercent, float gainDb) {
    if (!engine) return;
    if (engine->pending.load(std::memory_order_acquire) && !engine->retired.load(std::memory_order_acquire)) {
        if (ConvolutionState* next = engine->pending.exchange(nullptr)) {
            engine->retired.store(engine->current, std::memory_order_release);
            engine->current = next;
        }
    }
    ConvolutionState* state = engine->current;
    if (!state) return;
    if (engine->restartRequested.exchange(false)) state->Restart();
    state->Process(samples, frames, mixPercent, gainDb);
}

ImpulseResponseInfo GetImpulseResponseInfo(const ConvolutionEngine* engine) {
    return engine ? engine->info : ImpulseResponseInfo{};
}
