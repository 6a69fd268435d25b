/*
 * Loads a font's samples on one detached thread and hands them to other threads without copying.
 * Request queues a list of sample indexes, Run takes the lists in order and calls Load for each
 * index, and Load publishes the frames through the slot's atomic state, which Frames reads without
 * a lock. The mutex guards the queue and the stop flag, and progress is stored under it so that
 * waiters miss no wake-up. Stop must be called for the thread to end, as the thread itself keeps
 * the loader alive.
 */
#include "platform/bass/midi/soundfont/sample_loader.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>

#include "platform/bass/midi/soundfont/vorbis_sample.h"

namespace bassmidi {
namespace {

constexpr int64_t kReadChunkBytes = 4 << 20;  // between two looks at Stop
// An SF3 sample decodes to at most this many frames (12 minutes at 44.1 kHz,
// far beyond any instrument's): a stream that would decode to more is
// damaged, and is not followed into the memory it would take.
constexpr uint32_t kMaxVorbisFrames = 1u << 25;

} // namespace

// Slots hold an atomic and cannot be moved, so they sit in an array of fixed size, and pointers to
// their frames stay good while the loader lives.
SampleLoader::SampleLoader(const std::vector<SampleInfo>& samples, int64_t sampleChunk,
                           std::shared_ptr<bass_standin::ByteSource> file)
    : samples_(samples), sampleChunk_(sampleChunk), file_(std::move(file)), slots_(new Slot[samples.size()]) {}

std::shared_ptr<SampleLoader> SampleLoader::Start(const std::vector<SampleInfo>& samples, int64_t sampleChunk,
                                                  std::shared_ptr<bass_standin::ByteSource> file) {
    auto loader = std::make_shared<SampleLoader>(samples, sampleChunk, std::move(file));
    try {
        // The lambda's own shared_ptr keeps the loader from being destroyed under the running
        // thread.
        std::thread([loader] { loader->Run(); }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return loader;
}

std::shared_ptr<SampleRequest> SampleLoader::Unanswerable() {
    auto request = std::make_shared<SampleRequest>();
    request->done.store(true);
    return request;
}

std::shared_ptr<SampleRequest> SampleLoader::Request(std::vector<uint32_t> sampleIds, std::vector<double> firstUse) {
    auto request = std::make_shared<SampleRequest>();
    // The list stays whole, in its order, for `loaded` to count along it.
    const bool allIn = std::none_of(sampleIds.begin(), sampleIds.end(), [this](uint32_t id) {
        // A failed sample counts as answered, since it is not tried again, and indexes outside the
        // font are passed over. States only ever leave kAbsent, so reading them before taking the
        // lock can at worst queue a request that needs no work.
        return id < samples_.size() && slots_[id].state.load() == kAbsent;
    });
    request->samples = std::move(sampleIds);
    request->firstUse = std::move(firstUse);
    std::lock_guard<std::mutex> l(lock_);
    // After Stop no thread would serve the queue, so the request is answered at once; Frames gives
    // null for what never came in.
    if (allIn || stop_) {
        request->loaded.store(request->samples.size(), std::memory_order_release);
        request->done.store(true, std::memory_order_release);
        return request;
    }
    queue_.push_back(request);
    wake_.notify_one();
    return request;
}

void SampleLoader::Wait(const SampleRequest& request) {
    std::unique_lock<std::mutex> l(lock_);
    done_.wait(l, [&] { return request.Done() || stop_; });
}

void SampleLoader::WaitUntil(const SampleRequest& request, double seconds) {
    std::unique_lock<std::mutex> l(lock_);
    // Run notifies after each sample, so this can return well before the whole request is done.
    done_.wait(l, [&] { return request.ReadyUntil(seconds) || stop_; });
}

const int16_t* SampleLoader::Frames(size_t sample, uint32_t* count) const {
    *count = 0;
    if (sample >= samples_.size()) return nullptr;
    const Slot& slot = slots_[sample];
    // Pairs with the release store in Load: whoever sees kReady also sees the complete frames.
    if (slot.state.load(std::memory_order_acquire) != kReady) return nullptr;
    *count = uint32_t(slot.frames.size());
    return slot.frames.data();
}

void SampleLoader::Stop() {
    {
        std::lock_guard<std::mutex> l(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    done_.notify_all();
}

bool SampleLoader::Stopping() {
    std::lock_guard<std::mutex> l(lock_);
    return stop_;
}

// The font's thread.
void SampleLoader::Run() {
    for (;;) {
        std::shared_ptr<SampleRequest> request;
        {
            std::unique_lock<std::mutex> l(lock_);
            wake_.wait(l, [&] { return stop_ || !queue_.empty(); });
            if (stop_) break;
            request = queue_.front();
            queue_.pop_front();
        }
        for (size_t i = 0; i < request->samples.size(); ++i) {
            // Stopping leaves the rest of the list unloaded, yet the request is still marked done
            // below.
            if (Stopping()) break;
            if (request->samples[i] < samples_.size()) Load(request->samples[i]);
            {
                std::lock_guard<std::mutex> l(lock_);
                // Counts places passed in the list, failed and out-of-range ones included. Stored
                // under the lock, it cannot slip between a waiter's check and its sleep.
                request->loaded.store(i + 1, std::memory_order_release);
            }
            // A song waits for the samples of its next notes only.
            done_.notify_all();
        }
        {
            std::lock_guard<std::mutex> l(lock_);
            request->done.store(true, std::memory_order_release);
        }
        done_.notify_all();
    }
    // Whoever still holds a request learns that nothing more comes.
    std::lock_guard<std::mutex> l(lock_);
    // No notify is needed here: Stop has already woken the waiters, whose conditions also test
    // stop_.
    for (auto& request : queue_) request->done.store(true, std::memory_order_release);
    queue_.clear();
    file_.reset();
}

void SampleLoader::Load(uint32_t sample) {
    Slot& slot = slots_[sample];
    // Requests may share samples; the first to reach one loads it for all.
    if (slot.state.load() != kAbsent) return;
    const SampleInfo& s = samples_[sample];
    bool ok = false;
    try {
        if (s.end == 0) {
            ok = false;  // unplayable: no data to load
        } else if (s.vorbis) {
            std::string stream(size_t(s.end - s.start), '\0');
            // For Vorbis, start and end are byte offsets, so start is not doubled as it is in
            // ReadPoints.
            ok = bass_standin::ReadAt(*file_, sampleChunk_ + s.start, stream.data(), int64_t(stream.size())) &&
                 DecodeVorbisSample(stream, kMaxVorbisFrames, &slot.frames);
        } else {
            ok = ReadPoints(s, &slot.frames);
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory costs this one sample; an exception leaving the thread would end
        // the process.
        ok = false;
    }
    if (!ok) {
        slot.frames.clear();
        slot.frames.shrink_to_fit();
    }
    // Last of all, because other threads may read the frames from here on.
    slot.state.store(ok ? kReady : kFailed, std::memory_order_release);
}

// An SF2 sample's 16-bit points (little-endian, as the machine's).
bool SampleLoader::ReadPoints(const SampleInfo& s, std::vector<int16_t>* frames) {
    frames->resize(size_t(s.end - s.start));
    char* dst = reinterpret_cast<char*>(frames->data());
    const int64_t total = int64_t(frames->size()) * 2;
    for (int64_t done = 0; done < total;) {
        if (Stopping()) return false;
        // 3,000,000 points are 6,000,000 bytes, read as 4,194,304 and then 1,805,696, with a look
        // at Stop before each.
        const int64_t n = std::min(kReadChunkBytes, total - done);
        if (!bass_standin::ReadAt(*file_, sampleChunk_ + int64_t(s.start) * 2 + done, dst + done, n)) return false;
        done += n;
    }
    return true;
}

} // namespace bassmidi
