// Saved effect state, recent files, playlist state and per-file resume
// positions. Everything runs on the user-interface thread.
#include "settings/playback_state.h"

#include <windows.h>

#include <set>
#include <vector>

#include "app/audio_output.h"
#include "app/playlist_files.h"
#include "app/transport.h"
#include "audio/convolution.h"
#include "audio/effect_chain.h"
#include "audio/effect_parameters.h"
#include "audio/tempo_processor.h"
#include "settings/database.h"
#include "settings/resume_rules.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/settings_text.h"

std::wstring DSPEffectsConvolutionIR;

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

// The playing item's length and position through the tempo stage; false
// when resume positions are off or nothing is attached.
bool ResumeContext(double* length, double* position) {
    if (Playback.RememberPosMinutes == 0 || OutputStream == 0) return false;
    TempoProcessor* stage = GetTempoProcessor();
    if (!stage || !stage->IsActive()) return false;
    *length = stage->GetLength();
    *position = stage->GetPosition();
    return ResumeAllowedForLength(Playback.RememberPosMinutes, *length);
}

// The [Playlist] indices below count that exist in the file. Bounds the
// restore by what is stored, so a damaged TrackCount cannot make it loop
// for billions of keys.
std::set<size_t> StoredTrackIndices(int count) {
    std::set<size_t> indices;
    std::vector<wchar_t> names(64 * 1024);
    for (;;) {
        DWORD length = GetPrivateProfileStringW(L"Playlist", nullptr, L"", names.data(),
                                                static_cast<DWORD>(names.size()), IniPath.c_str());
        if (length + 2 < names.size() || names.size() >= (64u << 20)) break;
        names.resize(names.size() * 4);
    }
    for (const wchar_t* name = names.data(); *name; name += wcslen(name) + 1) {
        if (_wcsnicmp(name, L"Track", 5) != 0) continue;
        const wchar_t* digits = name + 5;
        if (!*digits) continue;
        size_t index = 0;
        bool valid = true;
        for (const wchar_t* p = digits; *p; ++p) {
            if (*p < L'0' || *p > L'9' || index > 100000000) {
                valid = false;
                break;
            }
            index = index * 10 + static_cast<size_t>(*p - L'0');
        }
        // Only the names the save writes ("Track7", not "Track07").
        if (valid && NumberedKey(L"Track", index) == std::wstring(L"Track") + digits &&
            index < static_cast<size_t>(count)) {
            indices.insert(index);
        }
    }
    return indices;
}

} // namespace

void LoadEffectSettings() {
    for (int group : {0, 1, 2, 3, 4, 5, 6, 7}) {
        SetEffectGroupEnabled(group, ReadIniInt(L"DSPEffects", kGroupKeys[group], 0) != 0);
    }
    DSPEffectsConvolutionIR = ReadIniString(L"DSPEffects", L"ConvolutionIR", L"", 260);
    if (!DSPEffectsConvolutionIR.empty()) {
        // A response that cannot be loaded stays named in the settings.
        if (ConvolutionEngine* engine = GetConvolutionEngine()) {
            LoadImpulseResponse(engine, DSPEffectsConvolutionIR);
        }
    }
    for (int id = kFirstEffectParameter; id <= kLastEffectParameter; ++id) {
        const EffectParameterInfo* row = FindEffectParameter(id);
        if (!row) continue;
        std::wstring text = ReadIniString(L"DSPParams", kParameterKeys[id - kFirstEffectParameter], L"", 32);
        float value = text.empty() ? row->defaultValue : static_cast<float>(ParseLeadingDouble(text.c_str()));
        SetEffectParameter(id, value);
    }
    RecentFiles.clear();
    for (int n = 0; n < kRecentFileKeys; ++n) {
        std::wstring file = ReadIniString(L"RecentFiles", NumberedKey(L"File", n).c_str(), L"", 260);
        if (!file.empty()) RecentFiles.push_back(file);
    }
}

void SaveEffectSettings() {
    for (int group : {0, 1, 2, 3, 4, 5, 6}) {
        WriteIniBool(L"DSPEffects", kGroupKeys[group], IsEffectGroupEnabled(group));
    }
    // ConvolutionIR belongs between Convolution and SpatialAudio.
    WriteIniString(L"DSPEffects", L"ConvolutionIR", DSPEffectsConvolutionIR);
    WriteIniBool(L"DSPEffects", kGroupKeys[7], IsEffectGroupEnabled(7));
    for (int id = kFirstEffectParameter; id <= kLastEffectParameter; ++id) {
        WriteIniString(L"DSPParams", kParameterKeys[id - kFirstEffectParameter],
                       FormatDecimal(GetEffectParameter(id), id == kDX8ReverbHFRatio ? 3 : 2));
    }
    // One write for the whole section: the old entries go, the list comes.
    std::wstring section;
    for (size_t i = 0; i < RecentFiles.size() && i < kRecentFileKeys; ++i) {
        section += NumberedKey(L"File", i) + L"=" + RecentFiles[i];
        section.push_back(L'\0');
    }
    section.push_back(L'\0');
    EnsureUnicodeIniFile();
    WritePrivateProfileSectionW(L"RecentFiles", section.c_str(), IniPath.c_str());
}

double GetResumePosition(const std::wstring& path) {
    double length = 0, position = 0;
    if (!ResumeContext(&length, &position)) return 0;
    return ResumePositionToUse(GetFilePosition(path), length);
}

void SaveResumePosition(const std::wstring& path) {
    double length = 0, position = 0;
    if (!ResumeContext(&length, &position)) return;
    SaveFilePosition(path, ResumePositionToStore(position, length));
}

void RestorePlaybackState() {
    if (!Playback.RememberState) return;
    int count = ReadIniInt(L"State", L"TrackCount", 0);
    int current = ReadIniInt(L"State", L"CurrentTrack", 0);
    CurrentPlaylist.clear();
    if (count > 0) {
        for (size_t i : StoredTrackIndices(count)) {
            std::wstring entry = ReadIniString(L"Playlist", NumberedKey(L"Track", i).c_str(), L"", 2048);
            if (!entry.empty()) CurrentPlaylist.push_back(entry);
        }
    }
    if (!CurrentPlaylist.empty()) {
        if (current < 0 || current >= static_cast<int>(CurrentPlaylist.size())) current = 0;
        CurrentIndex = current;
    } else {
        std::wstring last = ReadIniString(L"State", L"LastFile", L"", 2048);
        if (last.empty()) return;
        CurrentPlaylist.push_back(last);
        CurrentIndex = 0;
    }
    if (!OpenFile(CurrentPlaylist[CurrentIndex]) || IsLiveStream) return;
    double position = ParseLeadingDouble(ReadIniString(L"State", L"LastPosition", L"0", 32).c_str());
    if (position > 0) SeekTo(position);
}

void SavePlaybackState() {
    EnsureUnicodeIniFile();
    // The whole [Playlist] section in one write: every profile write rewrites
    // the file, so one write per entry grows with the square of the list.
    std::wstring section;
    if (Playback.RememberState) {
        for (size_t i = 0; i < CurrentPlaylist.size(); ++i) {
            section += NumberedKey(L"Track", i) + L"=" + CurrentPlaylist[i];
            section.push_back(L'\0');
        }
    }
    section.push_back(L'\0');
    WritePrivateProfileSectionW(L"Playlist", section.c_str(), IniPath.c_str());

    if (!Playback.RememberState) {
        WriteIniString(L"State", L"LastFile", L"");
        WriteIniString(L"State", L"LastPosition", L"0");
        WriteIniString(L"State", L"TrackCount", L"0");
        WriteIniString(L"State", L"CurrentTrack", L"0");
        return;
    }
    WriteIniInt(L"State", L"TrackCount", static_cast<int>(CurrentPlaylist.size()));
    WriteIniInt(L"State", L"CurrentTrack", CurrentIndex);
    bool inside = CurrentIndex >= 0 && CurrentIndex < static_cast<int>(CurrentPlaylist.size());
    WriteIniString(L"State", L"LastFile", inside ? CurrentPlaylist[CurrentIndex] : std::wstring());
    WriteIniString(L"State", L"LastPosition", inside ? FormatDecimal(GetPlaybackPosition(), 2) : L"0");
}
