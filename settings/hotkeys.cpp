// Global hotkeys: the action table, the records of [Hotkeys] and the text
// shown for a combination.
#include "settings/hotkeys.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "resources/command_ids.h"
#include "common/text_conversion.h"
#include "settings/ini_file.h"
#include "settings/localization.h"

// Turns the hotkey list into INI records and back, and into text to show. A record names its
// action by position in this table, counted from 0, not by command number, so moving or inserting
// a row gives stored hotkeys another action; new rows belong at the end. LoadHotkeys fills the
// shared list Hotkeys from the section, giving each entry that parses an id, and SaveHotkeys
// writes the list back numbered from 0. HotkeyLineText joins the key text and the translated
// action name for one entry.
const HotkeyAction HotkeyActions[kHotkeyActionCount] = {
    {CMD_PLAY_PAUSE, L"Play/Pause"},
    {CMD_PLAY, L"Play"},
    {CMD_PAUSE, L"Pause"},
    {CMD_STOP, L"Stop"},
    {CMD_PREVIOUS, L"Previous Track"},
    {CMD_NEXT, L"Next Track"},
    {CMD_SEEK_BACK, L"Seek Backward"},
    {CMD_SEEK_FORWARD, L"Seek Forward"},
    {CMD_PREV_SEEK_STEP, L"Previous Seek Unit"},
    {CMD_NEXT_SEEK_STEP, L"Next Seek Unit"},
    {CMD_SPEAK_SEEK_STEP, L"Speak Seek Unit"},
    {CMD_VOLUME_UP, L"Volume Up"},
    {CMD_VOLUME_DOWN, L"Volume Down"},
    {CMD_SPEAK_ELAPSED, L"Speak Elapsed"},
    {CMD_SPEAK_REMAINING, L"Speak Remaining"},
    {CMD_SPEAK_TOTAL, L"Speak Total"},
    {CMD_SPEAK_NOW_PLAYING, L"Speak Now Playing"},
    {CMD_PREV_EFFECT, L"Previous Effect"},
    {CMD_NEXT_EFFECT, L"Next Effect"},
    {CMD_EFFECT_UP, L"Increase Effect"},
    {CMD_EFFECT_DOWN, L"Decrease Effect"},
    {CMD_TOGGLE_VOLUME, L"Toggle Volume"},
    {CMD_TOGGLE_PITCH, L"Toggle Pitch"},
    {CMD_TOGGLE_TEMPO, L"Toggle Tempo"},
    {CMD_TOGGLE_RATE, L"Toggle Rate"},
    {CMD_TOGGLE_REVERB, L"Toggle Reverb"},
    {CMD_TOGGLE_ECHO, L"Toggle Echo"},
    {CMD_TOGGLE_EQ, L"Toggle EQ"},
    {CMD_TOGGLE_COMPRESSOR, L"Toggle Compressor"},
    {CMD_TOGGLE_STEREO_WIDTH, L"Toggle Stereo Width"},
    {CMD_TOGGLE_CENTER_CANCEL, L"Toggle Center Cancel"},
    // Convolution before 3D audio although their numbers run the other way.
    {CMD_TOGGLE_CONVOLUTION, L"Toggle Convolution Reverb"},
    {CMD_TOGGLE_3D_AUDIO, L"Toggle 3D Audio"},
    {CMD_TOGGLE_WINDOW, L"Toggle Window"},
    {CMD_YOUTUBE, L"YouTube Search"},
    {CMD_TOGGLE_RECORDING, L"Toggle Recording"},
    {CMD_SHUFFLE, L"Toggle Shuffle"},
    {CMD_DEVICE_MENU, L"Audio Device Menu"},
    {CMD_MUTE, L"Toggle Mute"},
};

std::vector<Hotkey> Hotkeys;
bool HotkeysEnabled = true;
// LoadHotkeys empties the list but does not reset this, so entries loaded again get new ids. The
// id is not part of the stored record.
int NextHotkeyId = 1;

namespace {

constexpr wchar_t kSection[] = L"Hotkeys";

std::wstring EntryKey(int n) { return L"Hotkey" + std::to_wstring(n); }

// The n of a key named "Hotkey<n>" (any case, n written without leading
// zeros, as SaveHotkeys writes it) when n < count; -1 otherwise.
int EntryIndex(const std::wstring& key, int count) {
    // In lower case, because each character of the key is lowered before it is compared.
    constexpr wchar_t kPrefix[] = L"hotkey";
    constexpr size_t kPrefixLength = 6;
    // At most ten digits get through, so n stays below 10,000,000,000 and cannot overflow the long
    // long.
    if (key.size() <= kPrefixLength || key.size() > kPrefixLength + 10) return -1;
    for (size_t i = 0; i < kPrefixLength; ++i) {
        if (std::towlower(key[i]) != kPrefix[i]) return -1;
    }
    long long n = 0;
    for (size_t i = kPrefixLength; i < key.size(); ++i) {
        if (key[i] < L'0' || key[i] > L'9') return -1;
        n = n * 10 + (key[i] - L'0');
    }
    // "Hotkey0" passes, "Hotkey07" does not: LoadHotkeys would look up 7 as "Hotkey7", which is a
    // different key.
    if (key[kPrefixLength] == L'0' && key.size() > kPrefixLength + 1) return -1;
    // Compared before narrowing, so the cast only sees values below an int. A zero or negative
    // count accepts nothing.
    return n < count ? static_cast<int>(n) : -1;
}

} // namespace

// "6,65,3" gives modifiers 6, key 65 and action 3 (Stop). The target is written only after every
// check has passed, so a refused record leaves it as it was; its id is left to the caller.
bool ParseHotkeyEntry(const std::wstring& text, Hotkey* hotkey) {
    unsigned int modifiers = 0, virtualKey = 0;
    int action = 0;
    if (std::swscanf(text.c_str(), L"%u,%u,%d", &modifiers, &virtualKey, &action) != 3) return false;
    if (action < 0 || action >= kHotkeyActionCount) return false;
    hotkey->modifiers = modifiers;
    hotkey->virtualKey = virtualKey;
    hotkey->action = action;
    return true;
}

std::wstring FormatHotkeyEntry(const Hotkey& hotkey) {
    wchar_t text[64] = {};
    std::swprintf(text, 64, L"%u,%u,%d", hotkey.modifiers, hotkey.virtualKey, hotkey.action);
    return text;
}

void LoadHotkeys() {
    HotkeysEnabled = IniGetInt(kSection, L"Enabled", 1) != 0;
    Hotkeys.clear();
    int count = IniGetInt(kSection, L"Count", 0);
    // Only entries that exist are read, in the order of n: a damaged Count
    // (two billion) must not make the start walk through that many names.
    std::vector<int> present;
    for (const std::wstring& key : IniKeyNames(kSection)) {
        int n = EntryIndex(key, count);
        if (n >= 0) present.push_back(n);
    }
    std::sort(present.begin(), present.end());
    // Keys differing only in letter case give the same n, which would otherwise load one entry
    // twice. Removing them this way needs the sorted order.
    present.erase(std::unique(present.begin(), present.end()), present.end());
    for (int n : present) {
        Hotkey hotkey;
        // A record that does not parse is skipped without using up an id; the next SaveHotkeys
        // closes the gap in the numbering.
        if (!ParseHotkeyEntry(IniGetString(kSection, EntryKey(n).c_str(), L"", 64), &hotkey)) continue;
        hotkey.id = NextHotkeyId++;
        Hotkeys.push_back(hotkey);
    }
}

void SaveHotkeys() {
    IniSetBool(kSection, L"Enabled", HotkeysEnabled);
    // Also the bound for the next load: after going from five entries to three, Hotkey3 and
    // Hotkey4 are not removed here, but EntryIndex refuses them.
    IniSetInt(kSection, L"Count", static_cast<int>(Hotkeys.size()));
    for (size_t n = 0; n < Hotkeys.size(); ++n) {
        IniSetString(kSection, EntryKey(static_cast<int>(n)).c_str(), FormatHotkeyEntry(Hotkeys[n]));
    }
    IniSave();
}

std::wstring FormatHotkeyText(unsigned int modifiers, unsigned int virtualKey) {
    std::wstring text;
    if (modifiers & MOD_CONTROL) text += L"Ctrl+";
    if (modifiers & MOD_ALT) text += L"Alt+";
    if (modifiers & MOD_SHIFT) text += L"Shift+";
    if (modifiers & MOD_WIN) text += L"Win+";
    // Without the extended-key bit: arrows, Home, End and the like get the
    // numeric-pad names.
    LONG scanCode = static_cast<LONG>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC)) << 16;
    wchar_t name[64] = {};
    // A key without a name is shown by its code, so 179 becomes "0xB3".
    if (GetKeyNameTextW(scanCode, name, 64) <= 0 || name[0] == L'\0') {
        std::swprintf(name, 64, L"0x%02X", virtualKey);
    }
    return text + name;
}

std::wstring HotkeyLineText(const Hotkey& hotkey) {
    std::wstring line = FormatHotkeyText(hotkey.modifiers, hotkey.virtualKey) + L" - ";
    // An action outside the table leaves the line ending after the dash instead of reading past
    // the array.
    if (hotkey.action >= 0 && hotkey.action < kHotkeyActionCount) line += HotkeyActionText(HotkeyActions[hotkey.action].name);
    return line;
}

std::wstring HotkeyActionText(const wchar_t* name) {
    return name ? TranslateText(WideToUtf8(name)) : std::wstring();
}
