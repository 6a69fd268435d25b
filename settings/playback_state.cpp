// Saved effect state, recent files, playlist state and per-file resume
// positions. Everything runs on the user-interface thread.
#include "settings/playback_state.h"

#include <algorithm>
#include <cwchar>
#include <utility>

#include "audio/convolution.h"
#include "audio/effect_chain.h"
#include "audio/effect_parameters.h"
#include "audio/tempo_processor.h"
#include "settings/database.h"
#include "settings/database_notice.h"
#include "settings/ini_file.h"
#include "settings/resume_rules.h"
#include "settings/settings.h"
#include "settings/settings_text.h"

std::wstring DSPEffectsConvolutionIR;
std::vector<std::wstring> RecentFiles;

namespace {

// Group keys of [DSPEffects] by group number 0..7.
const wchar_t* const kGroupKeys[8] = {L"Reverb",       L"Echo",         L"EQ",          L"Compressor",
                                      L"StereoWidth",  L"CenterCancel", L"Convolution", L"SpatialAudio"};

// [DSPParams] keys of effect parameters 4..37 in identifier order.
constexpr int kFirstEffectParameter = 4;
constexpr int kLastEffectParameter = 37;
const wchar_t* const kParameterKeys[kLastEffectParameter - kFirstEffectParameter + 1] = {
    L"ReverbMix",     L"ReverbRoom",      L"ReverbDamp",     L"DX8ReverbTime",   L"DX8ReverbHFRatio",
    L"DX8ReverbMix",  L"I3DL2Room",       L"I3DL2DecayTime", L"I3DL2Diffusion",  L"I3DL2Density",
    L"EchoDelay",     L"EchoFeedback",    L"EchoMix",        L"EQPreamp",        L"EQBass",
    L"EQMid",         L"EQTreble",        L"CompThreshold",  L"CompRatio",       L"CompAttack",
    L"CompRelease",   L"CompGain",        L"StereoWidth",    L"CenterCancel",    L"ConvolutionMix",
    L"ConvolutionGain", L"SpatialBlend",  L"SpatialWidth",   L"SpatialRotation", L"SpatialMode",
    L"SpatialRearCenter", L"SpatialX",    L"SpatialY",       L"SpatialZ",
};
constexpr int kDX8ReverbHFRatio = 8;
constexpr int kRecentFileKeys = 10;

std::wstring NumberedKey(const wchar_t* prefix, size_t n) { return prefix + std::to_wstring(n); }

constexpr size_t kStoredEntryWidth = kStoredEntryLength + 1;

// The playing item's length and position through the tempo stage; false
// when resume positions are off or no stream is attached to the stage.
bool ResumeContext(double* length, double* position) {
    if (Playback.RememberPosMinutes == 0) return false;
    TempoProcessor* stage = GetTempoProcessor();
    if (!stage || !stage->IsActive()) return false;
    *length = stage->GetLength();
    *position = stage->GetPosition();
    return ResumeAllowedForLength(Playback.RememberPosMinutes, *length);
}

// The index n of a key "Track<n>" as the save writes it (no leading zeros,
// "Track" in any case, as the key lookups match it); false for other keys.
bool TrackIndex(const std::wstring& key, size_t* index) {
    if (key.size() <= 5 || key.size() > 14 || _wcsnicmp(key.c_str(), L"Track", 5) != 0) return false;
    if (key[5] == L'0' && key.size() > 6) return false;
    size_t n = 0;
    for (size_t i = 5; i < key.size(); ++i) {
        if (key[i] < L'0' || key[i] > L'9') return false;
        n = n * 10 + static_cast<size_t>(key[i] - L'0');
    }
    *index = n;
    return true;
}

} // namespace

void LoadEffectSettings() {
    for (int group : {0, 1, 2, 3, 4, 5, 6, 7}) {
        SetEffectGroupEnabled(group, IniGetInt(L"DSPEffects", kGroupKeys[group], 0) != 0);
    }
    DSPEffectsConvolutionIR = IniGetString(L"DSPEffects", L"ConvolutionIR", L"", 260);
    if (!DSPEffectsConvolutionIR.empty()) {
        // A response that cannot be loaded stays named in the settings.
        if (ConvolutionEngine* engine = GetConvolutionEngine()) {
            LoadImpulseResponse(engine, DSPEffectsConvolutionIR);
        }
    }
    for (int id = kFirstEffectParameter; id <= kLastEffectParameter; ++id) {
        const EffectParameterInfo* row = FindEffectParameter(id);
        if (!row) continue;
        std::wstring text = IniGetString(L"DSPParams", kParameterKeys[id - kFirstEffectParameter], L"", 32);
        float value = text.empty() ? row->defaultValue : static_cast<float>(ParseLeadingDouble(text.c_str()));
        SetEffectParameter(id, value);
    }
    // As wide as the playlist's entries: a file that plays from the playlist
    // must open from the recent files too.
    RecentFiles.clear();
    for (int n = 0; n < kRecentFileKeys; ++n) {
        std::wstring file = IniGetString(L"RecentFiles", NumberedKey(L"File", n).c_str(), L"", kStoredEntryWidth);
        if (!file.empty()) RecentFiles.push_back(file);
    }
}

void SaveEffectSettings() {
    for (int group : {0, 1, 2, 3, 4, 5, 6}) {
        IniSetBool(L"DSPEffects", kGroupKeys[group], IsEffectGroupEnabled(group));
    }
    // ConvolutionIR belongs between Convolution and SpatialAudio.
    IniSetString(L"DSPEffects", L"ConvolutionIR", DSPEffectsConvolutionIR);
    IniSetBool(L"DSPEffects", kGroupKeys[7], IsEffectGroupEnabled(7));
    for (int id = kFirstEffectParameter; id <= kLastEffectParameter; ++id) {
        IniSetString(L"DSPParams", kParameterKeys[id - kFirstEffectParameter],
                     FormatDecimal(GetEffectParameter(id), id == kDX8ReverbHFRatio ? 3 : 2));
    }
    // The whole section at once: the old entries go, the list comes.
    std::vector<IniEntry> entries;
    for (size_t i = 0; i < RecentFiles.size() && i < kRecentFileKeys; ++i) {
        entries.push_back({NumberedKey(L"File", i), RecentFiles[i]});
    }
    IniWriteSection(L"RecentFiles", entries);
}

double GetResumePosition(const std::wstring& path) {
    double length = 0, position = 0;
    if (!ResumeContext(&length, &position)) return 0;
    return ResumePositionToUse(GetFilePosition(path), length);
}

void SaveResumePosition(const std::wstring& path) {
    double length = 0, position = 0;
    if (!ResumeContext(&length, &position)) return;
    NoteAutomaticDatabaseWrite(SaveFilePosition(path, ResumePositionToStore(position, length)));
}

SavedPlaybackState ReadSavedPlaybackState() {
    SavedPlaybackState saved;
    if (!Playback.RememberState) return saved;
    int count = IniGetInt(L"State", L"TrackCount", 0);
    int current = IniGetInt(L"State", L"CurrentTrack", 0);
    if (count > 0) {
        // One read of the whole section; only the entries below the count,
        // in index order. What is stored bounds the work, so a damaged
        // TrackCount cannot make it loop for billions of keys.
        std::vector<std::pair<size_t, std::wstring>> tracks;
        for (IniEntry& entry : IniReadSection(L"Playlist")) {
            size_t index = 0;
            if (!TrackIndex(entry.key, &index) || index >= static_cast<size_t>(count) || entry.value.empty()) continue;
            if (entry.value.size() > kStoredEntryLength) entry.value.resize(kStoredEntryLength);
            tracks.emplace_back(index, std::move(entry.value));
        }
        std::sort(tracks.begin(), tracks.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        saved.playlist.reserve(tracks.size());
        for (auto& track : tracks) saved.playlist.push_back(std::move(track.second));
    }
    if (!saved.playlist.empty()) {
        if (current < 0 || current >= static_cast<int>(saved.playlist.size())) current = 0;
        saved.current = current;
    } else {
        std::wstring last = IniGetString(L"State", L"LastFile", L"", kStoredEntryWidth);
        if (last.empty()) return saved;
        saved.playlist.push_back(last);
        saved.current = 0;
    }
    saved.position = ParseLeadingDouble(IniGetString(L"State", L"LastPosition", L"0", 32).c_str());
    return saved;
}

void WriteSavedPlaybackState(const std::vector<std::wstring>& playlist, int current, double position) {
    WriteSavedPlaybackState(playlist, current, position, Playback.RememberState);
}

void WriteSavedPlaybackState(const std::vector<std::wstring>& playlist, int current, double position,
                             bool rememberState) {
    std::vector<IniEntry> entries;
    if (rememberState) {
        entries.reserve(playlist.size());
        for (size_t i = 0; i < playlist.size(); ++i) entries.push_back({NumberedKey(L"Track", i), playlist[i]});
    }
    IniWriteSection(L"Playlist", entries);

    if (!rememberState) {
        IniSetString(L"State", L"LastFile", L"");
        IniSetString(L"State", L"LastPosition", L"0");
        IniSetString(L"State", L"TrackCount", L"0");
        IniSetString(L"State", L"CurrentTrack", L"0");
        return;
    }
    IniSetInt(L"State", L"TrackCount", static_cast<int>(playlist.size()));
    IniSetInt(L"State", L"CurrentTrack", current);
    bool inside = current >= 0 && current < static_cast<int>(playlist.size());
    IniSetString(L"State", L"LastFile", inside ? playlist[static_cast<size_t>(current)] : std::wstring());
    IniSetString(L"State", L"LastPosition", inside ? FormatDecimal(position, 2) : L"0");
}
