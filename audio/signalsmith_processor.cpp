// The Signalsmith tempo stage over the stretch engine.
#include "audio/signalsmith_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/bass/include/bass.h"
#include "settings/settings.h"

namespace {

constexpr double kLowestRatio = 0.1;
constexpr double kHighestRatio = 10.0;

}  // namespace

SignalsmithProcessor::~SignalsmithProcessor() { Detach(); }

float SignalsmithProcessor::TonalityArgument() const {
    return Signalsmith.TonalityLimit > 0 ? float(Signalsmith.TonalityLimit) / sourceRate_ : 0.0f;
}

void SignalsmithProcessor::PublishParameters() {
    const double ratio = (double(tempo_) + 100.0) / 100.0 * double(rate_);
    publishedRatio_.store(std::clamp(ratio, kLowestRatio, kHighestRatio));
    publishedPitch_.store(pitch_);
    publishedTonality_.store(TonalityArgument());
    publishedPitchVersion_.fetch_add(1);
}

void SignalsmithProcessor::ApplyPublishedPitch() {
    const uint32_t version = publishedPitchVersion_.load();
    if (!configured_ || version == appliedPitchVersion_) return;
    appliedPitchVersion_ = version;
    engine_.SetTransposeSemitones(publishedPitch_.load(), publishedTonality_.load());
}

int SignalsmithProcessor::LatencyFrames(double ratio) const {
    return engine_.InputLatency() + int(std::lround(engine_.OutputLatency() * ratio));
}

DWORD SignalsmithProcessor::Attach(DWORD source, float sourceRate) {
    std::lock_guard<std::mutex> lock(mutex_);
    source_ = source;
    sourceRate_ = sourceRate;
    sourceEnded_ = false;
    drainRemaining_ = 0;
    fifo_.Clear();
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(source, &info) || info.chans < 1 || info.chans > 8) return 0;
    channels_ = int(info.chans);
    const int r = int(sourceRate);
    int block, interval;
    bool split;
    if (Signalsmith.Preset == 1) {
        block = int(r * 0.1);
        interval = int(r * 0.04);
        split = true;
    } else {
        block = int(r * 0.12);
        interval = int(r * 0.03);
        split = false;
    }
    PublishParameters();
    int preRoll = 0;
    try {
        engine_.Configure(channels_, block, interval, split);
        // Every buffer the refills use, sized for the largest: 1024 frames in
        // at the lowest ratio out, or the pre-roll, which goes in at once
        // and comes out as long. The FIFO is refilled only when empty, so it
        // holds one refill at most.
        preRoll = engine_.InputLatency() + engine_.OutputLatency();
        const int mostIn = std::max(kFillFrames, preRoll);
        maxOutFrames_ = std::max(int(std::ceil(kFillFrames / kLowestRatio)) + 2, preRoll);
        interleavedIn_.assign(size_t(mostIn) * size_t(channels_), 0.0f);
        channelIn_.assign(size_t(channels_), std::vector<float>(size_t(mostIn), 0.0f));
        channelOut_.assign(size_t(channels_), std::vector<float>(size_t(maxOutFrames_), 0.0f));
        interleavedOut_.assign(size_t(maxOutFrames_) * size_t(channels_), 0.0f);
        fifo_.Reserve(size_t(maxOutFrames_) * size_t(channels_));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    inPointers_.assign(size_t(channels_), nullptr);
    outPointers_.assign(size_t(channels_), nullptr);
    for (int c = 0; c < channels_; ++c) {
        inPointers_[size_t(c)] = channelIn_[size_t(c)].data();
        outPointers_[size_t(c)] = channelOut_[size_t(c)].data();
    }
    engine_.SetTransposeSemitones(pitch_, TonalityArgument());
    appliedPitchVersion_ = publishedPitchVersion_.load();
    engine_.Reset();
    configured_ = true;

    SetSourcePosition(BASS_ChannelGetPosition(source, BASS_POS_BYTE));
    RestartTimeline();
    fedFrames_ = 0;
    preRollRemaining_ = preRoll;
    output_ = CreateOutputStream();
    return output_;
}

// Under the mutex, on the mixing thread.
bool SignalsmithProcessor::PreRoll() {
    while (preRollRemaining_ > 0) {
        int n = 0;
        const SourceRead read = ReadSource(interleavedIn_.data(), preRollRemaining_, &n);
        if (read == SourceRead::Stalled) return false;
        if (read == SourceRead::Ended) {
            preRollRemaining_ = 0;  // shorter than the latency: the next refill finds the end
            break;
        }
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels_; ++c)
                channelIn_[size_t(c)][size_t(i)] = interleavedIn_[size_t(i * channels_ + c)];
        engine_.Process(inPointers_.data(), n, outPointers_.data(), n);
        fedFrames_ += n;
        preRollRemaining_ -= n;
    }
    return true;
}

void SignalsmithProcessor::Detach() {
    DWORD output;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        output = output_;
        output_ = 0;
        source_ = 0;
        fifo_.Clear();
    }
    // Freed outside the mutex: the free waits for a stream procedure in
    // flight, which may itself be trying the mutex.
    if (output) BASS_StreamFree(output);
}

bool SignalsmithProcessor::IsActive() { return output_ != 0; }

void SignalsmithProcessor::SetPosition(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!source_) return;
    const QWORD bytes = BASS_ChannelSeconds2Bytes(source_, seconds);
    BASS_ChannelSetPosition(source_, bytes, BASS_POS_BYTE);
    // What the output buffered from the old position goes too, so the new
    // one is heard at once. Safe under the mutex: the stream procedure only
    // tries it.
    if (output_) BASS_ChannelSetPosition(output_, 0, BASS_POS_BYTE | BASS_POS_FLUSH);
    engine_.Reset();
    // The tonality limit as set now.
    PublishParameters();
    engine_.SetTransposeSemitones(pitch_, publishedTonality_.load());
    appliedPitchVersion_ = publishedPitchVersion_.load();
    fifo_.Clear();
    sourceEnded_ = false;
    drainRemaining_ = 0;
    SetSourcePosition(BASS_ChannelGetPosition(source_, BASS_POS_BYTE));
    RestartTimeline();
    fedFrames_ = 0;
    // As at attach: without it the engine's first latency's worth of output
    // is its fade-in, and what is heard after a seek (a rewind on pause)
    // begins a good part of a second of source later than asked.
    preRollRemaining_ = engine_.InputLatency() + engine_.OutputLatency();
}

void SignalsmithProcessor::ProcessIntoFifo(int n, double ratio) {
    const int out = std::max(1, int(n / ratio + 0.5));
    engine_.Process(inPointers_.data(), n, outPointers_.data(), out);
    float* interleaved = interleavedOut_.data();
    for (int i = 0; i < out; ++i)
        for (int c = 0; c < channels_; ++c) interleaved[i * channels_ + c] = channelOut_[size_t(c)][size_t(i)];
    fifo_.Push(interleaved, size_t(out) * size_t(channels_));
    // The engine's output trails what went in by its latency, in source
    // time at this ratio.
    fedFrames_ += n;
    NoteProduced(int64_t(fifo_.Size()) / channels_, startFrame_ + fedFrames_ - LatencyFrames(ratio));
}

// Under the mutex, on the mixing thread.
StreamTempoStage::SourceRead SignalsmithProcessor::Fill() {
    if (channels_ <= 0 || !source_) return SourceRead::Ended;
    const double ratio = publishedRatio_.load();
    if (!sourceEnded_) {
        int n = 0;
        const SourceRead read = ReadSource(interleavedIn_.data(), kFillFrames, &n);
        if (read == SourceRead::Stalled) return read;
        if (read == SourceRead::Frames) {
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels_; ++c)
                    channelIn_[size_t(c)][size_t(i)] = interleavedIn_[size_t(i * channels_ + c)];
            ProcessIntoFifo(n, ratio);
            return read;
        }
        // The engine still holds its latency's worth of the file's end:
        // feed it that much silence and play what comes out.
        sourceEnded_ = true;
        drainRemaining_ = LatencyFrames(ratio);
    }
    if (drainRemaining_ <= 0) return SourceRead::Ended;
    const int n = std::min(drainRemaining_, kFillFrames);
    for (int c = 0; c < channels_; ++c) std::fill_n(channelIn_[size_t(c)].begin(), n, 0.0f);
    ProcessIntoFifo(n, ratio);
    drainRemaining_ -= n;
    return SourceRead::Frames;
}

// Under the mutex, on the mixing thread.
DWORD SignalsmithProcessor::Render(float* out, DWORD length) {
    if (!source_) return BASS_STREAMPROC_END;
    ApplyPublishedPitch();
    // A source with nothing yet: the request comes back short, so the
    // engine asks again later, rather than padded with silence.
    if (!PreRoll()) return 0;
    const size_t wanted = length / kBytesPerSample;
    size_t produced = 0;
    while (produced < wanted) {
        if (fifo_.Size() > 0) {
            const size_t popped = fifo_.Pop(out + produced, wanted - produced);
            produced += popped;
            NoteReturned(int(popped / size_t(channels_)));
            continue;
        }
        const SourceRead read = Fill();
        if (read == SourceRead::Stalled) return DWORD(produced * kBytesPerSample);
        if (read == SourceRead::Ended) break;
    }
    const bool finished = sourceEnded_ && drainRemaining_ <= 0 && fifo_.Size() == 0;
    if (produced == 0 && finished) return BASS_STREAMPROC_END;
    std::fill(out + produced, out + wanted, 0.0f);
    if (produced < wanted) NotePadding(int((wanted - produced) / size_t(channels_)));
    return DWORD(wanted * kBytesPerSample);
}
