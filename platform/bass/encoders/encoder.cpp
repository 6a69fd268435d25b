// Encoder handles, the tap that feeds them and their worker threads;
// BASS_Encode_Stop, BASS_Encode_IsActive and BASS_Encode_GetCount.
#include "platform/bass/encoders/encoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bass.h"
#include "platform/bass/encoders/sample_ring.h"
#include "platform/bass/engine.h"
#include "platform/bass/text_args.h"

namespace bassenc {
namespace {

using bass_standin::Fail;
using bass_standin::SetError;

// Taps run after the effects (priority 0) and before the player's gain stage
// (-2000000000), so a recording holds the effects but not the volume or mute.
constexpr int kTapPriority = -1000;
constexpr int kChunkFrames = 4096;
constexpr double kRingSeconds = 4.0;

class Encoder final : public bass_standin::StreamTap {
public:
    Encoder(DWORD channel, int rate, int channels, bool autoFree, std::unique_ptr<EncoderBackend> backend)
        : channel_(channel), rate_(rate), channels_(channels), autoFree_(autoFree),
          backend_(std::move(backend)), ring_(RingCapacity(rate, channels)),
          chunk_(size_t(kChunkFrames) * channels) {
        worker_ = std::thread([this] { WorkerLoop(); });
    }
    ~Encoder() override { Finish(); }

    // Mixing thread (or the BASS_ChannelGetData caller). Waits only when the
    // worker is seconds behind, which happens when a decoding channel is read
    // faster than real time; a live mixer never gets there.
    void write(const float* in, int frames, int channels, int) override {
        if (channels != channels_ || frames <= 0 || stopping_.load(std::memory_order_relaxed) ||
            failed_.load(std::memory_order_relaxed))
            return;
        const size_t total = size_t(frames) * channels;
        size_t done = 0;
        while (done < total) {
            const size_t n = ring_.push(in + done, total - done);
            done += n;
            if (n) {
                bytesIn_.fetch_add(n * sizeof(float), std::memory_order_relaxed);
                wake_.notify_one();
            }
            if (done < total) {
                if (stopping_.load(std::memory_order_relaxed)) return;
                Sleep(1);
            }
        }
    }
    // Bytes of samples taken in so far (floats, as the channel gives them).
    uint64_t BytesIn() const { return bytesIn_.load(std::memory_order_relaxed); }
    // The freeing thread, after the last write.
    void channelFreed() override;

    // Drains what is queued, finalises the file and ends the worker. Any
    // thread but the worker; runs once.
    void Finish() {
        std::lock_guard<std::mutex> lock(finishLock_);
        if (finished_) return;
        stopping_ = true;
        wake_.notify_one();
        if (worker_.joinable()) worker_.join();
        finished_ = true;
    }
    bool Finished() {
        std::lock_guard<std::mutex> lock(finishLock_);
        return finished_;
    }
    // Finished, or ended by itself at a failed write (its file is closed).
    bool Ended() { return failed_.load() || Finished(); }

    DWORD handle = 0;
    DWORD tapHandle = 0;
    DWORD channel() const { return channel_; }

private:
    static size_t RingCapacity(int rate, int channels) {
        const size_t want = size_t(rate * kRingSeconds) * channels;
        size_t cap = 65536;
        while (cap < want) cap <<= 1;
        return cap;
    }

    void WorkerLoop() {
        for (;;) {
            const size_t avail = ring_.available();
            const size_t whole = avail - avail % size_t(channels_);
            if (whole > 0) {
                const size_t n = ring_.pop(chunk_.data(), std::min(whole, chunk_.size()));
                // Nothing may leave the thread: a failing encoder stops.
                bool ok = false;
                try {
                    ok = backend_->encode(chunk_.data(), int(n / channels_));
                } catch (...) {
                }
                if (!ok) break;
                continue;
            }
            if (stopping_) break;
            std::unique_lock<std::mutex> lock(wakeLock_);
            wake_.wait_for(lock, std::chrono::milliseconds(5));
        }
        try {
            backend_->finish();
        } catch (...) {
        }
        // Ended before it was stopped: a write failed (a full disk, a lost
        // drive). The file holds what was written, readable; the encoder now
        // reads as stopped and takes no more samples.
        if (!stopping_) failed_ = true;
    }

    DWORD channel_;
    int rate_;
    int channels_;
    bool autoFree_;
    std::unique_ptr<EncoderBackend> backend_;
    SampleRing ring_;
    std::vector<float> chunk_;  // worker's buffer
    std::thread worker_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};   // the worker ended at a failed write
    std::atomic<uint64_t> bytesIn_{0};  // see BytesIn; the tapping thread adds
    std::mutex wakeLock_;
    std::condition_variable wake_;
    std::mutex finishLock_;
    bool finished_ = false;
};

// Every encoder that has not been stopped, by handle. Written by the start
// and stop calls (any thread) and by channelFreed for AUTOFREE encoders.
std::mutex RegistryLock;
std::map<DWORD, std::shared_ptr<Encoder>> Registry;

void Encoder::channelFreed() {
    Finish();
    if (!autoFree_) return;  // the handle lives on until BASS_Encode_Stop
    std::lock_guard<std::mutex> lock(RegistryLock);
    Registry.erase(handle);
}

std::vector<std::shared_ptr<Encoder>> TakeEncoders(DWORD handle) {
    std::lock_guard<std::mutex> lock(RegistryLock);
    std::vector<std::shared_ptr<Encoder>> out;
    auto it = Registry.find(handle);
    if (it != Registry.end()) {
        out.push_back(it->second);
        Registry.erase(it);
        return out;
    }
    for (auto i = Registry.begin(); i != Registry.end();) {
        if (i->second->channel() == handle) {
            out.push_back(i->second);
            i = Registry.erase(i);
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace

FILE* OpenOutputFile(const void* fileName, DWORD flags) {
    const std::wstring path = bass_standin::WideTextArg(fileName, flags);
    if (path.empty()) return nullptr;
    // Read access too: the MP3 back end rereads the start to complete its info frame.
    FILE* file = _wfopen(path.c_str(), L"w+b");
    // Unbuffered: every write reaches the disk or fails at once, so a back
    // end knows exactly what the file holds when the disk fills (the writes
    // are whole chunks, never single samples).
    if (file) setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

DWORD StartEncoder(DWORD channel, const void* options, DWORD flags, const void* fileName,
                   BackendFactory factory) {
    int rate = 0, channels = 0;
    if (!bass_standin::GetChannelFormat(channel, &rate, &channels)) return Fail(BASS_ERROR_HANDLE, DWORD(0));
    const std::wstring path = bass_standin::WideTextArg(fileName, flags);
    FILE* file = OpenOutputFile(fileName, flags);
    if (!file) return Fail(BASS_ERROR_CREATE, DWORD(0));
    int error = BASS_ERROR_UNKNOWN;
    std::unique_ptr<EncoderBackend> backend = factory(file, rate, channels, flags, bass_standin::NarrowTextArg(options, flags), &error);
    if (!backend) {
        // The back end refused the format or options: leave no empty file behind.
        fclose(file);
        _wremove(path.c_str());
        return Fail(error, DWORD(0));
    }
    auto encoder = std::make_shared<Encoder>(channel, rate, channels, (flags & BASS_ENCODE_AUTOFREE) != 0,
                                             std::move(backend));
    encoder->handle = bass_standin::NewHandle();
    {
        std::lock_guard<std::mutex> lock(RegistryLock);
        Registry[encoder->handle] = encoder;
    }
    encoder->tapHandle = bass_standin::AddStreamTap(channel, encoder, kTapPriority);
    if (!encoder->tapHandle) {
        const int tapError = bass_standin::CurrentError();
        {
            std::lock_guard<std::mutex> lock(RegistryLock);
            Registry.erase(encoder->handle);
        }
        encoder->Finish();
        _wremove(path.c_str());
        return Fail(tapError ? tapError : BASS_ERROR_HANDLE, DWORD(0));
    }
    SetError(BASS_OK);
    return encoder->handle;
}

} // namespace bassenc

// An encoder handle stops that encoder; a channel handle stops every encoder
// on the channel. The file is complete when this returns.
extern "C" BOOL WINAPI BASS_Encode_Stop(DWORD handle) try {
    auto encoders = bassenc::TakeEncoders(handle);
    if (encoders.empty()) return bass_standin::Fail(BASS_ERROR_HANDLE, FALSE);
    for (auto& e : encoders) {
        if (!e->Finished()) bass_standin::RemoveStreamTap(e->channel(), e->tapHandle);
        e->Finish();
    }
    bass_standin::SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" DWORD WINAPI BASS_Encode_IsActive(DWORD handle) try {
    std::vector<std::shared_ptr<bassenc::Encoder>> found;
    {
        std::lock_guard<std::mutex> lock(bassenc::RegistryLock);
        auto it = bassenc::Registry.find(handle);
        if (it != bassenc::Registry.end()) {
            found.push_back(it->second);
        } else {
            for (auto& [h, e] : bassenc::Registry)
                if (e->channel() == handle) found.push_back(e);
        }
    }
    if (found.empty()) return bass_standin::Fail(BASS_ERROR_HANDLE, DWORD(BASS_ACTIVE_STOPPED));
    bass_standin::SetError(BASS_OK);
    for (auto& e : found)
        if (!e->Ended()) return BASS_ACTIVE_PLAYING;
    return BASS_ACTIVE_STOPPED;
} catch (...) {
    return bass_standin::EntryFailed(DWORD(BASS_ACTIVE_STOPPED));
}

// Only BASS_ENCODE_COUNT_IN: what the encoder has taken from its channel. A
// recording of a paused or stopped channel takes nothing.
extern "C" QWORD WINAPI BASS_Encode_GetCount(DWORD handle, DWORD count) try {
    if (count != BASS_ENCODE_COUNT_IN) return bass_standin::Fail(BASS_ERROR_ILLTYPE, QWORD(-1));
    std::shared_ptr<bassenc::Encoder> found;
    {
        std::lock_guard<std::mutex> lock(bassenc::RegistryLock);
        auto it = bassenc::Registry.find(handle);
        if (it != bassenc::Registry.end()) found = it->second;
    }
    if (!found) return bass_standin::Fail(BASS_ERROR_HANDLE, QWORD(-1));
    bass_standin::SetError(BASS_OK);
    return found->BytesIn();
} catch (...) {
    return bass_standin::EntryFailed(QWORD(-1));
}
