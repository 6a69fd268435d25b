#pragma once
// Global hotkeys: the four media keys and the user's own combinations from
// [Hotkeys], their action table and the texts shown for them. The main
// window registers them (app/program/hotkey_registration.h); the Options dialog
// edits them (options/hotkey_dialog.h). User-interface thread only.
#include <windows.h>

#include <string>
#include <vector>

// Media keys, registered without modifiers whenever the main window exists.
inline constexpr int HOTKEY_MEDIA_PLAY_PAUSE = 0x7F00;
inline constexpr int HOTKEY_MEDIA_STOP = 0x7F01;
inline constexpr int HOTKEY_MEDIA_PREV = 0x7F02;
inline constexpr int HOTKEY_MEDIA_NEXT = 0x7F03;

struct Hotkey {
    int id = 0;                 // identifier registered with the system
    unsigned int modifiers = 0; // MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8
    unsigned int virtualKey = 0;
    int action = 0;             // index into HotkeyActions
};

struct HotkeyAction {
    int commandId;              // WM_COMMAND identifier
    const wchar_t* name;        // English; shown through HotkeyActionText
};

inline constexpr int kHotkeyActionCount = 39;
extern const HotkeyAction HotkeyActions[kHotkeyActionCount];

extern std::vector<Hotkey> Hotkeys;  // in [Hotkeys] order
extern bool HotkeysEnabled;          // [Hotkeys] Enabled; user hotkeys only
extern int NextHotkeyId;             // starts at 1, never reused in a run

// Reads [Hotkeys] into HotkeysEnabled and Hotkeys; entries that do not hold
// three numbers or name no action are skipped and take no identifier.
// Start-up, before the main window exists.
void LoadHotkeys();
// Writes [Hotkeys] and saves the file at once. Entries past the new count
// stay in the file and are not read again.
void SaveHotkeys();

// "Ctrl+Alt+A": the modifiers in the order Ctrl, Alt, Shift, Win, then the
// system's name of the key, or "0x%02X" of the key when it has none.
std::wstring FormatHotkeyText(unsigned int modifiers, unsigned int virtualKey);
// A line of the Options list: "Ctrl+Alt+A - Play/Pause", the action's name
// in the active language.
std::wstring HotkeyLineText(const Hotkey& hotkey);
// An action's name (HotkeyAction::name) in the active language.
std::wstring HotkeyActionText(const wchar_t* name);

// "%u,%u,%d" of [Hotkeys] Hotkey<n>: modifiers, virtual key, action index.
// False when the text does not hold three numbers or the action is not one
// of HotkeyActions; the modifiers and the key are taken as they are.
bool ParseHotkeyEntry(const std::wstring& text, Hotkey* hotkey);
std::wstring FormatHotkeyEntry(const Hotkey& hotkey);
