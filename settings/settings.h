#pragma once
// The player's settings: where "Quavelle.ini" lies, the in-memory value of
// every setting, and their loading at start-up and writing back.
//
// Every value below is written by LoadSettings (user-interface thread, at
// start-up, before the main window exists), by the Options dialog and by the
// commands that change it, all on the user-interface thread. Other threads only
// read the few values they need; there is no lock, except for YtdlpPath.
// The default of each field is its value before and without a load.
//
// Keys of other parts of the player (presets, [Hotkeys], [YouTube]
// YtdlpVersion) are read and written through settings/ini_file.h.
#include <mutex>
#include <string>

// ---------------------------------------------------------------------------
// Location
// ---------------------------------------------------------------------------

// Full path of "Quavelle.ini"; written only by ComputeIniPath (user-interface
// thread, at start-up). Read and write the file through settings/ini_file.h,
// which follows this path.
extern std::wstring IniPath;

// True when "installed.txt" lies in the program's folder: then the settings
// file and the database live in "<roaming application data>\Quavelle".
bool IsInstalledMode();

// Sets IniPath by the location rule (and creates the roaming "Quavelle"
// folder in installed mode). Runs before the single-instance check and again
// inside LoadSettings.
void ComputeIniPath();

// Computes IniPath, reads every setting with its default and limits, finds
// yt-dlp and picks the interface language. A value that is not a number
// keeps its key's default. A "Quavelle.ini.tmp" left by a save cut short is
// removed. Never fails.
void LoadSettings();

// Writes every setting back (with [DSPEffects], [DSPParams], [RecentFiles])
// and then the whole file at once. A failed write keeps the values in memory
// for the next save and is said once (settings/save_notice.h); false then.
bool SaveSettings();
// The first half of SaveSettings: every setting into the settings document,
// nothing written to the disk (the periodic save writes it on a thread of
// its own). User-interface thread.
void StoreSettings();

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

// Each section below is one struct whose fields are named by their keys:
// [Playback] Volume is Playback.Volume. LoadSettings fills them all; after
// that the writer of each is named above its struct.

// ---------------------------------------------------------------------------
// [Playback]: LoadSettings; then the Options dialog, the volume, pitch, tempo,
// rate, shuffle and repeat commands and the device menu.
// ---------------------------------------------------------------------------
struct PlaybackSettings {
    std::wstring DeviceName;           // output device name, empty = default device
    int RewindOnPauseMs = 0;           // ms stepped back on pause, >= 0
    bool AllowAmplify = false;         // volume ceiling 4.0 instead of 1.0
    bool RememberState = false;        // playlist and position survive a restart
    int RememberPosMinutes = 0;        // per-file resume for items at least this long; 0 off
    bool BringToFront = true;          // handed-over files raise the window
    bool MinimizeToTray = true;
    bool LoadFolder = false;           // a single opened file loads its folder
    bool RegisterFileTypes = false;    // re-register file types at every start
    float VolumeStep = 0.02f;          // fraction 0.01..0.25 (file: percent)
    bool ShowTitleInWindow = true;
    float Volume = 1.0f;               // gain factor 0..1 (0..4 amplified) (file: percent)
    float Pitch = 0.0f;                // semitones -12..12
    float Tempo = 0.0f;                // percent change -75..200
    float Rate = 1.0f;                 // factor 0.25..4.0
    bool Shuffle = false;
    bool AutoAdvance = true;
    int RepeatMode = 0;                // 0 off, 1 item, 2 list
    bool PlaylistFollow = true;
    bool CheckForUpdates = true;
    bool AllowMultipleInstances = false;
};
extern PlaybackSettings Playback;

// ---------------------------------------------------------------------------
// [Advanced]: LoadSettings and the Options dialog.
// ---------------------------------------------------------------------------
struct AdvancedSettings {
    int BufferSize = 500;              // ms 100..5000
    int UpdatePeriod = 100;            // ms 5..500
    int TempoAlgorithm = 0;            // 0 SoundTouch, 1 Speedy, 2 Signalsmith
    bool LegacyVolume = false;
    bool DisableBatchDelay = false;
    float EQBassFreq = 50.0f;          // Hz
    float EQMidFreq = 1000.0f;         // Hz
    float EQTrebleFreq = 12000.0f;     // Hz
};
extern AdvancedSettings Advanced;

// ---------------------------------------------------------------------------
// [SoundTouch], [Speedy], [Signalsmith]: LoadSettings and the Options dialog.
// ---------------------------------------------------------------------------
struct SoundTouchSettings {
    bool AntiAliasFilter = true;
    int AAFilterLength = 32;           // 8..128
    bool QuickAlgorithm = false;
    int SequenceMs = 82;               // 0..200
    int SeekWindowMs = 28;             // 0..100
    int OverlapMs = 8;                 // 0..50
    bool PreventClick = false;
    int Algorithm = 1;                 // 0..2
};
extern SoundTouchSettings SoundTouch;

struct SpeedySettings {
    bool NonlinearSpeedup = true;
};
extern SpeedySettings Speedy;

struct SignalsmithSettings {
    int Preset = 0;                    // 0 higher quality, 1 cheaper
    int TonalityLimit = 0;             // Hz 0..20000, 0 automatic
};
extern SignalsmithSettings Signalsmith;

// ---------------------------------------------------------------------------
// [Effects]: LoadSettings and the effect keys. Volume, Pitch, Tempo and Rate
// are StreamParameterEnabled and ReverbAlgorithm is CurrentReverbAlgorithm,
// both of the audio subsystem.
// ---------------------------------------------------------------------------
struct EffectsSettings {
    int CurrentEffect = 0;             // 0..3
    int RateStepMode = 0;              // 0 steps of 0.01, 1 semitones
};
extern EffectsSettings Effects;

// ---------------------------------------------------------------------------
// [MIDI], [Downloads], [Recording], [Speech]: LoadSettings and the Options
// dialog.
// ---------------------------------------------------------------------------
struct MIDISettings {
    std::wstring SoundFont;            // default SoundFont path, empty
    int MaxVoices = 128;               // 1..1000
    bool SincInterp = false;
};
extern MIDISettings MIDI;

// The user's YouTube Data API key, empty = search through yt-dlp. A secret:
// stored protected for the current user, never shown in logs.
extern std::wstring YouTubeApiKey;

struct DownloadsSettings {
    std::wstring Path;                 // podcast download folder, empty
    bool OrganizeByFeed = false;
};
extern DownloadsSettings Downloads;

struct RecordingSettings {
    std::wstring Path;                 // output folder, empty
    std::wstring Template = L"%Y-%m-%d_%H-%M-%S";
    int Format = 0;                    // 0 WAV, 1 MP3, 2 OGG, 3 FLAC
    int Bitrate = 192;                 // kbit/s
};
extern RecordingSettings Recording;

struct SpeechSettings {
    bool TrackChange = false;
    bool Volume = true;
    bool Effect = true;
    bool YTHybrid = true;
};
extern SpeechSettings Speech;

// ---------------------------------------------------------------------------
// [Movement]: LoadSettings, the Options dialog and the seek-step commands.
// ---------------------------------------------------------------------------
inline constexpr int kSeekStepCount = 12;
struct MovementSettings {
    // Seek1s .. Seek10t in SeekSteps order; by default only Seek5s (index 1) is on.
    bool SeekEnabled[kSeekStepCount] = {false, true, false, false, false, false,
                                        false, false, false, false, false, false};
    bool ChapterSeek = true;
    int CurrentSeek = 1;               // index into SeekSteps, 12 = chapter
};
extern MovementSettings Movement;

// ---------------------------------------------------------------------------
// [Video], [YouTube], [General]: LoadSettings and the Options dialog.
// ---------------------------------------------------------------------------
struct VideoSettings {
    bool HardwareDecoding = true;
    std::wstring VideoOutput = L"gpu"; // "gpu" from program start
};
extern VideoSettings Video;

// [YouTube] VideoMode: LoadSettings; then the YouTube side through
// SetYouTubeVideoMode, which reads and writes it here.
struct YouTubeSettings {
    bool VideoMode = false;            // YouTube items play as video
};
extern YouTubeSettings YouTube;

struct GeneralSettings {
    // UTF-8 language code, "en" before the first load; any value but "fr"
    // shows English texts and is written back unchanged.
    std::string Language = "en";
};
extern GeneralSettings General;
