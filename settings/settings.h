#pragma once
// The player's settings: where "Quavelle.ini" lies, the in-memory value of
// every setting, and their loading at start-up and writing back.
//
// Every value below is written by LoadSettings (user-interface thread, at
// start-up, before the main window exists), by the Options dialog and by the
// commands that change it, all on the user-interface thread. Other threads only
// read the few values they need; there is no lock, except for YtdlpPath.
// Each variable is named by its section and key: [Playback] Volume is
// PlaybackVolume. The default shown is the value before and without a load.
#include <mutex>
#include <string>

// ---------------------------------------------------------------------------
// Location
// ---------------------------------------------------------------------------

// Full path of "Quavelle.ini"; written only by ComputeIniPath. Presets, the
// yt-dlp version and [Hotkeys] write their own keys through it.
extern std::wstring IniPath;

// True when "installed.txt" lies in the program's folder: then the settings
// file and the database live in "<roaming application data>\Quavelle".
bool IsInstalledMode();

// Sets IniPath by the location rule (and creates the roaming "Quavelle"
// folder in installed mode). Runs before the single-instance check and again
// inside LoadSettings.
void ComputeIniPath();

// Computes IniPath, reads every setting with its default and limits, finds
// yt-dlp and picks the interface language. Never fails.
void LoadSettings();

// Writes every setting back (with [DSPEffects], [DSPParams], [RecentFiles]).
// Write failures are ignored; the values stay in memory.
void SaveSettings();

// ---------------------------------------------------------------------------
// yt-dlp
// ---------------------------------------------------------------------------

// Path of the yt-dlp program, empty when none was found. Guarded by
// YtdlpPathLock: written by the settings load and the yt-dlp self-update
// (worker thread); every reader takes a copy with GetYtdlpPath.
extern std::wstring YtdlpPath;
extern std::mutex YtdlpPathLock;
std::wstring GetYtdlpPath();
void SetYtdlpPath(const std::wstring& path);

// ---------------------------------------------------------------------------
// [Playback]
// ---------------------------------------------------------------------------
extern std::wstring PlaybackDeviceName;      // output device name, empty = default device
extern int PlaybackRewindOnPauseMs;          // ms stepped back on pause, >= 0; default 0
extern bool PlaybackAllowAmplify;            // volume ceiling 4.0 instead of 1.0; default false
extern bool PlaybackRememberState;           // playlist and position survive a restart; default false
extern int PlaybackRememberPosMinutes;       // per-file resume for items at least this long; 0 off
extern bool PlaybackBringToFront;            // handed-over files raise the window; default true
extern bool PlaybackMinimizeToTray;          // default true
extern bool PlaybackLoadFolder;              // a single opened file loads its folder; default false
extern bool PlaybackRegisterFileTypes;       // re-register file types at every start; default false
extern float PlaybackVolumeStep;             // fraction 0.01..0.25 (file: percent); default 0.02
extern bool PlaybackShowTitleInWindow;       // default true
extern float PlaybackVolume;                 // gain factor 0..1 (0..4 amplified) (file: percent); default 1.0
extern float PlaybackPitch;                  // semitones -12..12; default 0
extern float PlaybackTempo;                  // percent change -75..200; default 0
extern float PlaybackRate;                   // factor 0.25..4.0; default 1.0
extern bool PlaybackShuffle;                 // default false
extern bool PlaybackAutoAdvance;             // default true
extern int PlaybackRepeatMode;               // 0 off, 1 item, 2 list; default 0
extern bool PlaybackPlaylistFollow;          // default true
extern bool PlaybackCheckForUpdates;         // default true
extern bool PlaybackAllowMultipleInstances;  // default false

// ---------------------------------------------------------------------------
// [Advanced]
// ---------------------------------------------------------------------------
extern int AdvancedBufferSize;               // ms 100..5000; default 500
extern int AdvancedUpdatePeriod;             // ms 5..500; default 100
extern int AdvancedTempoAlgorithm;           // 0 SoundTouch, 1 Speedy, 2 Signalsmith; default 0
extern bool AdvancedLegacyVolume;            // default false
extern bool AdvancedDisableBatchDelay;       // default false
extern float AdvancedEQBassFreq;             // Hz; default 50
extern float AdvancedEQMidFreq;              // Hz; default 1000
extern float AdvancedEQTrebleFreq;           // Hz; default 12000

// ---------------------------------------------------------------------------
// [SoundTouch], [Speedy], [Signalsmith]
// ---------------------------------------------------------------------------
extern bool SoundTouchAntiAliasFilter;       // default true
extern int SoundTouchAAFilterLength;         // 8..128; default 32
extern bool SoundTouchQuickAlgorithm;        // default false
extern int SoundTouchSequenceMs;             // 0..200; default 82
extern int SoundTouchSeekWindowMs;           // 0..100; default 28
extern int SoundTouchOverlapMs;              // 0..50; default 8
extern bool SoundTouchPreventClick;          // default false
extern int SoundTouchAlgorithm;              // 0..2; default 1
extern bool SpeedyNonlinearSpeedup;          // default true
extern int SignalsmithPreset;                // 0 higher quality, 1 cheaper; default 0
extern int SignalsmithTonalityLimit;         // Hz 0..20000, 0 automatic; default 0

// ---------------------------------------------------------------------------
// [Effects] (Volume, Pitch, Tempo and Rate are StreamParameterEnabled and
// ReverbAlgorithm is CurrentReverbAlgorithm, both of the audio subsystem)
// ---------------------------------------------------------------------------
extern int EffectsCurrentEffect;             // 0..3; default 0
extern int EffectsRateStepMode;              // 0 steps of 0.01, 1 semitones; default 0

// ---------------------------------------------------------------------------
// [MIDI], [YouTube], [Downloads], [Recording], [Speech]
// ---------------------------------------------------------------------------
extern std::wstring MIDISoundFont;           // default SoundFont path, empty
extern int MIDIMaxVoices;                    // 1..1000; default 128
extern bool MIDISincInterp;                  // default false

// The user's YouTube Data API key, empty = search through yt-dlp. A secret:
// stored protected for the current user, never shown in logs.
extern std::wstring YouTubeApiKey;

extern std::wstring DownloadsPath;           // podcast download folder, empty
extern bool DownloadsOrganizeByFeed;         // default false

extern std::wstring RecordingPath;           // output folder, empty
extern std::wstring RecordingTemplate;       // default "%Y-%m-%d_%H-%M-%S"
extern int RecordingFormat;                  // 0 WAV, 1 MP3, 2 OGG, 3 FLAC; default 0
extern int RecordingBitrate;                 // kbit/s; default 192

extern bool SpeechTrackChange;               // default false
extern bool SpeechVolume;                    // default true
extern bool SpeechEffect;                    // default true
extern bool SpeechYTHybrid;                  // default true

// ---------------------------------------------------------------------------
// [Movement]
// ---------------------------------------------------------------------------
inline constexpr int kSeekStepCount = 12;
// Seek1s .. Seek10t in SeekSteps order; default only Seek5s (index 1) on.
extern bool MovementSeekEnabled[kSeekStepCount];
extern bool MovementChapterSeek;             // default true
extern int MovementCurrentSeek;              // index into SeekSteps, 12 = chapter; default 1

// ---------------------------------------------------------------------------
// [Video], [General]
// ---------------------------------------------------------------------------
extern bool VideoHardwareDecoding;           // default true
extern std::wstring VideoVideoOutput;        // "gpu" from program start

// UTF-8 language code, "en" before the first load; any value but "fr"
// shows English texts and is written back unchanged.
extern std::string GeneralLanguage;
