#pragma once
// A decoder standing in for one that decodes ahead on a thread of its own
// (FFmpeg's): it decodes a stereo ramp (frame f carries 2f and 2f + 1, exact
// in float), and like FFmpeg it allocates in every read and may take its
// time. It notes the threads its reads ran on, and fails when told to.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bass.h"
#include "platform/bass/decoder.h"

namespace testing_support {

struct RampLog {
    std::atomic<DWORD> lastReader{0};
    std::atomic<int> reads{0};
    std::atomic<DWORD> mixingReads{0};   // reads seen on the thread named in `mixer`
    std::atomic<DWORD> mixer{0};
    // Faults on demand: seeks wait for this event (when set) and then fail
    // or not; reads throw.
    std::atomic<HANDLE> seekGate{nullptr};
    std::atomic<bool> seeksFail{false};
    std::atomic<bool> readsThrow{false};
};

class RampDecoder final : public bass_standin::Decoder {
public:
    // Each read gives at most `maxPerRead` frames.
    RampDecoder(int64_t frames, std::shared_ptr<RampLog> log, DWORD readMs = 0, int maxPerRead = 1024)
        : frames_(frames), log_(std::move(log)), readMs_(readMs), maxPerRead_(maxPerRead) {}
    int rate() const override { return 44100; }
    int channels() const override { return 2; }
    int64_t lengthFrames() const override { return frames_; }
    DWORD ctype() const override { return BASS_CTYPE_STREAM_MP4; }
    int read(float* out, int frames) override {
        log_->lastReader = GetCurrentThreadId();
        ++log_->reads;
        if (log_->lastReader.load() == log_->mixer.load()) ++log_->mixingReads;
        if (readMs_) Sleep(readMs_);
        if (log_->readsThrow) throw std::runtime_error("read failed");
        const int n = int(std::min<int64_t>(std::min(frames, maxPerRead_), frames_ - at_));
        std::vector<float> decoded(size_t(n) * 2);   // as a sample buffer of its own
        for (int i = 0; i < n; ++i) {
            decoded[size_t(i) * 2] = float((at_ + i) * 2);
            decoded[size_t(i) * 2 + 1] = float((at_ + i) * 2 + 1);
        }
        std::copy(decoded.begin(), decoded.end(), out);
        at_ += n;
        return n;
    }
    bool seek(int64_t frame) override {
        if (HANDLE gate = log_->seekGate.load()) WaitForSingleObject(gate, 20000);
        if (log_->seeksFail) return false;
        at_ = frame;
        return true;
    }

private:
    const int64_t frames_;
    std::shared_ptr<RampLog> log_;
    const DWORD readMs_;
    const int maxPerRead_;
    int64_t at_ = 0;
};

} // namespace testing_support
