// The SoundTouch tempo stage on a BASS_FX tempo stream.
#include "audio/soundtouch_processor.h"

#include "platform/bass/include/bass.h"
#include "platform/bass/include/bass_fx.h"
#include "settings/settings.h"

namespace {

// Runs tempo, pitch and rate changes by setting attributes on one BASS_FX tempo stream, which
// pulls from the source itself. Attach creates that stream and returns its handle. The setters
// keep their value in a field and pass it on only while there is an output, so values set before
// Attach take effect when it runs. Length, position and seeks go to the tempo stream, not to the
// source.
float Flag(bool on) { return on ? 1.0f : 0.0f; }

// Seconds of a byte count on the tempo stream; 0 for the library's -1.
double SecondsOf(DWORD stream, QWORD bytes) {
    if (bytes == static_cast<QWORD>(-1)) return 0.0;
    double seconds = BASS_ChannelBytes2Seconds(stream, bytes);
    // A failed conversion gives a negative number, which must not reach callers as a time.
    return seconds < 0.0 ? 0.0 : seconds;
}

}  // namespace

SoundTouchProcessor::~SoundTouchProcessor() {
    // Zero after Detach, so the stream is not freed twice.
    if (output_) BASS_StreamFree(output_);
}

DWORD SoundTouchProcessor::Attach(DWORD source, float sourceRate) {
    source_ = source;
    sourceRate_ = sourceRate;
    // With BASS_FX_FREESOURCE the tempo stream owns the source once created: freeing output_ frees
    // both.
    DWORD tempo = BASS_FX_TempoCreate(source, BASS_FX_FREESOURCE | BASS_SAMPLE_FLOAT);
    if (!tempo) return 0;
    output_ = tempo;
    // The [SoundTouch] settings are read at every attach: a change applies
    // from the next item opened.
    BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER, Flag(SoundTouch.AntiAliasFilter));
    BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH,
                             static_cast<float>(SoundTouch.AAFilterLength));
    BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO, Flag(SoundTouch.QuickAlgorithm));
    BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS, static_cast<float>(SoundTouch.SequenceMs));
    BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS,
                             static_cast<float>(SoundTouch.SeekWindowMs));
    BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS, static_cast<float>(SoundTouch.OverlapMs));
    BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK, Flag(SoundTouch.PreventClick));
    // The stored values go onto the new stream, so they carry over from one source to the next.
    BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO, tempo_);
    BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_PITCH, pitch_);
    // This attribute is a sample rate in Hz, not a factor: rate 1.5 on a 44100 Hz source gives
    // 66150.
    BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_FREQ, rate_ * sourceRate_);
    return tempo;
}

void SoundTouchProcessor::Detach() {
    // The core may have freed the output already; the library refuses a
    // stale handle harmlessly (handles are never reused).
    if (output_) BASS_StreamFree(output_);
    // From here the setters only store, and length and position read 0.
    output_ = 0;
}

void SoundTouchProcessor::SetTempo(float percent) {
    tempo_ = percent;
    if (output_) BASS_ChannelSetAttribute(output_, BASS_ATTRIB_TEMPO, percent);
}

void SoundTouchProcessor::SetPitch(float semitones) {
    pitch_ = semitones;
    if (output_) BASS_ChannelSetAttribute(output_, BASS_ATTRIB_TEMPO_PITCH, semitones);
}

void SoundTouchProcessor::SetRate(float factor) {
    rate_ = factor;
    // Scaled from the source's own rate, so repeated calls don't compound.
    if (output_) BASS_ChannelSetAttribute(output_, BASS_ATTRIB_TEMPO_FREQ, factor * sourceRate_);
}

double SoundTouchProcessor::GetLength() {
    if (!output_) return 0.0;
    return SecondsOf(output_, BASS_ChannelGetLength(output_, BASS_POS_BYTE));
}

double SoundTouchProcessor::GetPosition() {
    if (!output_) return 0.0;
    return SecondsOf(output_, BASS_ChannelGetPosition(output_, BASS_POS_BYTE));
}

void SoundTouchProcessor::SetPosition(double seconds) {
    if (!output_) return;
    QWORD bytes = BASS_ChannelSeconds2Bytes(output_, seconds);
    // The flush drops audio already buffered from the old position, which would otherwise be heard
    // first.
    BASS_ChannelSetPosition(output_, bytes, BASS_POS_BYTE | BASS_POS_FLUSH);
}
