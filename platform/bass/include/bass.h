#pragma once
// Quavelle's own audio engine, called through the interface of the BASS audio
// library and its add-ons (BASSenc with its MP3/OGG/FLAC encoders, BASSMIDI,
// bass_aac). Everything the player calls is declared here; bass_fx.h adds the
// tempo stage and the effect records. Paths and option texts are taken as
// const void*: a wide string when BASS_UNICODE is among the flags, else 8-bit.
#include <windows.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t QWORD;
typedef DWORD HSTREAM;    // a stream
typedef DWORD HSYNC;      // a sync set on a channel
typedef DWORD HDSP;       // a DSP callback set on a channel
typedef DWORD HFX;        // an effect set on a channel
typedef DWORD HPLUGIN;    // a loaded add-on library
typedef DWORD HENCODE;    // an encoder tapping a channel
typedef DWORD HSOUNDFONT; // a MIDI SoundFont

// ---- Error codes (BASS_ErrorGetCode, per thread) ----
#define BASS_OK              0
#define BASS_ERROR_MEM       1   // out of memory
#define BASS_ERROR_FILEOPEN  2   // the file or address could not be opened
#define BASS_ERROR_DRIVER    3   // no usable output driver
#define BASS_ERROR_BUFLOST   4
#define BASS_ERROR_HANDLE    5   // freed or unknown handle
#define BASS_ERROR_FORMAT    6   // unsupported sample format
#define BASS_ERROR_POSITION  7   // invalid position
#define BASS_ERROR_INIT      8   // BASS_Init has not succeeded
#define BASS_ERROR_START     9
#define BASS_ERROR_SSL       10  // https not available
#define BASS_ERROR_ALREADY   14  // already initialised / already in that state
#define BASS_ERROR_NOTAUDIO  17
#define BASS_ERROR_NOCHAN    18
#define BASS_ERROR_ILLTYPE   19  // unknown type (attribute, tag, sync, effect)
#define BASS_ERROR_ILLPARAM  20  // invalid parameter
#define BASS_ERROR_NO3D      21
#define BASS_ERROR_NOEAX     22
#define BASS_ERROR_DEVICE    23  // invalid device number
#define BASS_ERROR_NOPLAY    24  // the channel is not playing
#define BASS_ERROR_FREQ      25
#define BASS_ERROR_NOTFILE   27  // not a file stream
#define BASS_ERROR_NOHW      29
#define BASS_ERROR_EMPTY     31
#define BASS_ERROR_NONET     32  // no connection
#define BASS_ERROR_CREATE    33  // a file or stream could not be created
#define BASS_ERROR_NOFX      34  // effect type not available
#define BASS_ERROR_NOTAVAIL  37  // the requested data is not available
#define BASS_ERROR_DECODE    38  // the channel is (or is not) a decoding channel
#define BASS_ERROR_DX        39
#define BASS_ERROR_TIMEOUT   40  // connection timed out
#define BASS_ERROR_FILEFORM  41  // unsupported file format
#define BASS_ERROR_SPEAKER   42
#define BASS_ERROR_VERSION   43
#define BASS_ERROR_CODEC     44  // codec not available
#define BASS_ERROR_ENDED     45  // the channel has ended
#define BASS_ERROR_BUSY      46
#define BASS_ERROR_UNSTREAMABLE 47
#define BASS_ERROR_UNKNOWN   -1

// ---- Configuration options (BASS_SetConfig / BASS_GetConfig / BASS_SetConfigPtr) ----
#define BASS_CONFIG_BUFFER        0   // playback buffer length, ms (10..5000, default 500)
#define BASS_CONFIG_UPDATEPERIOD  1   // mixer period, ms (5..100, default 100; 0 = 100)
#define BASS_CONFIG_GVOL_STREAM   5   // global stream volume 0..10000
#define BASS_CONFIG_CURVE_VOL     7   // BOOL: logarithmic volume curve
#define BASS_CONFIG_NET_TIMEOUT   11  // connection time-out, ms
#define BASS_CONFIG_NET_BUFFER    12  // network buffer length, ms
#define BASS_CONFIG_NET_PREBUF    15  // percent of the network buffer before playback
#define BASS_CONFIG_NET_AGENT     16  // pointer: 8-bit user agent text
#define BASS_CONFIG_NET_PROXY     17  // pointer: proxy text
#define BASS_CONFIG_DEV_DEFAULT   36  // BOOL: follow the system default device
#define BASS_CONFIG_NET_READTIMEOUT 37
#define BASS_CONFIG_DEV_NONSTOP   50  // BOOL: keep the device output running while nothing plays
// Added to BASS_CONFIG_NET_TIMEOUT: the calling thread's own value, which its
// opens use instead of the process-wide one (-1 forgets it).
#define BASS_CONFIG_THREAD        0x40000000
#define BASS_CONFIG_MIDI_VOICES   0x10401 // maximum voices of a new MIDI stream
#define BASS_CONFIG_MIDI_AUTOFONT 0x10402
#define BASS_CONFIG_MIDI_DEFFONT  0x10403 // pointer: default SoundFont path

// ---- BASS_Init flags ----
#define BASS_DEVICE_8BITS    1
#define BASS_DEVICE_MONO     2
#define BASS_DEVICE_LATENCY  0x100
#define BASS_DEVICE_FREQ     0x4000
#define BASS_DEVICE_STEREO   0x8000

// ---- Device information flags (BASS_DEVICEINFO.flags) ----
#define BASS_DEVICE_ENABLED  1
#define BASS_DEVICE_DEFAULT  2
#define BASS_DEVICE_INIT     4

typedef struct {
    const char* name;    // ANSI name, valid until BASS_Free
    const char* driver;  // endpoint identifier (ANSI), "" for the no-sound device
    DWORD flags;         // BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT | BASS_DEVICE_INIT
} BASS_DEVICEINFO;

// ---- Sample and stream flags ----
#define BASS_SAMPLE_8BITS     1
#define BASS_SAMPLE_MONO      2
#define BASS_SAMPLE_LOOP      4
#define BASS_SAMPLE_FLOAT     256
#define BASS_STREAM_PRESCAN   0x20000
#define BASS_STREAM_AUTOFREE  0x40000
#define BASS_STREAM_RESTRATE  0x80000
#define BASS_STREAM_BLOCK     0x100000  // network: download in small pieces, no seeking
#define BASS_STREAM_DECODE    0x200000  // decoding channel: read with BASS_ChannelGetData
#define BASS_STREAM_STATUS    0x800000  // network: pass HTTP headers to the download procedure
#define BASS_ASYNCFILE        0x40000000
#define BASS_UNICODE          0x80000000

// ---- Channel types (BASS_CHANNELINFO.ctype) ----
#define BASS_CTYPE_STREAM       0x10000
#define BASS_CTYPE_STREAM_VORBIS 0x10002
#define BASS_CTYPE_STREAM_OGG   0x10002
#define BASS_CTYPE_STREAM_MP1   0x10003
#define BASS_CTYPE_STREAM_MP2   0x10004
#define BASS_CTYPE_STREAM_MP3   0x10005
#define BASS_CTYPE_STREAM_WAV   0x40000
#define BASS_CTYPE_STREAM_WAV_PCM   0x50001
#define BASS_CTYPE_STREAM_WAV_FLOAT 0x50003
#define BASS_CTYPE_STREAM_FLAC  0x10900
#define BASS_CTYPE_STREAM_OPUS  0x11200
#define BASS_CTYPE_STREAM_AAC   0x10b00
#define BASS_CTYPE_STREAM_MP4   0x10b01
#define BASS_CTYPE_STREAM_MIDI  0x10d00
#define BASS_CTYPE_STREAM_AIFF  0x10006
#define BASS_CTYPE_STREAM_WMA   0x10300
#define BASS_CTYPE_STREAM_WV    0x10500
#define BASS_CTYPE_STREAM_APE   0x10700
#define BASS_CTYPE_STREAM_FLAC_OGG 0x10901
#define BASS_CTYPE_STREAM_ALAC  0x10e00
#define BASS_CTYPE_STREAM_TTA   0x10f00
#define BASS_CTYPE_STREAM_DSD   0x11700
// A WAV file of another codec is BASS_CTYPE_STREAM_WAV plus its format tag.
#define BASS_CTYPE_STREAM_TEMPO 0x1f200

typedef struct {
    DWORD freq;        // the stream's own sample rate (does not follow BASS_ATTRIB_FREQ)
    DWORD chans;       // channel count
    DWORD flags;       // BASS_SAMPLE_* / BASS_STREAM_* flags
    DWORD ctype;       // BASS_CTYPE_*
    DWORD origres;     // resolution of the source in bits (0 = undefined)
    HPLUGIN plugin;    // always 0: our decoders are built in
    DWORD sample;      // always 0
    const char* filename; // 8-bit file name (UTF-8) or null
} BASS_CHANNELINFO;

// ---- Music modules (MOD, MTM, S3M, XM, IT; also inside UMX) ----
#define BASS_CTYPE_MUSIC_MOD    0x20000
#define BASS_CTYPE_MUSIC_MTM    0x20001
#define BASS_CTYPE_MUSIC_S3M    0x20002
#define BASS_CTYPE_MUSIC_XM     0x20003
#define BASS_CTYPE_MUSIC_IT     0x20004
#define BASS_TAG_MUSIC_NAME     0x10000 // the module's title: one string
#define BASS_TAG_MUSIC_MESSAGE  0x10001 // its message text
#define BASS_TAG_MUSIC_AUTH     0x10003 // its author

// ---- Channel states (BASS_ChannelIsActive) ----
#define BASS_ACTIVE_STOPPED        0
#define BASS_ACTIVE_PLAYING        1
#define BASS_ACTIVE_STALLED        2
#define BASS_ACTIVE_PAUSED         3
#define BASS_ACTIVE_PAUSED_DEVICE  4

// ---- Attributes ----
#define BASS_ATTRIB_FREQ       1   // playback rate in Hz (0 = the stream's own)
#define BASS_ATTRIB_VOL        2   // 0..1 (higher amplifies)
#define BASS_ATTRIB_PAN        3   // -1..1
#define BASS_ATTRIB_NOBUFFER   5
#define BASS_ATTRIB_CPU        7
#define BASS_ATTRIB_BITRATE    12  // read only: average bit rate, kbit/s
#define BASS_ATTRIB_BUFFER     13  // playback buffer length in seconds (0 = BASS_CONFIG_BUFFER)
#define BASS_ATTRIB_VBR        0x1F // read only: 1 when the bit rate varies, else 0
#define BASS_ATTRIB_MIDI_VOICES 0x12003

// ---- Length and position modes ----
#define BASS_POS_BYTE     0
#define BASS_POS_MUSIC_ORDER 1
#define BASS_POS_OGG      3
#define BASS_POS_FLUSH    0x1000000 // flag: drop what is buffered for output
#define BASS_POS_DECODE   0x10000000 // flag: the decoding position (not the heard one)

// ---- BASS_ChannelGetData flags ----
#define BASS_DATA_AVAILABLE 0
#define BASS_DATA_FLOAT     0x40000000 // return 32-bit floats

// ---- Tags (BASS_ChannelGetTags) ----
#define BASS_TAG_ID3        0     // 128-byte ID3v1 block
#define BASS_TAG_ID3V2      1     // raw ID3v2 tag, header included
#define BASS_TAG_OGG        2     // Vorbis comments: "NAME=value\0...\0\0"
#define BASS_TAG_HTTP       3     // HTTP headers: "line\0...\0\0"
#define BASS_TAG_ICY        4     // ICY headers, as BASS_TAG_HTTP
#define BASS_TAG_META       5     // Shoutcast metadata: one string
#define BASS_TAG_APE        6     // APE tag items: "NAME=value\0...\0\0"
#define BASS_TAG_MP4        7
#define BASS_TAG_WMA        8
#define BASS_TAG_VENDOR     9     // Ogg encoder vendor text
#define BASS_TAG_LYRICS3    10
#define BASS_TAG_MF         13
#define BASS_TAG_WAVEFORMAT 14
#define BASS_TAG_RIFF_INFO  0x100 // RIFF LIST INFO: "INAM=value\0...\0\0"

// ---- Syncs ----
#define BASS_SYNC_POS       0
#define BASS_SYNC_END       2     // natural end of the channel (never stop or free)
#define BASS_SYNC_META      4     // new Shoutcast metadata
#define BASS_SYNC_SLIDE     5
#define BASS_SYNC_STALL     6
#define BASS_SYNC_DOWNLOAD  7     // a network stream has been downloaded completely
#define BASS_SYNC_FREE      8
#define BASS_SYNC_OGG_CHANGE 12
#define BASS_SYNC_MIXTIME   0x40000000 // accepted; callbacks still run on the sync thread
#define BASS_SYNC_ONETIME   0x80000000 // remove the sync after it fired once

// ---- Stream procedures ----
#define BASS_STREAMPROC_END 0x80000000 // or-ed into a STREAMPROC result: the stream ends

typedef DWORD (CALLBACK STREAMPROC)(HSTREAM handle, void* buffer, DWORD length, void* user);
typedef void (CALLBACK DSPPROC)(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
typedef void (CALLBACK SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, void* user);
typedef void (CALLBACK DOWNLOADPROC)(const void* buffer, DWORD length, void* user);

#define STREAMPROC_DUMMY ((STREAMPROC*)0)
#define STREAMPROC_PUSH  ((STREAMPROC*)-1)

// ---- Built-in effect types of BASS_ChannelSetFX (records in bass_fx.h) ----
#define BASS_FX_DX8_CHORUS       0
#define BASS_FX_DX8_COMPRESSOR   1
#define BASS_FX_DX8_DISTORTION   2
#define BASS_FX_DX8_ECHO         3
#define BASS_FX_DX8_FLANGER      4
#define BASS_FX_DX8_GARGLE       5
#define BASS_FX_DX8_I3DL2REVERB  6
#define BASS_FX_DX8_PARAMEQ      7
#define BASS_FX_DX8_REVERB       8

typedef struct {
    float fInGain;          // dB, -96..0
    float fReverbMix;       // dB, -96..0
    float fReverbTime;      // ms, 0.001..3000
    float fHighFreqRTRatio; // 0.001..0.999
} BASS_DX8_REVERB;

typedef struct {
    int   lRoom;               // mB
    int   lRoomHF;             // mB
    float flRoomRolloffFactor;
    float flDecayTime;         // s
    float flDecayHFRatio;
    int   lReflections;        // mB
    float flReflectionsDelay;  // s
    int   lReverb;             // mB
    float flReverbDelay;       // s
    float flDiffusion;         // percent
    float flDensity;           // percent
    float flHFReference;       // Hz
} BASS_DX8_I3DL2REVERB;

// ---- Set-up ----
BOOL  WINAPI BASS_Init(int device, DWORD freq, DWORD flags, HWND win, const void* clsid);
BOOL  WINAPI BASS_Free(void);
BOOL  WINAPI BASS_SetConfig(DWORD option, DWORD value);
DWORD WINAPI BASS_GetConfig(DWORD option);
BOOL  WINAPI BASS_SetConfigPtr(DWORD option, const void* value);
const void* WINAPI BASS_GetConfigPtr(DWORD option);
BOOL  WINAPI BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info);
DWORD WINAPI BASS_GetDevice(void);
DWORD WINAPI BASS_GetVersion(void);
int   WINAPI BASS_ErrorGetCode(void);
HPLUGIN WINAPI BASS_PluginLoad(const void* file, DWORD flags);
BOOL  WINAPI BASS_PluginFree(HPLUGIN handle);

// ---- Streams ----
HSTREAM WINAPI BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
HSTREAM WINAPI BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
HSTREAM WINAPI BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user);
BOOL    WINAPI BASS_StreamFree(HSTREAM handle);
QWORD   WINAPI BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode);

#define BASS_FILEPOS_CURRENT   0
#define BASS_FILEPOS_DOWNLOAD  1
#define BASS_FILEPOS_END       2
#define BASS_FILEPOS_START     3
#define BASS_FILEPOS_CONNECTED 4
#define BASS_FILEPOS_BUFFER    5
#define BASS_FILEPOS_SIZE      8

// ---- Channels ----
BOOL   WINAPI BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL   WINAPI BASS_ChannelPause(DWORD handle);
BOOL   WINAPI BASS_ChannelStop(DWORD handle);
DWORD  WINAPI BASS_ChannelIsActive(DWORD handle);
BOOL   WINAPI BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
const char* WINAPI BASS_ChannelGetTags(DWORD handle, DWORD tags);
QWORD  WINAPI BASS_ChannelGetLength(DWORD handle, DWORD mode);
QWORD  WINAPI BASS_ChannelGetPosition(DWORD handle, DWORD mode);
BOOL   WINAPI BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
double WINAPI BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD  WINAPI BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
DWORD  WINAPI BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
BOOL   WINAPI BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);
BOOL   WINAPI BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
HSYNC  WINAPI BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
BOOL   WINAPI BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
HDSP   WINAPI BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority);
BOOL   WINAPI BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp);
HFX    WINAPI BASS_ChannelSetFX(DWORD handle, DWORD type, int priority);
BOOL   WINAPI BASS_ChannelRemoveFX(DWORD handle, HFX fx);
BOOL   WINAPI BASS_FXSetParameters(HFX handle, const void* params);
BOOL   WINAPI BASS_FXGetParameters(HFX handle, void* params);
BOOL   WINAPI BASS_FXReset(DWORD handle);

// ---- BASSenc: encoders tapping a channel before its gain stage ----
#define BASS_ENCODE_NOHEAD     1      // no WAV header
#define BASS_ENCODE_FP_8BIT    2      // floating-point samples become 8-bit
#define BASS_ENCODE_FP_16BIT   4      // floating-point samples become 16-bit
#define BASS_ENCODE_FP_24BIT   6
#define BASS_ENCODE_FP_32BIT   8
#define BASS_ENCODE_BIGEND     16
#define BASS_ENCODE_PAUSE      32
#define BASS_ENCODE_PCM        64
#define BASS_ENCODE_RF64       128
#define BASS_ENCODE_QUEUE      0x200
#define BASS_ENCODE_LIMIT      0x2000
#define BASS_ENCODE_AUTOFREE   0x40000 // the encoder ends when its channel is freed

HENCODE WINAPI BASS_Encode_StartPCMFile(DWORD handle, DWORD flags, const void* filename);
HENCODE WINAPI BASS_Encode_MP3_StartFile(DWORD handle, const void* options, DWORD flags, const void* filename);
HENCODE WINAPI BASS_Encode_OGG_StartFile(DWORD handle, const void* options, DWORD flags, const void* filename);
HENCODE WINAPI BASS_Encode_FLAC_StartFile(DWORD handle, const void* options, DWORD flags, const void* filename);
BOOL    WINAPI BASS_Encode_Stop(DWORD handle);   // an encoder, or every encoder of a channel
DWORD   WINAPI BASS_Encode_IsActive(DWORD handle);

// ---- BASSMIDI ----
#define BASS_MIDI_DECAYEND   0x1000
#define BASS_MIDI_NOFX       0x2000
#define BASS_MIDI_DECAYSEEK  0x4000
#define BASS_MIDI_NOCROP     0x8000
#define BASS_MIDI_NOTEOFF1   0x10000
#define BASS_MIDI_SINCINTER  0x800000  // sinc interpolation

#define BASS_MIDI_FONT_MEM     0x10000
#define BASS_MIDI_FONT_MMAP    0x20000

typedef struct {
    HSOUNDFONT font; // SoundFont handle
    int preset;      // preset number, -1 = all presets
    int bank;        // base bank
} BASS_MIDI_FONT;

HSOUNDFONT WINAPI BASS_MIDI_FontInit(const void* file, DWORD flags);
BOOL    WINAPI BASS_MIDI_FontFree(HSOUNDFONT handle);
HSTREAM WINAPI BASS_MIDI_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags, DWORD freq);
BOOL    WINAPI BASS_MIDI_StreamSetFonts(HSTREAM handle, const void* fonts, DWORD count); // handle 0 = default of all MIDI streams
DWORD   WINAPI BASS_MIDI_StreamGetFonts(HSTREAM handle, void* fonts, DWORD count);

// ---- bass_aac ----
HSTREAM WINAPI BASS_AAC_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
HSTREAM WINAPI BASS_AAC_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user);
HSTREAM WINAPI BASS_MP4_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);

#ifdef __cplusplus
}
#endif
