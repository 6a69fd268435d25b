// The tempo stage: a stream that pulls a decoding channel through SoundTouch.
// Its length, position and seeks are on the source's time line; its tags and
// bit rate are the source's.
#include <soundtouch/FIFOSampleBuffer.h>
#include <soundtouch/SoundTouch.h>
#include <soundtouch/TDStretch.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "bass.h"
#include "bass_fx.h"
#include "platform/bass/stream.h"

namespace bass_standin {

namespace {

constexpr DWORD kMaxTempoRate = 192000;   // Hz

// SoundTouch with its last stage in reach: at a rate of 1 or below (as when
// it is made) that is its time stretcher.
class ChainedSoundTouch : public soundtouch::SoundTouch {
public:
    soundtouch::TDStretch* lastStage() { return static_cast<soundtouch::TDStretch*>(output); }
};

class TempoSource : public StreamSource {
public:
    TempoSource(std::shared_ptr<Stream> src, bool freeSource)
        : src_(std::move(src)), freeSource_(freeSource), in_(size_t(kFeed) * src_->chans) {
        st_.setSampleRate(src_->freq);
        st_.setChannels(src_->chans);
        stretch_.reset(soundtouch::TDStretch::newInstance());
        stretch_->setChannels(int(src_->chans));
        applyStretchParameters();
        tempoFreq_ = float(src_->freq);
        apply();
        reserveBuffers();
        bypass_ = neutral();
        stretchOnly_ = tempoOnly();
    }

    int read(float* out, int frames, bool* ended) override {
        if (bypass_) return readThrough(out, frames, ended);
        int done = 0;
        const int ch = int(src_->chans);
        while (done < frames) {
            int64_t want = frames - done;
            if (flushed_) want = std::min(want, flushLeft_);
            const int got = want > 0 ? receive(out + size_t(done) * ch, int(want)) : 0;
            done += got;
            timelineAtProduced_ += got * ratio();
            producedOut_ += got;
            if (flushed_) {
                flushLeft_ -= got;
                if (flushLeft_ <= 0 || got == 0) { *ended = true; break; }
                continue;
            }
            if (done == frames) break;
            int n = 0;
            bool srcEnded = false;
            {
                // Never waits for the source: busy (a seek elsewhere) reads as a stall.
                if (!src_->tryProcessLock()) break;
                std::lock_guard<RecursiveLock> p(src_->processLock, std::adopt_lock);
                if (src_->freed) srcEnded = true;
                else {
                    n = src_->produce(in_.data(), kFeed);
                    srcEnded = src_->sourceEnded;
                }
            }
            if (n > 0) {
                pipe().putSamples(in_.data(), uint(n));
                fedTo_ += n;
            }
            if (srcEnded) {
                FlushTail();
            } else if (n == 0) {
                break;   // the source stalls (network): come back later
            }
        }
        return done;
    }

    bool seek(int64_t frame) override {
        std::lock_guard<RecursiveLock> p(src_->processLock);
        if (src_->freed || !src_->seekFrames(frame)) return false;
        st_.clear();
        stretch_->clear();
        draining_ = false;
        bypass_ = neutral();
        stretchOnly_ = tempoOnly();
        flushed_ = false;
        timelineAtProduced_ = double(frame);
        fedTo_ = frame;
        producedOut_ = 0;
        return true;
    }

    int64_t lengthFrames() const override { return src_->source ? src_->source->lengthFrames() : -1; }

    int64_t timeline(int64_t seekBase, int64_t heardOut) override {
        (void)seekBase;
        double pos = timelineAtProduced_ - double(producedOut_ - heardOut) * ratio();
        return pos < 0 ? 0 : int64_t(pos);
    }

    const char* tags(DWORD type) override { return src_->source ? src_->source->tags(type) : nullptr; }

    bool getAttribute(DWORD attrib, float* value) override {
        switch (attrib) {
        case BASS_ATTRIB_TEMPO: *value = tempo_; return true;
        case BASS_ATTRIB_TEMPO_PITCH: *value = pitch_; return true;
        case BASS_ATTRIB_TEMPO_FREQ: *value = tempoFreq_; return true;
        case BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER: *value = float(st_.getSetting(SETTING_USE_AA_FILTER)); return true;
        case BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH: *value = float(st_.getSetting(SETTING_AA_FILTER_LENGTH)); return true;
        case BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO: *value = float(st_.getSetting(SETTING_USE_QUICKSEEK)); return true;
        case BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS: *value = sequenceMs_; return true;
        case BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS: *value = seekWindowMs_; return true;
        case BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS: *value = float(st_.getSetting(SETTING_OVERLAP_MS)); return true;
        case BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK: *value = preventClick_ ? 1.0f : 0.0f; return true;
        case BASS_ATTRIB_BITRATE:
        case BASS_ATTRIB_VBR: return src_->source && src_->source->getAttribute(attrib, value);
        }
        return false;
    }

    bool setAttribute(DWORD attrib, float v) override {
        switch (attrib) {
        case BASS_ATTRIB_TEMPO: tempo_ = std::clamp(v, -95.0f, 5000.0f); apply(); return true;
        case BASS_ATTRIB_TEMPO_PITCH: pitch_ = std::clamp(v, -60.0f, 60.0f); apply(); return true;
        case BASS_ATTRIB_TEMPO_FREQ:
            if (v == 0) v = float(src_->freq);
            if (v < src_->freq * 0.05f || v > src_->freq * 50.0f) return false;
            tempoFreq_ = v; apply(); return true;
        case BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER: st_.setSetting(SETTING_USE_AA_FILTER, v != 0); return true;
        case BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH:
            st_.setSetting(SETTING_AA_FILTER_LENGTH, std::clamp(int(v), 8, 128) & ~7); return true;
        case BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO:
            st_.setSetting(SETTING_USE_QUICKSEEK, v != 0); applyStretchParameters(); return true;
        case BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS:
            sequenceMs_ = std::max(0.0f, v); st_.setSetting(SETTING_SEQUENCE_MS, int(sequenceMs_));
            applyStretchParameters(); return true;
        case BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS:
            seekWindowMs_ = std::max(0.0f, v); st_.setSetting(SETTING_SEEKWINDOW_MS, int(seekWindowMs_));
            applyStretchParameters(); return true;
        case BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS:
            st_.setSetting(SETTING_OVERLAP_MS, std::max(0, int(v))); applyStretchParameters(); return true;
        case BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK: preventClick_ = v != 0; return true;
        }
        return false;
    }

    void onFree() override {
        if (freeSource_) FreeStreamHandle(src_->handle);
    }

    void startAt(int64_t frame) {
        timelineAtProduced_ = double(frame);
        fedTo_ = frame;
        producedOut_ = 0;
    }
    DWORD sourceHandle() const { return src_->handle; }
    float rateRatio() const { return tempoFreq_ / float(src_->freq); }

private:
    static constexpr int kFeed = 2048;   // source frames fed per step
    static constexpr int kPrimeFrames = 4 * Stream::kMaxBlock;

    // Neutral settings (the tempo stage of every file the player opens until
    // the user changes tempo, pitch or rate) hand the source's frames on as
    // they are: SoundTouch would only filter and re-time them, at most of the
    // playing cost. Left at the first change; taken up again at a seek, when
    // SoundTouch holds nothing that would be lost.
    bool neutral() const { return tempo_ == 0 && pitch_ == 0 && tempoFreq_ == float(src_->freq); }
    // Only the tempo differs: SoundTouch would run its rate transposer (an
    // anti-alias filter and an interpolation) at rate 1 for nothing, so the
    // time stretcher runs alone. Taken up, like the bypass, only while both
    // are empty (a seek, or the bypass left); a pitch or rate change hands
    // what the stretcher has not yet used to SoundTouch, and what it has
    // made still plays first.
    bool tempoOnly() const { return pitch_ == 0 && tempoFreq_ == float(src_->freq); }

    // Grows SoundTouch's buffers now, on the creating thread, past what the
    // mixing thread's blocks make them hold, so they never grow there. The
    // stretchers' buffers go to their full size at once: silence passing
    // through grows them a sequence at a time, each step a new block, and
    // under Wine every large block is fresh memory, mapped and unmapped, at
    // a cost far above that of processing it (it was most of the cost of a
    // tempo stream over a minute of audio). The rate transposer's buffers,
    // out of reach, grow as silence passes through SoundTouch once: the
    // zeros of the lone stretcher's empty input.
    void reserveBuffers() {
        const int ch = int(src_->chans);
        soundtouch::FIFOSampleBuffer* silence = Reserve(stretch_->getInput(), ch);
        Reserve(stretch_->getOutput(), ch);
        soundtouch::TDStretch* inner = st_.lastStage();
        Reserve(inner->getInput(), ch);
        Reserve(inner->getOutput(), ch);
        st_.putSamples(silence->ptrBegin(), uint(kPrimeFrames));
        st_.clear();
    }

    // Room for kPrimeFrames more frames, written once; the FIFO stays empty.
    static soundtouch::FIFOSampleBuffer* Reserve(soundtouch::FIFOSamplePipe* pipe, int channels) {
        auto* fifo = static_cast<soundtouch::FIFOSampleBuffer*>(pipe);
        std::fill_n(fifo->ptrEnd(uint(kPrimeFrames)), size_t(kPrimeFrames) * size_t(channels), 0.0f);
        return fifo;
    }

    soundtouch::FIFOSamplePipe& pipe() {
        return stretchOnly_ ? static_cast<soundtouch::FIFOSamplePipe&>(*stretch_)
                            : static_cast<soundtouch::FIFOSamplePipe&>(st_);
    }

    int receive(float* out, int frames) {
        int got = 0;
        if (draining_) {
            got = int(stretch_->receiveSamples(out, uint(frames)));
            if (stretch_->numSamples() == 0) {
                draining_ = false;
                stretch_->clear();
            }
            if (got == frames) return got;
        }
        return got + int(pipe().receiveSamples(out + size_t(got) * src_->chans, uint(frames - got)));
    }

    // SoundTouch's own settings, as the stretcher inside it gets them.
    void applyStretchParameters() {
        const int sequence = st_.getSetting(SETTING_SEQUENCE_MS);
        const int seekWindow = st_.getSetting(SETTING_SEEKWINDOW_MS);
        const int overlap = st_.getSetting(SETTING_OVERLAP_MS);
        stretch_->setParameters(int(src_->freq), sequence, seekWindow, overlap);
        stretch_->enableQuickSeek(st_.getSetting(SETTING_USE_QUICKSEEK) != 0);
    }

    void leaveStretchOnly() {
        if (!stretchOnly_) return;
        stretchOnly_ = false;
        st_.clear();
        st_.moveSamples(*stretch_->getInput());
        draining_ = stretch_->numSamples() > 0;
    }

    int readThrough(float* out, int frames, bool* ended) {
        const int ch = int(src_->chans);
        int done = 0;
        while (done < frames) {
            if (!src_->tryProcessLock()) break;   // busy (a seek elsewhere) reads as a stall
            int n = 0;
            bool srcEnded = false;
            {
                std::lock_guard<RecursiveLock> p(src_->processLock, std::adopt_lock);
                if (src_->freed) srcEnded = true;
                else {
                    n = src_->produce(out + size_t(done) * ch, frames - done);
                    srcEnded = src_->sourceEnded;
                }
            }
            done += n;
            timelineAtProduced_ += n;
            producedOut_ += n;
            fedTo_ += n;
            if (srcEnded) {
                *ended = true;
                break;
            }
            if (n == 0) break;   // the source stalls (network): come back later
        }
        return done;
    }

    // SoundTouch's own flush allocates; this one pushes the tail out with the
    // feed buffer's silence and then hands out just the frames the source's
    // end stands for.
    void FlushTail() {
        const int64_t left = std::max<int64_t>(0, std::llround((double(fedTo_) - timelineAtProduced_) / ratio()));
        std::fill(in_.begin(), in_.begin() + std::min(in_.size(), size_t(128) * src_->chans), 0.0f);
        for (int i = 0; i < 200 && int64_t(pipe().numSamples() + (draining_ ? stretch_->numSamples() : 0)) < left; ++i)
            pipe().putSamples(in_.data(), 128);
        flushLeft_ = left;
        flushed_ = true;
    }

    // Source frames that one output frame stands for.
    double ratio() const { return (1.0 + tempo_ / 100.0) * (tempoFreq_ / double(src_->freq)); }
    void apply() {
        if (bypass_ && !neutral()) {
            bypass_ = false;   // both are empty here: they start from fedTo_
            stretchOnly_ = tempoOnly();
        }
        st_.setTempoChange(tempo_);
        st_.setPitchSemiTones(pitch_);
        st_.setRate(tempoFreq_ / float(src_->freq));
        stretch_->setTempo(1.0 + double(tempo_) / 100.0);
        if (!tempoOnly()) leaveStretchOnly();
    }

    std::shared_ptr<Stream> src_;
    bool freeSource_;
    ChainedSoundTouch st_;
    std::unique_ptr<soundtouch::TDStretch> stretch_;   // see tempoOnly()
    std::vector<float> in_;
    float tempo_ = 0, pitch_ = 0, tempoFreq_ = 44100;
    float sequenceMs_ = 0, seekWindowMs_ = 0;
    bool preventClick_ = false;
    bool bypass_ = true;              // see neutral()
    bool stretchOnly_ = false;        // see tempoOnly()
    bool draining_ = false;           // the stretcher's output plays out before SoundTouch's
    bool flushed_ = false;
    double timelineAtProduced_ = 0;   // source frame reached by everything produced
    int64_t producedOut_ = 0;         // output frames produced since the last seek
    int64_t fedTo_ = 0;               // source frame reached by everything fed in
    int64_t flushLeft_ = 0;           // output frames still to hand out after the source's end
};

} // namespace

} // namespace bass_standin

using namespace bass_standin;

extern "C" HSTREAM WINAPI BASS_FX_TempoCreate(DWORD chan, DWORD flags) try {
    std::shared_ptr<Stream> src = FindStream(chan);
    if (!src) return Fail(BASS_ERROR_HANDLE, HSTREAM(0));
    if (!src->isDecode()) return Fail(BASS_ERROR_DECODE, HSTREAM(0));
    // SoundTouch throws on rates above this; refuse before it is touched.
    if (src->freq > kMaxTempoRate) return Fail(BASS_ERROR_FORMAT, HSTREAM(0));
    DWORD keep = flags & (BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE | BASS_STREAM_AUTOFREE | BASS_SAMPLE_8BITS);
    if (keep & BASS_SAMPLE_FLOAT) keep &= ~DWORD(BASS_SAMPLE_8BITS);
    {
        // The source's position becomes the tempo stream's starting point.
        std::lock_guard<RecursiveLock> p(src->processLock);
        int64_t at = src->positionFrames();
        auto source = std::make_unique<TempoSource>(src, (flags & BASS_FX_FREESOURCE) != 0);
        source->startAt(at);
        auto s = std::make_shared<Stream>(NewHandle(), src->freq, src->chans, keep, BASS_CTYPE_STREAM_TEMPO,
                                          std::move(source));
        s->originalBits = src->originalBits;
        s->fileName = src->fileName;
        s->seekBase = at;
        return RegisterStream(s);
    }
} catch (...) {
    return bass_standin::EntryFailed(HSTREAM(0));
}

extern "C" DWORD WINAPI BASS_FX_TempoGetSource(HSTREAM chan) try {
    std::shared_ptr<Stream> s = FindStream(chan);
    if (!s) return Fail(BASS_ERROR_HANDLE, DWORD(0));
    auto* t = dynamic_cast<TempoSource*>(s->source.get());
    if (!t) return Fail(BASS_ERROR_HANDLE, DWORD(0));
    SetError(BASS_OK);
    return t->sourceHandle();
} catch (...) {
    return bass_standin::EntryFailed(DWORD(0));
}

extern "C" float WINAPI BASS_FX_TempoGetRateRatio(HSTREAM chan) try {
    std::shared_ptr<Stream> s = FindStream(chan);
    auto* t = s ? dynamic_cast<TempoSource*>(s->source.get()) : nullptr;
    if (!t) return Fail(BASS_ERROR_HANDLE, 0.0f);
    SetError(BASS_OK);
    return t->rateRatio();
} catch (...) {
    return bass_standin::EntryFailed(0.0f);
}

extern "C" DWORD WINAPI BASS_FX_GetVersion(void) try {
    SetError(BASS_OK);
    return 0x02040C00;
} catch (...) {
    return bass_standin::EntryFailed(DWORD(0));
}
