/*
 * Weakens what the two channels of interleaved stereo share, or narrows the image when the amount
 * is negative. For positive amounts, input gathers into overlapping frames; each full frame is
 * transformed, its mid part scaled bin by bin, and the result added into two rings that give back
 * one frame for every frame taken in. Configure must succeed first. Fill level, read position and
 * pending count persist between calls, so a stream may arrive in pieces of any length.
 */
#include "audio/dsp/center_cancel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr float kTwoPi = 6.2831855f;

inline float ToFloat16(std::int16_t x) { return static_cast<float>(x) * (1.0f / 32768.0f); }

inline std::int16_t FromFloat16(float y) {
    if (!(y >= -1.0f)) y = -1.0f;  // NaN too
    if (y > 1.0f) y = 1.0f;
    // Full scale comes back slightly smaller: 32767 reads as 0.99997 and leaves as 32766, and
    // -32768 leaves as -32767.
    return static_cast<std::int16_t>(y * 32767.0f);  // truncates towards zero
}

}  // namespace

bool CenterCancelProcessor::Configure(int sampleRate, int frameSize) {
    if (!IsPowerOfTwo(frameSize) || frameSize < 8) return false;
    try {
        const size_t n = static_cast<size_t>(frameSize);
        // Everything that can throw is built in locals first; the swaps below cannot fail, so
        // running out of memory leaves the old buffers usable.
        std::vector<float> inL(n, 0.0f), inR(n, 0.0f), ringL(2 * n, 0.0f), ringR(2 * n, 0.0f), window(n);
        std::vector<Complex32> specL(n, Complex32{0, 0}), specR(n, Complex32{0, 0});
        std::vector<float> chunkIn(2 * kChunkFrames), chunkOut(2 * kChunkFrames);
        for (size_t i = 0; i < n; ++i)
            window[i] = 0.5f * (1.0f - std::cos(kTwoPi * static_cast<float>(i) / static_cast<float>(n - 1)));
        prepared_.store(false, std::memory_order_release);
        sampleRate_ = sampleRate;
        frameSize_ = frameSize;
        hop_ = frameSize / 4;
        inputLeft_.swap(inL);
        inputRight_.swap(inR);
        ringLeft_.swap(ringL);
        ringRight_.swap(ringR);
        window_.swap(window);
        spectrumLeft_.swap(specL);
        spectrumRight_.swap(specR);
        chunkIn_.swap(chunkIn);
        chunkOut_.swap(chunkOut);
    } catch (const std::bad_alloc&) {
        return false;
    }
    fill_ = 0;
    readPosition_ = 0;
    pending_ = 0;
    // Pairs with the acquire in IsPrepared: a thread that sees true also sees the new buffers and
    // cleared counters.
    prepared_.store(true, std::memory_order_release);
    return true;
}

// Gives zeros until the first frame has been transformed. Each slot is cleared as it is read
// because CenterCancelFrame adds into the ring, and old audio would otherwise return on the next
// lap.
void CenterCancelProcessor::EmitFrame(float& left, float& right) {
    if (pending_ <= 0) {
        left = right = 0.0f;
        return;
    }
    left = ringLeft_[readPosition_];
    right = ringRight_[readPosition_];
    ringLeft_[readPosition_] = 0.0f;
    ringRight_[readPosition_] = 0.0f;
    if (++readPosition_ >= 2 * frameSize_) readPosition_ = 0;
    --pending_;
}

void CenterCancelProcessor::CenterCancelFrame() {
    const int n = frameSize_;
    for (int i = 0; i < n; ++i) {
        spectrumLeft_[i] = {inputLeft_[i] * window_[i], 0.0f};
        spectrumRight_[i] = {inputRight_[i] * window_[i], 0.0f};
    }
    Fft(spectrumLeft_.data(), n, false);
    Fft(spectrumRight_.data(), n, false);

    const float strength = std::fabs(amount_);
    for (int k = 0; k <= n / 2; ++k) {
        const Complex32 l = spectrumLeft_[k], r = spectrumRight_[k];
        const Complex32 mid{(l.re + r.re) * 0.5f, (l.im + r.im) * 0.5f};
        const Complex32 side{(l.re - r.re) * 0.5f, (l.im - r.im) * 0.5f};
        const float m = std::sqrt(mid.re * mid.re + mid.im * mid.im);
        const float s = std::sqrt(side.re * side.re + side.im * side.im);
        if (m + s < 1e-10f) continue;  // silent bin: left as it is, not mirrored
        const float share = m / (m + s + 1e-10f);
        // cos of the phase difference of the two bins, from their product
        // rather than two arc tangents; a zero bin has phase 0.
        const float magL = std::sqrt(l.re * l.re + l.im * l.im);
        const float magR = std::sqrt(r.re * r.re + r.im * r.im);
        // The silent-bin check leaves at least one magnitude above zero, so no branch divides by
        // zero.
        float cosDelta;
        if (magL > 0.0f && magR > 0.0f)
            cosDelta = (l.re * r.re + l.im * r.im) / (magL * magR);
        else if (magL > 0.0f)
            cosDelta = l.re / magL;
        else
            cosDelta = r.re / magR;
        cosDelta = std::clamp(cosDelta, -1.0f, 1.0f);
        // At strength 1, a bin equal in both channels has share 1 and cosine 1, so its gain is 0.
        // Equal levels in opposite phase give share 0 and cosine -1, and the gain stays 1.
        float gain = 1.0f - ((cosDelta * 0.5f + 0.5f) * 0.3f + share * 0.7f) * strength;
        if (gain < 0.0f) gain = 0.0f;
        const Complex32 newL{gain * mid.re + side.re, gain * mid.im + side.im};
        const Complex32 newR{gain * mid.re - side.re, gain * mid.im - side.im};
        spectrumLeft_[k] = newL;
        spectrumRight_[k] = newR;
        // Real output needs the upper half to be the conjugate of the lower; bins 0 and n / 2 are
        // their own mirrors.
        if (k > 0 && k < n / 2) {
            spectrumLeft_[n - k] = {newL.re, -newL.im};
            spectrumRight_[n - k] = {newR.re, -newR.im};
        }
    }

    Fft(spectrumLeft_.data(), n, true);
    Fft(spectrumRight_.data(), n, true);
    // 0.5 on purpose, short of the 2/3 that would restore unity through both
    // windows: even an unchanged bin leaves 2.5 dB down (0.75).
    const float scale = 1.0f / (static_cast<float>(n / hop_) * 0.5f);
    const int ring = 2 * n;
    int slot = readPosition_;
    for (int j = 0; j < n; ++j) {
        ringLeft_[slot] += spectrumLeft_[j].re * window_[j] * scale;
        ringRight_[slot] += spectrumRight_[j].re * window_[j] * scale;
        if (++slot >= ring) slot = 0;
    }
    // Only the first hop_ samples are complete; the rest still await the overlap of later frames.
    // With N = 4096, 1024 are released and 1024 inputs arrive before the next frame.
    pending_ += hop_;
}

void CenterCancelProcessor::Process(const float* input, int frames, float* output) {
    if (frames <= 0) return;
    const float a = amount_;
    if (!IsPrepared() || a == 0.0f) {
        std::memmove(output, input, sizeof(float) * 2 * static_cast<size_t>(frames));
        return;
    }
    if (a < 0.0f) {
        // An amount of -0.25 keeps 0.75 of each channel's distance from the mid: 1 and 0 become
        // 0.875 and 0.125. This path adds no delay and leaves the rings untouched.
        const float keep = 1.0f + a;
        for (int f = 0; f < frames; ++f) {
            const float l = input[2 * f], r = input[2 * f + 1];
            const float mid = (l + r) * 0.5f;
            output[2 * f] = (l - mid) * keep + mid;
            output[2 * f + 1] = (r - mid) * keep + mid;
        }
        return;
    }
    const int n = frameSize_;
    for (int f = 0; f < frames; ++f) {
        inputLeft_[fill_] = input[2 * f];
        inputRight_[fill_] = input[2 * f + 1];
        if (++fill_ >= n) {
            CenterCancelFrame();
            const int keep = n - hop_;
            std::memmove(inputLeft_.data(), inputLeft_.data() + hop_, sizeof(float) * keep);
            std::memmove(inputRight_.data(), inputRight_.data() + hop_, sizeof(float) * keep);
            fill_ = keep;
        }
        // Runs after the transform, so the input that completes the first frame already gets an
        // output sample: the delay is N - 1, not N.
        EmitFrame(output[2 * f], output[2 * f + 1]);
    }
}

void CenterCancelProcessor::Process16(const std::int16_t* input, int frames, std::int16_t* output) {
    for (int done = 0; done < frames;) {
        const int count = std::min(frames - done, kChunkFrames);
        // The whole chunk is converted before any output is written, which lets ProcessInPlace16
        // pass one pointer for both.
        for (int i = 0; i < 2 * count; ++i) chunkIn_[i] = ToFloat16(input[2 * done + i]);
        Process(chunkIn_.data(), count, chunkOut_.data());
        for (int i = 0; i < 2 * count; ++i) output[2 * done + i] = FromFloat16(chunkOut_[i]);
        done += count;
    }
}

void CenterCancelProcessor::ProcessInPlace(float* samples, int frames) {
    if (!IsPrepared()) return;
    for (int done = 0; done < frames;) {
        const int count = std::min(frames - done, kChunkFrames);
        std::memcpy(chunkIn_.data(), samples + 2 * done, sizeof(float) * 2 * count);
        Process(chunkIn_.data(), count, samples + 2 * done);
        done += count;
    }
}

void CenterCancelProcessor::ProcessInPlace16(std::int16_t* samples, int frames) {
    // The chunk buffers are empty before Configure, so Process16 must not be entered yet.
    if (!IsPrepared()) return;
    Process16(samples, frames, samples);
}

namespace {
std::atomic<CenterCancelProcessor*> centerCancelInstance{nullptr};
}

bool CreateCenterCancelProcessor(int sampleRate) {
    if (centerCancelInstance.load(std::memory_order_acquire)) return true;
    std::unique_ptr<CenterCancelProcessor> processor(new (std::nothrow) CenterCancelProcessor());
    // A failed allocation arrives as null and yields false. If Configure fails, the unique_ptr
    // frees the object and a later call can try again.
    if (!ConfigureCenterCancel(processor.get(), sampleRate, CenterCancelProcessor::kDefaultFrameSize)) return false;
    // Lives until the process ends.
    centerCancelInstance.store(processor.release(), std::memory_order_release);
    return true;
}

CenterCancelProcessor* GetCenterCancelProcessor() { return centerCancelInstance.load(std::memory_order_acquire); }
