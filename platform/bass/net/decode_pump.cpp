#include "platform/bass/net/decode_pump.h"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "bass.h"

namespace bassnet {

namespace {
constexpr int kChunkFrames = 1024;
constexpr int kRingSeconds = 2;
// Tag types a decoder finds at open that the stream hands out as they were.
const DWORD kOpenTagTypes[] = {BASS_TAG_OGG, BASS_TAG_APE, BASS_TAG_RIFF_INFO, BASS_TAG_VENDOR, BASS_TAG_MP4};

size_t ListLength(const char* p) {
    size_t n = 0;
    while (p[n] != '\0' || p[n + 1] != '\0') ++n;
    return n + 2;
}
} // namespace

DecodePump::DecodePump(Opener open, bass_standin::TagStore* tags) : open_(std::move(open)), tags_(tags) {
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    thread_ = std::thread([this] {
        try {
            Main();
        } catch (...) {
            std::lock_guard<std::mutex> l(lock_);
            if (!opened_) openResult_ = BASS_ERROR_UNKNOWN;
            opened_ = true;
            ended_ = true;
            changed_.notify_all();
        }
    });
}

DecodePump::~DecodePump() {
    Stop();
    if (thread_.joinable()) thread_.join();
    if (wake_) CloseHandle(wake_);
}

void DecodePump::Stop() {
    {
        std::lock_guard<std::mutex> l(lock_);
        stop_ = true;
        changed_.notify_all();
    }
    SetEvent(wake_);
}

void DecodePump::SetReopener(Opener reopen) {
    std::lock_guard<std::mutex> l(lock_);
    reopen_ = std::move(reopen);
}

int DecodePump::WaitOpened(uint64_t deadlineMs, Facts* facts) {
    std::unique_lock<std::mutex> l(lock_);
    while (!opened_) {
        const uint64_t now = GetTickCount64();
        if (now >= deadlineMs) return BASS_ERROR_TIMEOUT;
        changed_.wait_for(l, std::chrono::milliseconds(deadlineMs - now));
    }
    if (openResult_ == BASS_OK && facts) *facts = facts_;
    return openResult_;
}

void DecodePump::Main() {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);   // Media Foundation decoders
    int error = BASS_ERROR_FILEFORM;
    std::unique_ptr<bass_standin::Decoder> d = open_(&error);
    if (d) {
        facts_.rate = d->rate();
        facts_.channels = d->channels();
        facts_.bits = d->originalBits();
        facts_.length = d->lengthFrames();
        facts_.ctype = d->ctype();
        facts_.kbps = d->bitrateKbps();
        facts_.vbr = d->variableBitrate();
        for (DWORD type : kOpenTagTypes)
            if (const char* block = d->tags.get(type)) tags_->set(type, std::string(block, ListLength(block)));
        if (const char* id3 = d->tags.get(BASS_TAG_ID3)) tags_->set(BASS_TAG_ID3, std::string(id3, 128));
        if (facts_.rate > 0 && facts_.channels > 0 && facts_.channels <= 8) {
            channels_ = size_t(facts_.channels);
            ring_.assign(size_t(facts_.rate) * channels_ * kRingSeconds + size_t(kChunkFrames) * channels_, 0.0f);
            decoder_ = std::move(d);
        } else {
            error = BASS_ERROR_FORMAT;
        }
    }
    {
        std::lock_guard<std::mutex> l(lock_);
        opened_ = true;
        openResult_ = decoder_ ? BASS_OK : (error == BASS_OK ? BASS_ERROR_FILEFORM : error);
        changed_.notify_all();
    }
    if (decoder_) Decode();
    decoder_.reset();   // on this thread: Media Foundation objects go where they were made
    if (SUCCEEDED(com)) CoUninitialize();
}

void DecodePump::Decode() {
    std::vector<float> chunk(size_t(kChunkFrames) * channels_);
    for (;;) {
        {
            std::unique_lock<std::mutex> l(lock_);
            if (stop_) return;
            if (seekRequested_) {
                l.unlock();
                DoSeek();
                continue;
            }
        }
        const uint64_t used = head_.load() - tail_.load();
        if (ended_.load() || ring_.size() - used < chunk.size()) {
            WaitForSingleObject(wake_, 50);
            continue;
        }
        // May wait for the network: this thread is there for it.
        const int n = decoder_->read(chunk.data(), kChunkFrames);
        if (n == bass_standin::kDecoderStalled) {
            WaitForSingleObject(wake_, 20);
            continue;
        }
        if (n <= 0) {
            ended_ = true;
            continue;
        }
        const size_t samples = size_t(n) * channels_;
        const uint64_t at = head_.load(std::memory_order_relaxed);
        for (size_t i = 0; i < samples;) {
            const size_t pos = size_t((at + i) % ring_.size());
            const size_t run = std::min(samples - i, ring_.size() - pos);
            std::memcpy(&ring_[pos], &chunk[i], run * sizeof(float));
            i += run;
        }
        head_.store(at + samples, std::memory_order_release);
    }
}

int DecodePump::Read(float* out, int frames) {
    if (channels_ == 0 || frames <= 0) return ended_.load() ? 0 : bass_standin::kDecoderStalled;
    const bool ended = ended_.load(std::memory_order_acquire);
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    const uint64_t avail = head_.load(std::memory_order_acquire) - tail;
    const size_t samples = size_t(std::min<uint64_t>(avail / channels_, uint64_t(frames))) * channels_;
    if (samples == 0) return ended ? 0 : bass_standin::kDecoderStalled;
    for (size_t i = 0; i < samples;) {
        const size_t pos = size_t((tail + i) % ring_.size());
        const size_t run = std::min(samples - i, ring_.size() - pos);
        std::memcpy(out + i, &ring_[pos], run * sizeof(float));
        i += run;
    }
    tail_.store(tail + samples, std::memory_order_release);
    SetEvent(wake_);
    return int(samples / channels_);
}

bool DecodePump::Seek(int64_t frame) {
    std::unique_lock<std::mutex> l(lock_);
    if (!opened_ || openResult_ != BASS_OK || stop_) return false;
    seekFrame_ = frame;
    seekRequested_ = true;
    seekDone_ = false;
    SetEvent(wake_);
    changed_.wait(l, [&] { return seekDone_ || stop_; });
    return seekDone_ && seekOk_;
}

// The pump's thread, while the requester holds the stream's processLock (no Read).
void DecodePump::DoSeek() {
    int64_t frame;
    Opener reopen;
    {
        std::lock_guard<std::mutex> l(lock_);
        frame = seekFrame_;
        reopen = reopen_;
    }
    bool ok = false;
    if (!seekable_ && reopen) {
        int error = 0;
        std::unique_ptr<bass_standin::Decoder> d = reopen(&error);
        if (d && d->rate() == int(facts_.rate) && d->channels() == int(channels_)) {
            decoder_ = std::move(d);
            seekable_ = true;
            if (decoder_->lengthFrames() >= 0) exactLength_ = decoder_->lengthFrames();
        }
    }
    if (seekable_) ok = decoder_->seek(frame);
    if (ok) {
        tail_.store(head_.load());
        ended_ = false;
    }
    std::lock_guard<std::mutex> l(lock_);
    seekRequested_ = false;
    seekDone_ = true;
    seekOk_ = ok;
    changed_.notify_all();
}

} // namespace bassnet
