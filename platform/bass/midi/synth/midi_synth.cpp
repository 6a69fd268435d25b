#include "platform/bass/midi/synth/midi_synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "platform/bass/midi/synth/control_maths.h"

namespace bassmidi {

namespace {

// FluidSynth renders General MIDI at a gain of 0.2 by default; measured
// against its rendering of one sample at unity (Debian 12, FluidSynth 2.3),
// its output stands 1.2 dB above that gain, which we follow.
constexpr double kMasterGain = 0.2 * 1.15;
constexpr double kZoneAttenuationScale = 0.4;  // the zones' attenuation as EMU's synthesisers (and FluidSynth) apply it
constexpr double kSilentCb = 960;         // a voice this far down is over
constexpr double kEnvelopeRangeCb = 1000; // what "100%" of a volume envelope change means
constexpr double kMinReleaseTc = -7200;   // a release of 16 ms at least: no click at note-off
constexpr double kQuickReleaseSeconds = 0.01;
constexpr double kLimiterCeiling = 0.98;  // peaks are held below full scale
constexpr double kNoiseFloor = 0.00003;   // FluidSynth's: a released voice this quiet is over (about -90 dB)
constexpr double kSendModulatorAmount = 200;  // controllers 91 and 93 to the sends: 20 % at 127, in tenths of a percent
constexpr double kPi = 3.14159265358979323846;

double TimecentsToSamples(double tc, int rate, double lo = -12000, double hi = 8000) {
    return Pow2(std::clamp(tc, lo, hi) / 1200.0) * rate;
}

double CentsToRatio(double cents) { return Pow2(cents / 1200.0); }

// The default modulators' concave curve: attenuation in centibels for a
// 7-bit controller value (127 gives 0, 0 gives the whole 960), made once.
struct ConcaveTable {
    double cb[128];
    ConcaveTable() {
        cb[0] = kSilentCb;
        for (int value = 1; value < 128; ++value) cb[value] = std::min(kSilentCb, 400.0 * std::log10(127.0 / value));
    }
};
const ConcaveTable kConcave;

double ConcaveCb(int value) { return kConcave.cb[std::clamp(value, 0, 127)]; }

// Windowed sinc interpolation, 8 taps (sample offsets -3..4), 256 phases.
struct SincTable {
    static constexpr int kPhases = 256, kTaps = 8;
    float k[kPhases + 1][kTaps];
    SincTable() {
        const double cutoff = 0.92;
        for (int p = 0; p <= kPhases; ++p) {
            const double frac = double(p) / kPhases;
            double sum = 0;
            for (int t = 0; t < kTaps; ++t) {
                const double x = double(t - 3) - frac;
                const double s = x == 0 ? 1.0 : std::sin(kPi * x * cutoff) / (kPi * x * cutoff);
                const double w = 0.42 + 0.5 * std::cos(kPi * x / 4.5) + 0.08 * std::cos(2 * kPi * x / 4.5);  // Blackman
                k[p][t] = float(s * w);
                sum += s * w;
            }
            for (int t = 0; t < kTaps; ++t) k[p][t] = float(k[p][t] / sum);
        }
    }
};

const SincTable& Sinc() {
    static const SincTable table;
    return table;
}

constexpr double kFixedOne = 4294967296.0;    // 1.0 in a run's 32.32 fixed-point positions
constexpr float kSampleScale = 1.0f / 32768;  // 16-bit points to full scale

// A voice's low-pass, direct form I (b2 = b0): the only chain from one frame
// to the next is y1 -> y, one multiplication and one subtraction long, where
// the transposed form's is three operations. Nearly every voice is filtered.
struct LowPass {
    double b0, b1, a1, a2;
    double x1, x2, y1, y2;  // the last inputs and outputs
    float operator()(float sample) {
        const double in = sample;
        const double y = (b0 * (in + x2) + b1 * x1 - a2 * y2) - a1 * y1;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        return float(y);
    }
};
struct Unfiltered {
    float operator()(float sample) const { return sample; }
};

// `n` frames from `base` at the fixed-point offset `at`, moving by `by`,
// every point within the sample; `at` is left past the last.
template <class Filter>
void LinearRun(const int16_t* base, uint64_t& at, uint64_t by, float* x, int n, Filter& filter) {
    uint64_t p = at;
    for (int f = 0; f < n; ++f, p += by) {
        const int16_t* d = base + (p >> 32);
        const float frac = float(uint32_t(p)) * (1.0f / 4294967296.0f);
        const float a = d[0], b = d[1];
        x[f] = filter((a + frac * (b - a)) * kSampleScale);
    }
    at = p;
}

template <class Filter>
void SincRun(const SincTable& table, const int16_t* base, uint64_t& at, uint64_t by, float* x, int n, Filter& filter) {
    uint64_t p = at;
    for (int f = 0; f < n; ++f, p += by) {
        const int16_t* d = base + (p >> 32);
        const float* k = table.k[uint32_t(p) >> 24];  // 256 phases: the fraction's top 8 bits
        // The eight points at once (SSE2, which every x86-64 has), not one
        // chain of eight dependent additions.
        const __m128i points = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d - 3));
        const __m128 lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(points, points), 16));
        const __m128 hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(points, points), 16));
        __m128 sum = _mm_add_ps(_mm_mul_ps(lo, _mm_loadu_ps(k)), _mm_mul_ps(hi, _mm_loadu_ps(k + 4)));
        sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
        sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
        x[f] = filter(_mm_cvtss_f32(sum) * kSampleScale);
    }
    at = p;
}

} // namespace

// --- envelopes and LFOs ------------------------------------------------------

void MidiSynth::Envelope::Advance(int n) {
    double samples = n;
    while (samples > 0 && stage < 6) {
        switch (stage) {
        case 0:  // delay
        case 2:  // hold
            if (left > samples) {
                left -= samples;
                return;
            }
            samples -= left;
            if (stage == 0) {
                stage = 1;
                left = attack;
                value = 0;
            } else {
                stage = 3;
                value = volume ? 0 : 1;
            }
            break;
        case 1:  // attack: a linear rise
            if (left > samples) {
                value += (1.0 - value) * samples / left;
                left -= samples;
                return;
            }
            samples -= left;
            stage = 2;
            left = hold;
            value = 1;
            break;
        case 3:  // decay toward the sustain level
            if (volume) {
                value += decayRate * samples;
                if (value >= sustain) {
                    value = sustain;
                    stage = value >= kSilentCb ? 6 : 4;
                }
            } else {
                value -= decayRate * samples;
                if (value <= sustain) {
                    value = sustain;
                    stage = 4;
                }
            }
            return;
        case 4: return;
        case 5:  // release
            if (volume) {
                value += releaseRate * samples;
                if (value >= kSilentCb) stage = 6;
            } else {
                value -= releaseRate * samples;
                if (value <= 0) {
                    value = 0;
                    stage = 6;
                }
            }
            return;
        }
    }
}

double MidiSynth::Envelope::Level() const {
    switch (stage) {
    case 0: return 0;
    case 1: return value;
    case 2: return 1;
    case 6: return 0;
    default: return volume ? CentibelsToAmplitude(value) : value;
    }
}

void MidiSynth::Envelope::Release(double releaseSamples) {
    if (stage >= 5) return;
    if (volume) {
        // From wherever it stands, on the centibel scale of the later stages.
        const double level = Level();
        if (level <= 0) {
            stage = 6;
            return;
        }
        value = std::min(kSilentCb, -200.0 * std::log10(level));
        releaseRate = kEnvelopeRangeCb / std::max(1.0, releaseSamples);
    } else {
        value = Level();
        releaseRate = 1.0 / std::max(1.0, releaseSamples);
    }
    stage = 5;
}

double MidiSynth::Lfo::Advance(int n) {
    if (delay > n) {
        delay -= n;
        return 0;
    }
    const double run = n - delay;
    delay = 0;
    phase += step * run;
    phase -= double(int64_t(phase));  // never negative
    // A triangle starting at 0 and rising.
    const double p = phase;
    return p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4;
}

// --- the synthesiser ------------------------------------------------------------

MidiSynth::MidiSynth(std::shared_ptr<const MidiSong> song, int rate, int maxVoices, bool sinc)
    : song_(std::move(song)), rate_(rate), sinc_(sinc), voices_(size_t(maxVoices < 1 ? 1 : maxVoices)),
      limiter_(rate, kLimiterCeiling), reverb_(rate), chorus_(rate), classesStarted_(65536 / 64, 0) {
    Sinc();  // made here, not first on the mixing thread
    ResetChannels();
}

void MidiSynth::SetFont(std::shared_ptr<const SoundFont> font) {
    for (Voice& v : voices_) v.active = false;
    font_ = std::move(font);
}

int64_t MidiSynth::LengthFrames() const { return int64_t(std::ceil(song_->lengthSeconds * rate_)); }

int MidiSynth::ActiveVoices() const {
    int n = 0;
    for (const Voice& v : voices_) n += v.active;
    return n;
}

void MidiSynth::ResetChannels() {
    for (Channel& c : channels_) c = Channel{};
}

int64_t MidiSynth::EventFrame(size_t index) const { return int64_t(song_->events[index].seconds * rate_); }

MidiSynth::Voice* MidiSynth::FreeVoice(uint64_t note) {
    Voice* oldestReleased = nullptr;
    Voice* quietest = nullptr;
    for (Voice& v : voices_) {
        if (!v.active) return &v;
        if (v.note == note) continue;  // a voice of this very note-on
        if (v.released && !v.sustained && (!oldestReleased || v.id < oldestReleased->id)) oldestReleased = &v;
        if (!quietest || v.level < quietest->level) quietest = &v;
    }
    return oldestReleased ? oldestReleased : quietest;
}

void MidiSynth::ReleaseVoice(Voice& v) {
    v.released = true;
    v.sustained = false;
    // The release times are the zone's; they were kept in the rates' units.
    v.volEnv.Release(v.volEnv.releaseRate);
    v.modEnv.Release(v.modEnv.releaseRate);
}

void MidiSynth::QuickRelease(Voice& v) {
    v.released = true;
    v.sustained = false;
    const double samples = kQuickReleaseSeconds * rate_;
    v.volEnv.Release(samples);
    v.modEnv.Release(samples);
    // Already releasing: no slower than this.
    v.volEnv.releaseRate = std::max(v.volEnv.releaseRate, kEnvelopeRangeCb / samples);
    v.modEnv.releaseRate = std::max(v.modEnv.releaseRate, 1.0 / samples);
}

bool MidiSynth::StartVoice(int channel, int key, int velocity, const PresetZone& pz, const InstrumentZone& iz,
                           uint64_t note) {
    const SoundFont& sf = *font_;
    const SampleInfo& s = sf.samples[size_t(iz.sample)];
    uint32_t frames = 0;
    // A sample not loaded (yet) leaves this zone silent: the mixing thread
    // never waits for the font's thread. The stream holds its first sound
    // until every sample its song can sound is in, so this is a sample the
    // font could not load, or a font changed while playing.
    const int16_t* data = sf.SampleFrames(size_t(iz.sample), &frames);
    if (!data) return false;
    // Instrument values, with the preset's added where the format allows it.
    int g[kGenCount];
    for (int i = 0; i < kGenCount; ++i) g[i] = iz.gens.v[i];
    for (int i = 0; i < kGenCount; ++i) {
        switch (i) {
        case kGenStartOffset: case kGenEndOffset: case kGenLoopStartOffset: case kGenLoopEndOffset:
        case kGenStartCoarse: case kGenEndCoarse: case kGenLoopStartCoarse: case kGenLoopEndCoarse:
        case kGenKeynum: case kGenVelocity: case kGenSampleModes: case kGenExclusiveClass: case kGenRootKey:
            break;
        default: g[i] += pz.gens.v[i];
        }
    }
    // The offsets move the sample's ends and loop within its own frames.
    auto clampFrames = [frames](int64_t x) { return std::clamp<int64_t>(x, 0, frames); };
    const int64_t start = clampFrames(int64_t(g[kGenStartOffset]) + 32768LL * g[kGenStartCoarse]);
    const int64_t end = clampFrames(int64_t(frames) + g[kGenEndOffset] + 32768LL * g[kGenEndCoarse]);
    if (end - start < 2) return false;
    // A Vorbis sample may decode a little shorter than its loop says.
    const int64_t sampleLoopEnd = s.vorbis ? std::min<int64_t>(s.loopEnd, frames) : s.loopEnd;
    const int64_t loopStart = s.loopStart + g[kGenLoopStartOffset] + 32768LL * g[kGenLoopStartCoarse];
    const int64_t loopEnd = sampleLoopEnd + g[kGenLoopEndOffset] + 32768LL * g[kGenLoopEndCoarse];
    int loopMode = g[kGenSampleModes] & 3;
    if (loopMode == 2) loopMode = 0;
    if (loopStart < start || loopEnd > end || loopEnd - loopStart < 2) loopMode = 0;

    Voice* v = FreeVoice(note);
    if (!v) return false;
    Voice& voice = *v;
    voice = Voice{};
    voice.active = true;
    voice.id = ++ids_;
    voice.note = note;
    voice.channel = channel;
    voice.key = key;
    voice.velocity = velocity;
    voice.exclusiveClass = uint16_t(g[kGenExclusiveClass]);
    voice.data = data;
    voice.start = uint32_t(start);
    voice.end = uint32_t(end);
    voice.loopStart = uint32_t(loopMode ? loopStart : start);
    voice.loopEnd = uint32_t(loopMode ? loopEnd : end);
    voice.loopMode = loopMode;
    voice.pos = double(start);

    const int noteKey = g[kGenKeynum] >= 0 && g[kGenKeynum] <= 127 ? g[kGenKeynum] : key;
    const int noteVel = g[kGenVelocity] >= 1 && g[kGenVelocity] <= 127 ? g[kGenVelocity] : velocity;
    const int root = g[kGenRootKey] >= 0 && g[kGenRootKey] <= 127 ? g[kGenRootKey] : s.rootKey;
    voice.baseCents = double(noteKey - root) * g[kGenScaleTuning] + g[kGenCoarseTune] * 100.0 + g[kGenFineTune] +
                      s.pitchCorrection;
    voice.rateRatio = double(s.rate) / rate_;

    // Attenuation of the zones and of note-on velocity; the channel's
    // volume and expression are added per block.
    voice.staticCb = std::clamp(double(g[kGenAttenuation]), 0.0, 1440.0) * kZoneAttenuationScale + ConcaveCb(noteVel);
    voice.pan = std::clamp(double(g[kGenPan]), -500.0, 500.0);
    voice.reverbSend = g[kGenReverbSend];
    voice.chorusSend = g[kGenChorusSend];
    voice.fcCents = g[kGenFilterFc] - 2400.0 * (127 - noteVel) / 127.0;
    voice.qCb = std::clamp(double(g[kGenFilterQ]), 0.0, 960.0);
    voice.modLfoToPitch = g[kGenModLfoToPitch];
    voice.vibLfoToPitch = g[kGenVibLfoToPitch];
    voice.modEnvToPitch = g[kGenModEnvToPitch];
    voice.modLfoToFc = g[kGenModLfoToFilterFc];
    voice.modEnvToFc = g[kGenModEnvToFilterFc];
    voice.modLfoToVolume = g[kGenModLfoToVolume];

    auto lfo = [&](Lfo& l, int delayGen, int freqGen) {
        l.delay = TimecentsToSamples(g[delayGen], rate_, -12000, 5000);
        const double hz = 8.176 * CentsToRatio(std::clamp(g[freqGen], -16000, 4500));
        l.step = hz / rate_;
        l.phase = 0;
    };
    lfo(voice.modLfo, kGenModLfoDelay, kGenModLfoFreq);
    lfo(voice.vibLfo, kGenVibLfoDelay, kGenVibLfoFreq);

    auto envelope = [&](Envelope& e, bool volume, int first) {
        // first: the delay generator; then attack, hold, decay, sustain,
        // release, key to hold, key to decay.
        e.volume = volume;
        e.delay = TimecentsToSamples(g[first], rate_, -12000, 5000);
        e.attack = TimecentsToSamples(g[first + 1], rate_);
        e.hold = TimecentsToSamples(g[first + 2] + double(g[first + 6]) * (60 - noteKey), rate_, -12000, 5000);
        const double decay = TimecentsToSamples(g[first + 3] + double(g[first + 7]) * (60 - noteKey), rate_);
        const double sustain = g[first + 4];
        const double release = TimecentsToSamples(std::max<double>(g[first + 5], kMinReleaseTc), rate_);
        if (volume) {
            e.sustain = std::clamp(sustain, 0.0, kSilentCb);
            e.decayRate = kEnvelopeRangeCb / decay;
        } else {
            e.sustain = 1.0 - std::clamp(sustain, 0.0, 1000.0) / 1000.0;
            e.decayRate = 1.0 / decay;
        }
        e.releaseRate = release;  // samples, until the release begins (ReleaseVoice)
        e.stage = 0;
        e.left = e.delay;
        e.value = 0;
    };
    envelope(voice.volEnv, true, kGenVolEnvDelay);
    envelope(voice.modEnv, false, kGenModEnvDelay);
    return true;
}

int64_t MidiSynth::NoteOn(int channel, int key, int velocity) {
    if (!font_) return 1;
    const Channel& ch = channels_[channel];
    const Preset* preset = font_->Find(SelectBank(*font_, channel, ch.programMsb, ch.programLsb, ch.program), ch.program);
    if (!preset) return 1;
    const int64_t voiceCount = int64_t(voices_.size());
    int64_t work = voiceCount;
    // The same key struck again on the channel: the old note lets go first.
    for (Voice& v : voices_)
        if (v.active && v.channel == channel && v.key == key && !v.released) ReleaseVoice(v);
    const uint64_t note = ++notes_;
    const uint64_t firstId = ids_;
    // More voices than there are would only take each other's place.
    int64_t started = 0;
    for (const PresetZone& pz : preset->zones) {
        ++work;
        if (!pz.range.Holds(key, velocity)) continue;
        for (const InstrumentZone& iz : font_->instruments[size_t(pz.instrument)]) {
            ++work;
            if (!iz.range.Holds(key, velocity) || started >= voiceCount) continue;
            if (StartVoice(channel, key, velocity, pz, iz, note)) {
                ++started;
                work += voiceCount;
            }
        }
    }
    // An exclusive class (an open and a closed hi-hat) silences the older
    // notes of its class on the channel: the classes started are marked,
    // then one look at every voice.
    bool exclusive = false;
    for (const Voice& v : voices_) {
        if (!v.active || v.id <= firstId || v.exclusiveClass == 0) continue;
        classesStarted_[v.exclusiveClass >> 6] |= uint64_t(1) << (v.exclusiveClass & 63);
        exclusive = true;
    }
    if (exclusive) {
        for (Voice& other : voices_)
            if (other.active && other.note != note && other.channel == channel && other.exclusiveClass != 0 &&
                (classesStarted_[other.exclusiveClass >> 6] >> (other.exclusiveClass & 63) & 1))
                QuickRelease(other);
        for (const Voice& v : voices_)
            if (v.active && v.id > firstId) classesStarted_[v.exclusiveClass >> 6] = 0;
        work += 2 * voiceCount;
    }
    return work + voiceCount;
}

void MidiSynth::LetGo(Voice& v, bool pedalDown) {
    if (pedalDown) {
        v.sustained = true;
        v.released = true;  // let go of, sounding on while the pedal holds it
    } else {
        ReleaseVoice(v);
    }
}

int64_t MidiSynth::NoteOff(int channel, int key) {
    const bool held = channels_[channel].sustain;
    for (Voice& v : voices_)
        if (v.active && v.channel == channel && v.key == key && !v.released) LetGo(v, held);
    return int64_t(voices_.size());
}

int64_t MidiSynth::Controller(int channel, int number, int value, bool sounding) {
    Channel& ch = channels_[channel];
    switch (number) {
    case 0: ch.bankMsb = value; break;
    case 32: ch.bankLsb = value; break;
    case 1: ch.modWheel = value; break;
    case 7: ch.volume = value; break;
    case 10: ch.pan = value; break;
    case 11: ch.expression = value; break;
    case 91: ch.reverb = value; break;
    case 93: ch.chorus = value; break;
    case 64: {
        const bool down = value >= 64;
        if (ch.sustain && !down && sounding)
            for (Voice& v : voices_)
                if (v.active && v.channel == channel && v.sustained) ReleaseVoice(v);
        ch.sustain = down;
        return int64_t(voices_.size());
    }
    case 101: ch.rpnMsb = value; break;
    case 100: ch.rpnLsb = value; break;
    case 98: case 99: ch.rpnMsb = ch.rpnLsb = 127; break;  // an NRPN: data entry is not ours
    case 6: case 38: {
        if (number == 6) ch.dataMsb = value;
        const int lsb = number == 38 ? value : 0;
        if (ch.rpnMsb != 0) break;
        if (ch.rpnLsb == 0) ch.bendRangeCents = ch.dataMsb * 100 + lsb;                    // bend range
        else if (ch.rpnLsb == 1) ch.tuningCents = ((ch.dataMsb << 7 | lsb) - 8192) * 100 / 8192;  // fine tuning
        else if (ch.rpnLsb == 2) ch.tuningCents = (ch.dataMsb - 64) * 100;                  // coarse tuning
        break;
    }
    case 120:  // all sound off: quickly, not with a click
        if (sounding)
            for (Voice& v : voices_)
                if (v.active && v.channel == channel) QuickRelease(v);
        return int64_t(voices_.size());
    case 121:  // reset all controllers
        if (ch.sustain && sounding)
            for (Voice& v : voices_)
                if (v.active && v.channel == channel && v.sustained) ReleaseVoice(v);
        ch.modWheel = 0;
        ch.expression = 127;
        ch.pressure = 0;
        ch.bend = 8192;
        ch.sustain = false;
        ch.rpnMsb = ch.rpnLsb = 127;
        return int64_t(voices_.size());
    case 123: case 124: case 125: case 126: case 127:  // all notes off (and the mode changes that imply it)
        if (sounding)
            for (Voice& v : voices_)
                if (v.active && v.channel == channel && !v.released) LetGo(v, ch.sustain);
        return int64_t(voices_.size());
    default: break;
    }
    return 1;
}

int64_t MidiSynth::Apply(const MidiEvent& e, bool sounding) {
    const int channel = e.status & 0x0F;
    Channel& ch = channels_[channel];
    switch (e.status & 0xF0) {
    case 0x90:
        if (e.data2 > 0) return sounding ? NoteOn(channel, e.data1, e.data2) : 1;
        [[fallthrough]];
    case 0x80: return sounding ? NoteOff(channel, e.data1) : 1;
    case 0xB0: return Controller(channel, e.data1, e.data2, sounding);
    case 0xC0:
        // Bank select takes effect with the program change.
        ch.program = e.data1;
        ch.programMsb = ch.bankMsb;
        ch.programLsb = ch.bankLsb;
        break;
    case 0xD0: ch.pressure = e.data1; break;
    case 0xE0: ch.bend = e.data2 << 7 | e.data1; break;
    default: break;
    }
    return 1;
}

// Up to `frames` of the voice's sample at `step`, interpolated and passed
// through `filter`, into voiceSamples_; what is left after a sample without
// a loop ends stays silent (*ended set). The filter runs in the same loop as
// the interpolation, so the one's arithmetic fills the other's waits.
template <class Filter>
int MidiSynth::MakeSamples(Voice& v, double step, int frames, Filter& filter, bool* ended) {
    const int16_t* data = v.data;
    const bool looping = v.loopMode == 1 || (v.loopMode == 3 && !v.released);
    const double loopLen = double(v.loopEnd - v.loopStart);
    auto fetch = [&](int64_t i) -> float {
        if (looping && i >= int64_t(v.loopEnd)) i -= int64_t(v.loopEnd - v.loopStart);
        if (i < int64_t(v.start) || i >= int64_t(v.end)) return 0.0f;
        return data[i];
    };
    const SincTable& table = Sinc();
    float* x = voiceSamples_;
    int made = 0;
    // Within these points no tap wraps around the loop or falls off an end.
    const int64_t plainFrom = int64_t(v.start) + (sinc_ ? 3 : 0);
    const int64_t plainTo = int64_t(looping ? v.loopEnd : v.end) - (sinc_ ? 4 : 1);
    while (made < frames) {
        const int64_t i = int64_t(v.pos);
        // A run of frames whose points all lie within the plain ones: no
        // test per frame, the position in 32.32 fixed point. floor() and the
        // truncated step keep every position of the run below plainTo.
        const int run = i >= plainFrom && i < plainTo
                            ? int(std::min<double>(frames - made, std::floor((double(plainTo) - v.pos) / step)))
                            : 0;
        if (run > 0) {
            uint64_t at = uint64_t((v.pos - double(i)) * kFixedOne);
            const uint64_t by = uint64_t(step * kFixedOne);
            const int16_t* base = data + i;
            float* to = x + made;
            if (sinc_)
                SincRun(table, base, at, by, to, run, filter);
            else
                LinearRun(base, at, by, to, run, filter);
            made += run;
            v.pos = double(i) + double(at) / kFixedOne;
            continue;
        }
        // One frame by the careful way: near the loop's ends or the sample's.
        const double frac = v.pos - double(i);
        float s;
        if (sinc_) {
            const float* k = table.k[int(frac * SincTable::kPhases)];
            float acc = 0;
            for (int t = 0; t < SincTable::kTaps; ++t) acc += k[t] * fetch(i - 3 + t);
            s = acc;
        } else {
            const float a = fetch(i), b = fetch(i + 1);
            s = a + float(frac) * (b - a);
        }
        x[made++] = filter(s * kSampleScale);
        v.pos += step;
        if (looping) {
            if (v.pos >= v.loopEnd) v.pos = v.loopStart + std::fmod(v.pos - v.loopStart, loopLen);
        } else if (v.pos >= double(v.end)) {
            *ended = true;
            break;
        }
    }
    return made;
}

void MidiSynth::RenderVoice(Voice& v, float* out, int frames) {
    const Channel& ch = channels_[v.channel];
    // Control values for this block.
    const double modLfo = v.modLfo.Advance(frames), vibLfo = v.vibLfo.Advance(frames);
    v.volEnv.Advance(frames);
    v.modEnv.Advance(frames);
    const double modEnv = v.modEnv.Level();
    const double vibDepth = v.vibLfoToPitch + 50.0 * ch.modWheel / 127.0 + 50.0 * ch.pressure / 127.0;
    const double cents = v.baseCents + (ch.bend - 8192) * ch.bendRangeCents / 8192.0 + ch.tuningCents +
                         modEnv * v.modEnvToPitch + modLfo * v.modLfoToPitch + vibLfo * vibDepth;
    // Damaged tunings ask for anything: ten octaves either way is plenty.
    const double step = CentsToRatio(std::clamp(cents, -12000.0, 12000.0)) * v.rateRatio;
    const double cb = v.staticCb + ConcaveCb(ch.volume) + ConcaveCb(ch.expression) + modLfo * v.modLfoToVolume;
    const double amp = v.volEnv.Level() * CentibelsToAmplitude(cb) * kMasterGain;
    const double pan = std::clamp(v.pan + (ch.pan - 64) * 500.0 / 64.0, -500.0, 500.0);
    const double angle = (pan + 500.0) / 1000.0 * kPi / 2;
    const double gainL = amp * CosOfAngle(angle), gainR = amp * SinOfAngle(angle);
    // The default modulators add a fifth of controllers 91 and 93 to the
    // zones' own sends; the sends take the voice before its pan.
    const auto send = [](double zone, int controller) {
        return std::clamp((zone + kSendModulatorAmount * controller / 127.0) / 1000.0, 0.0, 1.0);
    };
    const double reverbGain = amp * send(v.reverbSend, ch.reverb), chorusGain = amp * send(v.chorusSend, ch.chorus);
    v.level = amp;
    // A released voice whose loudest output has fallen below the noise
    // floor is over, as in FluidSynth: the rest of its release would be
    // silence rendered at full cost. The floor is taken at the mod LFO's
    // deepest swing, which could still raise it.
    if (v.volEnv.stage == 5 && amp < kNoiseFloor * CentibelsToAmplitude(2 * std::fabs(v.modLfoToVolume))) {
        v.active = false;
        return;
    }

    // The low-pass: cutoff in absolute cents; wide open it is left out.
    const double fc = v.fcCents + modEnv * v.modEnvToFc + modLfo * v.modLfoToFc;
    const double fcHz = 8.176 * CentsToRatio(std::clamp(fc, 1500.0, 13500.0));
    v.filtered = !(fc >= 13500 && v.qCb <= 0) && fcHz < 0.45 * rate_;
    if (v.filtered) {
        // The resonance in centibels as a gain: 10^(qCb / 200) = 1 / amplitude.
        const double qAmp = CentibelsToAmplitude(v.qCb);
        const double q = 0.70710678 / qAmp;
        const double w = 2 * kPi * fcHz / rate_, alpha = SinOfAngle(w) / (2 * q), cosw = CosOfAngle(w);
        const double a0 = 1 + alpha, gain = std::sqrt(qAmp);
        v.b1 = (1 - cosw) / a0 * gain;
        v.b0 = v.b1 / 2;  // and b2, which equals it
        v.a1 = -2 * cosw / a0;
        v.a2 = (1 - alpha) / a0;
    }

    // The sample, interpolated and filtered, into voiceSamples_.
    bool ended = false;
    int made;
    if (v.filtered) {
        LowPass filter{v.b0, v.b1, v.a1, v.a2, v.x1, v.x2, v.y1, v.y2};
        made = MakeSamples(v, step, frames, filter, &ended);
        v.x1 = filter.x1;
        v.x2 = filter.x2;
        v.y1 = filter.y1;
        v.y2 = filter.y2;
    } else {
        Unfiltered filter;
        made = MakeSamples(v, step, frames, filter, &ended);
    }
    const float* x = voiceSamples_;
    // Each gain moves in a line from the last block's to this one's; left
    // and right in one pass.
    {
        const float l0 = float(v.gainL), dl = float((gainL - v.gainL) / frames);
        const float r0 = float(v.gainR), dr = float((gainR - v.gainR) / frames);
        for (int f = 0; f < made; ++f) {
            const float s = x[f], t = float(f);
            out[2 * f] += s * (l0 + dl * t);
            out[2 * f + 1] += s * (r0 + dr * t);
        }
    }
    const auto feed = [&](float* bus, double from, double target) {
        const float g0 = float(from), d = float((target - from) / frames);
        for (int f = 0; f < made; ++f) bus[f] += x[f] * (g0 + d * float(f));
    };
    if (reverbGain > 0 || v.reverbGain > 0) {
        feed(reverbBus_, v.reverbGain, reverbGain);
        reverbFed_ = true;
    }
    if (chorusGain > 0 || v.chorusGain > 0) {
        feed(chorusBus_, v.chorusGain, chorusGain);
        chorusFed_ = true;
    }
    v.gainL = gainL;
    v.gainR = gainR;
    v.reverbGain = reverbGain;
    v.chorusGain = chorusGain;
    if (ended || v.volEnv.stage == 6) v.active = false;
    // Keep the filter out of denormals when the input has died away.
    if (std::fabs(v.y1) < 1e-20) v.y1 = 0;
    if (std::fabs(v.y2) < 1e-20) v.y2 = 0;
}

void MidiSynth::RenderBlock(float* out) {
    // The events due, as many as one block's work allows (one at least):
    // a damaged song that piles thousands on one instant plays them over
    // the next blocks instead of stalling this one.
    const auto& events = song_->events;
    const int64_t budget = int64_t(voices_.size()) * kBlock;
    int64_t work = 0;
    while (next_ < events.size() && EventFrame(next_) <= renderFrame_ && work < budget)
        work += Apply(events[next_++], true);

    memset(out, 0, sizeof(float) * 2 * kBlock);
    memset(reverbBus_, 0, sizeof reverbBus_);
    memset(chorusBus_, 0, sizeof chorusBus_);
    reverbFed_ = chorusFed_ = false;
    if (font_)
        for (Voice& v : voices_)
            if (v.active) RenderVoice(v, out, kBlock);
    if (reverbFed_ || reverb_.Ringing()) reverb_.Process(reverbBus_, out, kBlock);
    else reverb_.Idle(kBlock);
    if (chorusFed_ || chorus_.Ringing()) chorus_.Process(chorusBus_, out, kBlock);
    else chorus_.Idle(kBlock);
    renderFrame_ += kBlock;
}

int MidiSynth::Render(float* out, int frames) {
    const int64_t length = LengthFrames();
    if (frame_ >= length) return 0;
    if (frames > length - frame_) frames = int(length - frame_);
    int done = 0;
    while (done < frames) {
        float* to = out + 2 * size_t(done);
        if (blockAt_ == kBlock) {
            if (frames - done >= kBlock) {  // a whole block straight into place
                RenderBlock(to);
                done += kBlock;
                continue;
            }
            RenderBlock(block_);
            blockAt_ = 0;
        }
        const int n = std::min(kBlock - blockAt_, frames - done);
        memcpy(to, block_ + 2 * blockAt_, sizeof(float) * 2 * size_t(n));
        blockAt_ += n;
        done += n;
    }
    frame_ += frames;
    // A limiter, not a clip, keeps many loud notes below full scale.
    limiter_.Process(out, frames);
    return frames;
}

void MidiSynth::Seek(int64_t frame) {
    for (Voice& v : voices_) v.active = false;
    ResetChannels();
    limiter_.Reset();
    reverb_.Reset();
    chorus_.Reset();
    next_ = 0;
    const auto& events = song_->events;
    while (next_ < events.size() && EventFrame(next_) < frame) Apply(events[next_++], false);
    frame_ = renderFrame_ = frame;
    blockAt_ = kBlock;
}

} // namespace bassmidi
