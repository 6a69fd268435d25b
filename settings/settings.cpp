// The settings file: its location, the value of every setting, the load with
// defaults and limits, the yt-dlp search and the save. The file is read and
// written through the in-memory document of settings/ini_file.h.
#include "settings/settings.h"

#include <windows.h>

#include <climits>

#include "audio/effect_chain.h"
#include "common/program_folder.h"
#include "common/user_folders.h"
#include "settings/ini_file.h"
#include "settings/localization.h"
#include "settings/playback_state.h"
#include "settings/save_notice.h"
#include "settings/services.h"
#include "settings/settings_file.h"
#include "settings/settings_text.h"
#include "settings/ytdlp_search.h"

std::wstring IniPath;
std::wstring YtdlpPath;
std::mutex YtdlpPathLock;

PlaybackSettings Playback;
AdvancedSettings Advanced;
SoundTouchSettings SoundTouch;
SpeedySettings Speedy;
SignalsmithSettings Signalsmith;
EffectsSettings Effects;
MIDISettings MIDI;
std::wstring YouTubeApiKey;
DownloadsSettings Downloads;
RecordingSettings Recording;
SpeechSettings Speech;
MovementSettings Movement;
VideoSettings Video;
YouTubeSettings YouTube;
GeneralSettings General;

// A protected API key that could not be unprotected here (the file came from
// another user or machine): written back unchanged while no new key is set,
// so the user's stored key is not lost by a save.
static std::wstring UnreadableApiKey;

// ---------------------------------------------------------------------------
// Location
// ---------------------------------------------------------------------------

bool IsInstalledMode() {
    std::wstring marker = ProgramFilePath(L"installed.txt");
    return GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring DataFileLocation(const wchar_t* fileName) {
    if (IsInstalledMode()) {
        const std::wstring roaming = RoamingAppDataFolder();
        if (!roaming.empty()) {
            std::wstring folder = roaming + L"\\Quavelle";
            CreateDirectoryW(folder.c_str(), nullptr);
            return folder + L"\\" + fileName;
        }
    }
    return ProgramFilePath(fileName);
}

void ComputeIniPath() { IniPath = DataFileLocation(L"Quavelle.ini"); }

// ---------------------------------------------------------------------------
// yt-dlp
// ---------------------------------------------------------------------------

std::wstring GetYtdlpPath() {
    std::lock_guard<std::mutex> lock(YtdlpPathLock);
    return YtdlpPath;
}

void SetYtdlpPath(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(YtdlpPathLock);
    YtdlpPath = path;
}

// ---------------------------------------------------------------------------
// The keys
// ---------------------------------------------------------------------------

namespace {

enum class Kind { Bool, Int, Percent, Decimal, Text };
enum class Limit {
    None,
    Clamp,        // below lo gives lo, above hi gives hi
    ZeroOutside,  // outside lo..hi gives 0
    VolumeCeiling // 0 .. 1.0, or 4.0 with [Playback] AllowAmplify
};

struct Key {
    const wchar_t* section;
    const wchar_t* name;
    Kind kind;
    void* value;
    double fallback;            // bool/int/percent default; decimal default value
    Limit limit = Limit::None;
    double lo = 0, hi = 0;
    int format = 0;             // decimals of a decimal, width of a text
    const wchar_t* textFallback = L"";
};

constexpr double kIntMax = INT_MAX;

// The keys loaded and saved before [YouTube], in that order: [Playback] from
// RewindOnPauseMs to Rate (AllowAmplify before Volume, whose ceiling it
// sets), then [Advanced] to [MIDI] and the equalizer frequencies.
const Key kKeysBeforeYouTube[] = {
    {L"Playback", L"RewindOnPauseMs", Kind::Int, &Playback.RewindOnPauseMs, 0, Limit::Clamp, 0, kIntMax},
    {L"Playback", L"AllowAmplify", Kind::Bool, &Playback.AllowAmplify, 0},
    {L"Playback", L"RememberState", Kind::Bool, &Playback.RememberState, 0},
    {L"Playback", L"RememberPosMinutes", Kind::Int, &Playback.RememberPosMinutes, 0},
    {L"Playback", L"BringToFront", Kind::Bool, &Playback.BringToFront, 1},
    {L"Playback", L"MinimizeToTray", Kind::Bool, &Playback.MinimizeToTray, 1},
    {L"Playback", L"LoadFolder", Kind::Bool, &Playback.LoadFolder, 0},
    {L"Playback", L"RegisterFileTypes", Kind::Bool, &Playback.RegisterFileTypes, 0},
    {L"Playback", L"VolumeStep", Kind::Percent, &Playback.VolumeStep, 2, Limit::Clamp, 0.01, 0.25},
    {L"Playback", L"ShowTitleInWindow", Kind::Bool, &Playback.ShowTitleInWindow, 1},
    {L"Playback", L"Volume", Kind::Percent, &Playback.Volume, 100, Limit::VolumeCeiling},
    {L"Playback", L"Pitch", Kind::Decimal, &Playback.Pitch, 0, Limit::Clamp, -12, 12, 1, L"0"},
    {L"Playback", L"Tempo", Kind::Decimal, &Playback.Tempo, 0, Limit::Clamp, -75, 200, 1, L"0"},
    {L"Playback", L"Rate", Kind::Decimal, &Playback.Rate, 1, Limit::Clamp, 0.25, 4.0, 2, L"1.0"},
    {L"Advanced", L"BufferSize", Kind::Int, &Advanced.BufferSize, 500, Limit::Clamp, 100, 5000},
    {L"Advanced", L"UpdatePeriod", Kind::Int, &Advanced.UpdatePeriod, 100, Limit::Clamp, 5, 500},
    {L"Advanced", L"TempoAlgorithm", Kind::Int, &Advanced.TempoAlgorithm, 0, Limit::ZeroOutside, 0, 2},
    {L"Advanced", L"LegacyVolume", Kind::Bool, &Advanced.LegacyVolume, 0},
    {L"Advanced", L"DisableBatchDelay", Kind::Bool, &Advanced.DisableBatchDelay, 0},
    {L"SoundTouch", L"AntiAliasFilter", Kind::Bool, &SoundTouch.AntiAliasFilter, 1},
    {L"SoundTouch", L"AAFilterLength", Kind::Int, &SoundTouch.AAFilterLength, 32, Limit::Clamp, 8, 128},
    {L"SoundTouch", L"QuickAlgorithm", Kind::Bool, &SoundTouch.QuickAlgorithm, 0},
    {L"SoundTouch", L"SequenceMs", Kind::Int, &SoundTouch.SequenceMs, 82, Limit::Clamp, 0, 200},
    {L"SoundTouch", L"SeekWindowMs", Kind::Int, &SoundTouch.SeekWindowMs, 28, Limit::Clamp, 0, 100},
    {L"SoundTouch", L"OverlapMs", Kind::Int, &SoundTouch.OverlapMs, 8, Limit::Clamp, 0, 50},
    {L"SoundTouch", L"PreventClick", Kind::Bool, &SoundTouch.PreventClick, 0},
    {L"SoundTouch", L"Algorithm", Kind::Int, &SoundTouch.Algorithm, 1, Limit::Clamp, 0, 2},
    {L"Speedy", L"NonlinearSpeedup", Kind::Bool, &Speedy.NonlinearSpeedup, 1},
    {L"Signalsmith", L"Preset", Kind::Int, &Signalsmith.Preset, 0, Limit::Clamp, 0, 1},
    {L"Signalsmith", L"TonalityLimit", Kind::Int, &Signalsmith.TonalityLimit, 0, Limit::Clamp, 0, 20000},
    {L"Effects", L"ReverbAlgorithm", Kind::Int, &CurrentReverbAlgorithm, 0, Limit::Clamp, 0, 3},
    {L"MIDI", L"SoundFont", Kind::Text, &MIDI.SoundFont, 0, Limit::None, 0, 0, 260},
    {L"MIDI", L"MaxVoices", Kind::Int, &MIDI.MaxVoices, 128, Limit::Clamp, 1, 1000},
    {L"MIDI", L"SincInterp", Kind::Bool, &MIDI.SincInterp, 0},
    {L"Advanced", L"EQBassFreq", Kind::Decimal, &Advanced.EQBassFreq, 50, Limit::None, 0, 0, 1, L"50"},
    {L"Advanced", L"EQMidFreq", Kind::Decimal, &Advanced.EQMidFreq, 1000, Limit::None, 0, 0, 1, L"1000"},
    {L"Advanced", L"EQTrebleFreq", Kind::Decimal, &Advanced.EQTrebleFreq, 12000, Limit::None, 0, 0, 1,
     L"12000"},
};

// The keys loaded and saved after [YouTube]: [Downloads], [Recording],
// [Speech] and the rest of [Playback].
const Key kKeysAfterYouTube[] = {
    {L"Downloads", L"Path", Kind::Text, &Downloads.Path, 0, Limit::None, 0, 0, 512},
    {L"Downloads", L"OrganizeByFeed", Kind::Bool, &Downloads.OrganizeByFeed, 0},
    {L"Recording", L"Path", Kind::Text, &Recording.Path, 0, Limit::None, 0, 0, 512},
    {L"Recording", L"Template", Kind::Text, &Recording.Template, 0, Limit::None, 0, 0, 512,
     L"%Y-%m-%d_%H-%M-%S"},
    {L"Recording", L"Format", Kind::Int, &Recording.Format, 0, Limit::Clamp, 0, 3},
    {L"Recording", L"Bitrate", Kind::Int, &Recording.Bitrate, 192},
    {L"Speech", L"TrackChange", Kind::Bool, &Speech.TrackChange, 0},
    {L"Speech", L"Volume", Kind::Bool, &Speech.Volume, 1},
    {L"Speech", L"Effect", Kind::Bool, &Speech.Effect, 1},
    {L"Speech", L"YTHybrid", Kind::Bool, &Speech.YTHybrid, 1},
    {L"Playback", L"Shuffle", Kind::Bool, &Playback.Shuffle, 0},
    {L"Playback", L"AutoAdvance", Kind::Bool, &Playback.AutoAdvance, 1},
    {L"Playback", L"RepeatMode", Kind::Int, &Playback.RepeatMode, 0, Limit::ZeroOutside, 0, 2},
    {L"Playback", L"PlaylistFollow", Kind::Bool, &Playback.PlaylistFollow, 1},
    {L"Playback", L"CheckForUpdates", Kind::Bool, &Playback.CheckForUpdates, 1},
    {L"Playback", L"AllowMultipleInstances", Kind::Bool, &Playback.AllowMultipleInstances, 0},
};

// The keys that stand among the hand-made ones below, each named here once
// for its load and its save.
const Key kChapterSeekKey = {L"Movement", L"ChapterSeek", Kind::Bool, &Movement.ChapterSeek, 1};
const Key kRateStepModeKey = {L"Effects", L"RateStepMode", Kind::Int, &Effects.RateStepMode, 0,
                              Limit::ZeroOutside, 0, 1};
// The keys loaded after [Effects] and saved after the effect values.
const Key kVideoKeys[] = {
    {L"Video", L"HardwareDecoding", Kind::Bool, &Video.HardwareDecoding, 1},
    {L"Video", L"VideoOutput", Kind::Text, &Video.VideoOutput, 0, Limit::None, 0, 0, 64, L"gpu"},
    {L"YouTube", L"VideoMode", Kind::Bool, &YouTube.VideoMode, 0},
};

const wchar_t* const kSeekKeyNames[kSeekStepCount] = {
    L"Seek1s", L"Seek5s", L"Seek10s", L"Seek30s", L"Seek1m", L"Seek5m",
    L"Seek10m", L"Seek30m", L"Seek1h", L"Seek1t", L"Seek5t", L"Seek10t",
};

const wchar_t* const kStreamParameterKeys[4] = {L"Volume", L"Pitch", L"Tempo", L"Rate"};

double LimitValue(const Key& key, double value) {
    switch (key.limit) {
    case Limit::None:
        return value;
    case Limit::Clamp:
        if (value < key.lo) return key.lo;
        if (value > key.hi) return key.hi;
        return value;
    case Limit::ZeroOutside:
        return (value < key.lo || value > key.hi) ? 0 : value;
    case Limit::VolumeCeiling: {
        double ceiling = Playback.AllowAmplify ? 4.0 : 1.0;
        if (value < 0) return 0;
        return value > ceiling ? ceiling : value;
    }
    }
    return value;
}

// A bool, int or percent key as stored; its default when missing or when the
// value does not start with a number.
int ReadKeyInt(const Key& key) { return IniGetInt(key.section, key.name, static_cast<int>(key.fallback)); }

void LoadKey(const Key& key) {
    switch (key.kind) {
    case Kind::Bool:
        *static_cast<bool*>(key.value) = ReadKeyInt(key) != 0;
        break;
    case Kind::Int:
        *static_cast<int*>(key.value) = static_cast<int>(LimitValue(key, ReadKeyInt(key)));
        break;
    case Kind::Percent: {
        float fraction = static_cast<float>(ReadKeyInt(key)) / 100.0f;
        *static_cast<float*>(key.value) = static_cast<float>(LimitValue(key, fraction));
        break;
    }
    case Kind::Decimal: {
        // A text that does not start with a number keeps the default.
        std::wstring text = IniGetString(key.section, key.name, key.textFallback, 32);
        double number = key.fallback;
        ParseLeadingNumber(text.c_str(), &number);
        *static_cast<float*>(key.value) = static_cast<float>(LimitValue(key, static_cast<float>(number)));
        break;
    }
    case Kind::Text:
        *static_cast<std::wstring*>(key.value) =
            IniGetString(key.section, key.name, key.textFallback, key.format);
        break;
    }
}

void SaveKey(const Key& key) {
    switch (key.kind) {
    case Kind::Bool:
        IniSetBool(key.section, key.name, *static_cast<bool*>(key.value));
        break;
    case Kind::Int:
        IniSetInt(key.section, key.name, *static_cast<int*>(key.value));
        break;
    case Kind::Percent:
        IniSetInt(key.section, key.name,
                    static_cast<int>(*static_cast<float*>(key.value) * 100.0f + 0.5f));
        break;
    case Kind::Decimal:
        IniSetString(key.section, key.name,
                       FormatDecimal(*static_cast<float*>(key.value), key.format));
        break;
    case Kind::Text:
        IniSetString(key.section, key.name, *static_cast<std::wstring*>(key.value));
        break;
    }
}

// The first index in 0..count-1 whose flag is on; fallback when none is.
int FirstEnabled(const bool* flags, int count, int fallback) {
    for (int i = 0; i < count; ++i) {
        if (flags[i]) return i;
    }
    return fallback;
}

// A row of on/off switches with one current choice among those that are on
// ([Movement] seek steps, [Effects] stream parameters). Only the switch at
// defaultIndex is on by default; a current choice outside the row or on a
// switch that is off moves to the first one on (defaultIndex when none is).
void LoadSwitchedChoice(const wchar_t* section, const wchar_t* const* switchNames, bool* switches,
                        int count, const wchar_t* currentName, int* current, int defaultIndex) {
    for (int i = 0; i < count; ++i) {
        switches[i] = IniGetInt(section, switchNames[i], i == defaultIndex ? 1 : 0) != 0;
    }
    *current = IniGetInt(section, currentName, defaultIndex);
    if (*current < 0 || *current >= count || !switches[*current]) {
        *current = FirstEnabled(switches, count, defaultIndex);
    }
}

void LoadApiKey() {
    UnreadableApiKey.clear();
    // Wide enough for the protected form; a clear key keeps the old width.
    std::wstring stored = IniGetString(L"YouTube", L"ApiKey", L"", 4096);
    if (stored.empty()) {
        YouTubeApiKey.clear();
        return;
    }
    std::wstring secret;
    if (UnprotectSecret(stored, &secret)) {
        YouTubeApiKey = secret;
        return;
    }
    if (stored.compare(0, wcslen(kProtectedPrefix), kProtectedPrefix) == 0) {
        YouTubeApiKey.clear();
        UnreadableApiKey = stored;
        return;
    }
    // A clear key of an older file: take it once and store it protected.
    YouTubeApiKey = stored.substr(0, 511);
    std::wstring protectedForm = ProtectSecret(YouTubeApiKey);
    if (!protectedForm.empty()) {
        IniSetString(L"YouTube", L"ApiKey", protectedForm);
        IniSave();
    }
}

void SaveApiKey() {
    if (YouTubeApiKey.empty()) {
        IniSetString(L"YouTube", L"ApiKey", UnreadableApiKey);
        return;
    }
    // Never written in the clear: when the system refuses to protect it, the
    // key stays in memory for this run only.
    IniSetString(L"YouTube", L"ApiKey", ProtectSecret(YouTubeApiKey));
}

void PickLanguage() {
    std::wstring stored = IniGetString(L"General", L"Language", L"", 8);
    std::string language;
    if (!stored.empty()) {
        char buffer[8] = {};
        int bytes = WideCharToMultiByte(CP_UTF8, 0, stored.c_str(), -1, buffer, sizeof(buffer), nullptr,
                                        nullptr);
        // A code whose UTF-8 form does not fit is refused like an empty one.
        if (bytes > 0) language = buffer;
    }
    if (language.empty()) language = GetSystemLanguage();
    General.Language = language;
    SetCurrentLanguage(General.Language.c_str());
}

} // namespace

void LoadSettingsFromIniPath() {
    Playback.DeviceName = IniGetString(L"Playback", L"DeviceName", L"", 256);
    for (const Key& key : kKeysBeforeYouTube) LoadKey(key);

    // The stored path is never used: yt-dlp is searched afresh at every start.
    IniGetString(L"YouTube", L"YtdlpPath", L"", 512);
    SetYtdlpPath(FindYtdlp());
    LoadApiKey();

    for (const Key& key : kKeysAfterYouTube) LoadKey(key);

    LoadSwitchedChoice(L"Movement", kSeekKeyNames, Movement.SeekEnabled, kSeekStepCount, L"CurrentSeek",
                       &Movement.CurrentSeek, 1);
    LoadKey(kChapterSeekKey);

    LoadSwitchedChoice(L"Effects", kStreamParameterKeys, StreamParameterEnabled, 4, L"CurrentEffect",
                       &Effects.CurrentEffect, 0);
    LoadKey(kRateStepModeKey);

    for (const Key& key : kVideoKeys) LoadKey(key);
    PickLanguage();
    LoadServiceSettings();
}

void LoadSettings() {
    ComputeIniPath();
    IniRemoveLeftoverCopies();
    LoadSettingsFromIniPath();
}

void StoreSettings() {
    IniSetString(L"Playback", L"DeviceName", Playback.DeviceName);
    for (const Key& key : kKeysBeforeYouTube) SaveKey(key);
    IniSetString(L"YouTube", L"YtdlpPath", GetYtdlpPath());
    SaveApiKey();
    for (const Key& key : kKeysAfterYouTube) SaveKey(key);
    for (int i = 0; i < kSeekStepCount; ++i) {
        IniSetBool(L"Movement", kSeekKeyNames[i], Movement.SeekEnabled[i]);
    }
    SaveKey(kChapterSeekKey);
    IniSetInt(L"Movement", L"CurrentSeek", Movement.CurrentSeek);
    for (int i = 0; i < 4; ++i) IniSetBool(L"Effects", kStreamParameterKeys[i], StreamParameterEnabled[i]);
    IniSetInt(L"Effects", L"CurrentEffect", Effects.CurrentEffect);
    SaveKey(kRateStepModeKey);

    SaveEffectSettings();

    for (const Key& key : kVideoKeys) SaveKey(key);
    wchar_t language[8] = {};
    MultiByteToWideChar(CP_UTF8, 0, General.Language.c_str(), -1, language, 8);
    language[7] = L'\0';
    IniSetString(L"General", L"Language", language);
}

bool SaveSettings() {
    StoreSettings();
    // One write of the whole file, with every key other code set meanwhile.
    const bool saved = IniSave();
    NoteSettingsSaveResult(saved);
    return saved;
}
