// Presets live in the settings document (settings/ini_file.h); a change is
// saved to the file at once. Numbers are written and read in the "C" locale
// whatever the user's locale says.
#include "audio/presets.h"

#include <algorithm>
#include <set>

#include "audio/effect_chain.h"
#include "audio/effect_parameters.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "settings/settings_text.h"

namespace {

constexpr wchar_t kListSection[] = L"Presets";
std::wstring PresetSectionName(const std::wstring& name) { return L"Preset_" + name; }

std::wstring ReadValue(const std::wstring& section, const std::wstring& key, const wchar_t* fallback, size_t width) {
    return IniGetString(section.c_str(), key.c_str(), fallback, width);
}

void WriteValue(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    IniSetString(section.c_str(), key.c_str(), value);
}

void DeleteKey(const std::wstring& section, const std::wstring& key) { IniDeleteKey(section.c_str(), key.c_str()); }

int ReadInt(const std::wstring& section, const std::wstring& key, int fallback) {
    return IniGetInt(section.c_str(), key.c_str(), fallback);
}

// A number of the section: `missing` for a missing or empty key, `damaged`
// for a text that is no number (a damaged value changes nothing).
float ReadNumber(const std::wstring& section, const std::wstring& key, float missing, float damaged) {
    const std::wstring text = ReadValue(section, key, L"", 64);
    if (text.empty()) return missing;
    double value = 0.0;
    return ParseLeadingNumber(text.c_str(), &value) ? static_cast<float>(value) : damaged;
}

std::wstring Numbered(const wchar_t* prefix, int n) { return prefix + std::to_wstring(n); }

// The indices n of the Name<n> keys in [Presets], in order. The list is
// bounded by the keys that are there, so a damaged Count cannot make a read
// or a rewrite run for billions of keys.
std::set<int> StoredNameIndices() {
    std::set<int> indices;
    for (const std::wstring& key : IniKeyNames(kListSection)) {
        if (key.size() <= 4 || _wcsnicmp(key.c_str(), L"Name", 4) != 0) continue;
        long long n = 0;
        bool digits = true;
        for (size_t i = 4; i < key.size() && digits; ++i) {
            digits = key[i] >= L'0' && key[i] <= L'9' && n < 100000000;
            n = n * 10 + (key[i] - L'0');
        }
        // Only the form that is written ("Name7", not "Name07").
        if (digits && Numbered(L"Name", static_cast<int>(n)) == L"Name" + key.substr(4)) indices.insert(static_cast<int>(n));
    }
    return indices;
}

// Names are written between double quotes: reading strips one pair of
// enclosing quotes, so a name that itself starts and ends with a quote
// comes back whole.
void WritePresetNames(const std::vector<std::wstring>& names) {
    const int oldCount = ReadInt(kListSection, L"Count", 0);
    for (int n : StoredNameIndices())
        if (n < oldCount) DeleteKey(kListSection, Numbered(L"Name", n));
    WriteValue(kListSection, L"Count", std::to_wstring(names.size()));
    for (size_t n = 0; n < names.size(); ++n) WriteValue(kListSection, Numbered(L"Name", static_cast<int>(n)), L"\"" + names[n] + L"\"");
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

void ReadPresetNames(std::vector<std::wstring>& names) {
    names.clear();
    const int count = ReadInt(kListSection, L"Count", 0);
    if (count <= 0) return;
    for (int n : StoredNameIndices()) {
        if (n >= count) break;
        std::wstring name = ReadValue(kListSection, Numbered(L"Name", n), L"", kMaxPresetNameChars + 1);
        if (!name.empty()) names.push_back(name);
    }
}

bool SavePreset(const std::wstring& name) {
    if (name.empty()) return false;
    const std::wstring section = PresetSectionName(name);
    for (int n = 0; n < 4; ++n) WriteValue(section, Numbered(L"StreamEnabled", n), StreamParameterEnabled[n] ? L"1" : L"0");
    WriteValue(section, L"Pitch", FormatDecimal(Playback.Pitch, 4));
    WriteValue(section, L"Tempo", FormatDecimal(Playback.Tempo, 4));
    WriteValue(section, L"Rate", FormatDecimal(Playback.Rate, 4));
    WriteValue(section, L"ReverbAlgorithm", std::to_wstring(CurrentReverbAlgorithm));
    // Entry 0 is written for the file's sake; the reverb comes back through ReverbAlgorithm.
    for (int n = 0; n < 8; ++n) WriteValue(section, Numbered(L"DSPEnabled", n), IsEffectGroupEnabled(n) ? L"1" : L"0");
    for (int id = 1; id < kEffectParameterCount; ++id) WriteValue(section, Numbered(L"Param", id), FormatDecimal(GetEffectParameter(id), 6));
    std::vector<std::wstring> names;
    ReadPresetNames(names);
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
        WritePresetNames(names);
    }
    return IniSave();
}

bool LoadPreset(const std::wstring& name) {
    if (name.empty()) return false;
    const std::wstring section = PresetSectionName(name);
    if (ReadValue(section, L"Pitch", L"__MISSING__", 64) == L"__MISSING__") return false;
    // Stored as they are; SetEffectParameter below clamps and applies them.
    Playback.Pitch = ReadNumber(section, L"Pitch", 0.0f, Playback.Pitch);
    Playback.Tempo = ReadNumber(section, L"Tempo", 0.0f, Playback.Tempo);
    Playback.Rate = ReadNumber(section, L"Rate", 1.0f, Playback.Rate);
    for (int n = 0; n < 4; ++n)
        StreamParameterEnabled[n] = ReadInt(section, Numbered(L"StreamEnabled", n), StreamParameterEnabled[n] ? 1 : 0) != 0;
    SetReverbAlgorithm(std::clamp(ReadInt(section, L"ReverbAlgorithm", CurrentReverbAlgorithm), 0, 3));
    for (int group = 1; group < 8; ++group)
        SetEffectGroupEnabled(group, ReadInt(section, Numbered(L"DSPEnabled", group), IsEffectGroupEnabled(group) ? 1 : 0) != 0);
    for (int id = 1; id < kEffectParameterCount; ++id)
        SetEffectParameter(id, ReadNumber(section, Numbered(L"Param", id), GetEffectParameter(id), GetEffectParameter(id)));
    return true;
}

bool DeletePreset(const std::wstring& name) {
    if (name.empty()) return false;
    IniDeleteSection(PresetSectionName(name).c_str());
    std::vector<std::wstring> names;
    ReadPresetNames(names);
    const size_t before = names.size();
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
    const bool removed = names.size() != before;
    if (removed) WritePresetNames(names);
    IniSave();
    return removed;
}

std::wstring CleanPresetName(const std::wstring& typed) {
    size_t first = 0, last = typed.size();
    while (first < last && IsBlank(typed[first])) ++first;
    while (last > first && IsBlank(typed[last - 1])) --last;
    std::wstring name = typed.substr(first, last - first);
    for (wchar_t& c : name)
        if (c == L'\r' || c == L'\n' || c == L'=' || c == L'[' || c == L']') c = L'_';
    return name;
}
