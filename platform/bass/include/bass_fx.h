#pragma once
// The tempo stage (SoundTouch time-stretch on a decoding channel) and the
// records of the effects set with BASS_ChannelSetFX, called through the
// interface of the BASS_FX add-on.
#include "bass.h"

#ifdef __cplusplus
extern "C" {
#endif

// BASS_FX_TempoCreate flag: free the source channel together with the tempo stream.
#define BASS_FX_FREESOURCE 0x10000

// Tempo attributes (BASS_ChannelSetAttribute / GetAttribute on a tempo stream).
#define BASS_ATTRIB_TEMPO       0x10000  // tempo change in percent, -95..5000 (0 = normal)
#define BASS_ATTRIB_TEMPO_PITCH 0x10001  // pitch change in semitones, -60..60
#define BASS_ATTRIB_TEMPO_FREQ  0x10002  // sample rate of the source as played, Hz (rate change)
#define BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER    0x10010 // 1 on, 0 off
#define BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH 0x10011 // taps, 8..128
#define BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO    0x10012 // 1 on, 0 off
#define BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS      0x10013 // ms, 0 = automatic
#define BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS    0x10014 // ms, 0 = automatic
#define BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS       0x10015 // ms
#define BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK    0x10016 // 1 on, 0 off

HSTREAM WINAPI BASS_FX_TempoCreate(DWORD chan, DWORD flags);
DWORD   WINAPI BASS_FX_TempoGetSource(HSTREAM chan);
float   WINAPI BASS_FX_TempoGetRateRatio(HSTREAM chan);
DWORD   WINAPI BASS_FX_GetVersion(void);

// Channel selection of the effect records: all channels.
#define BASS_BFX_CHANALL  -1
#define BASS_BFX_CHANNONE 0
#define BASS_BFX_CHAN1    1
#define BASS_BFX_CHAN2    2

// Effect types of BASS_ChannelSetFX.
#define BASS_FX_BFX_ROTATE      0x10000
#define BASS_FX_BFX_VOLUME      0x10003
#define BASS_FX_BFX_PEAKEQ      0x10004
#define BASS_FX_BFX_MIX         0x10007
#define BASS_FX_BFX_DAMP        0x10008
#define BASS_FX_BFX_AUTOWAH     0x10009
#define BASS_FX_BFX_PHASER      0x1000b
#define BASS_FX_BFX_CHORUS      0x1000d
#define BASS_FX_BFX_DISTORTION  0x10010
#define BASS_FX_BFX_COMPRESSOR2 0x10011
#define BASS_FX_BFX_VOLUME_ENV  0x10012
#define BASS_FX_BFX_BQF         0x10013
#define BASS_FX_BFX_ECHO4       0x10014
#define BASS_FX_BFX_PITCHSHIFT  0x10015
#define BASS_FX_BFX_FREEVERB    0x10016

typedef struct {
    int   lChannel;  // BASS_BFX_CHANALL, or 0 for the global volume
    float fVolume;   // factor, 0..
} BASS_BFX_VOLUME;

typedef struct {
    int   lBand;      // band number (several bands in one effect)
    float fBandwidth; // octaves, 0.1..10 (used when fQ is 0)
    float fQ;         // 0..1, 0 = use fBandwidth
    float fCenter;    // Hz
    float fGain;      // dB, -15..15
    int   lChannel;   // BASS_BFX_CHANALL
} BASS_BFX_PEAKEQ;

typedef struct {
    float fGain;      // output gain, dB
    float fThreshold; // dB
    float fRatio;     // 1..
    float fAttack;    // ms
    float fRelease;   // ms
    int   lChannel;   // BASS_BFX_CHANALL
} BASS_BFX_COMPRESSOR2;

typedef struct {
    float fDryMix;    // factor
    float fWetMix;    // factor
    float fFeedback;  // factor, -1..1
    float fDelay;     // s
    BOOL  bStereo;    // echo the other channel (ping-pong)
    int   lChannel;   // BASS_BFX_CHANALL
} BASS_BFX_ECHO4;

typedef struct {
    float fDryMix;    // factor
    float fWetMix;    // factor, 0..3
    float fRoomSize;  // 0..1
    float fDamp;      // 0..1
    float fWidth;     // 0..1
    DWORD lMode;      // 0 normal, 1 freeze
    int   lChannel;   // BASS_BFX_CHANALL
} BASS_BFX_FREEVERB;

#ifdef __cplusplus
}
#endif
