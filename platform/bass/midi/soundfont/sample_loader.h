#pragma once
// A SoundFont's own thread, which loads its samples as streams ask for them:
// an SF2 sample is read from the file, an SF3 one decoded from its Ogg
// Vorbis stream. Requests are served in the order they come; a stream waits
// for its own request (the samples its song can sound), not for the whole
// font, and a sample once in stays until the font goes. Pure code.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/bass/byte_source.h"
#include "platform/bass/midi/soundfont/soundfont.h"

namespace bassmidi {

// Samples asked for together, loaded in their order. `done` is set by the
// font's thread once each is in or could not be loaded, `loaded` counts
// those of the list's start that are; read both on the mixing thread
// without a lock.
struct SampleRequest {
    std::vector<uint32_t> samples;
    // When a song first needs each, in seconds, ascending; empty when not
    // known (all are needed at once).
    std::vector<double> firstUse;
    std::atomic<size_t> loaded{0};
    std::atomic<bool> done{false};
    bool Done() const { return done.load(std::memory_order_acquire); }
    // Every sample the song needs before `seconds` is in (or could not be).
    // No lock, no allocation: for the mixing thread.
    bool ReadyUntil(double seconds) const {
        if (Done()) return true;
        if (firstUse.size() != samples.size()) return false;
        const size_t needed = size_t(std::lower_bound(firstUse.begin(), firstUse.end(), seconds) - firstUse.begin());
        return loaded.load(std::memory_order_acquire) >= needed;
    }
};

class SampleLoader {
public:
    // Starts the thread for a font's samples (their headers are copied), which
    // holds the loader and the file until Stop. Null when no thread could be made.
    static std::shared_ptr<SampleLoader> Start(const std::vector<SampleInfo>& samples, int64_t sampleChunk,
                                               std::shared_ptr<bass_standin::ByteSource> file);
    // A request already done, for a font that loads nothing.
    static std::shared_ptr<SampleRequest> Unanswerable();

    // Any thread but the mixing one (it allocates). Done at once when every
    // sample asked for is in already. firstUse: see SampleRequest.
    std::shared_ptr<SampleRequest> Request(std::vector<uint32_t> sampleIds, std::vector<double> firstUse = {});
    // Until the request is done or the loader stopped; notified, not polled.
    void Wait(const SampleRequest& request);
    // Until it is ReadyUntil(seconds), done, or the loader stopped.
    void WaitUntil(const SampleRequest& request, double seconds);
    // Any thread, no lock: a loaded sample's frames, else null.
    const int16_t* Frames(size_t sample, uint32_t* count) const;
    // The font is going: the thread ends after the sample it is on.
    void Stop();

    SampleLoader(const std::vector<SampleInfo>& samples, int64_t sampleChunk,
                 std::shared_ptr<bass_standin::ByteSource> file);

private:
    enum State { kAbsent, kReady, kFailed };
    struct Slot {
        std::atomic<int> state{kAbsent};
        std::vector<int16_t> frames;  // written once, before state becomes kReady
    };

    void Run();
    void Load(uint32_t sample);
    bool ReadPoints(const SampleInfo& s, std::vector<int16_t>* frames);
    bool Stopping();

    const std::vector<SampleInfo> samples_;
    const int64_t sampleChunk_;
    std::shared_ptr<bass_standin::ByteSource> file_;  // the font's thread alone reads it
    std::unique_ptr<Slot[]> slots_;

    std::mutex lock_;
    std::condition_variable wake_;  // a request came, or Stop
    std::condition_variable done_;  // a request is done, or Stop
    std::deque<std::shared_ptr<SampleRequest>> queue_;
    bool stop_ = false;
};

} // namespace bassmidi
