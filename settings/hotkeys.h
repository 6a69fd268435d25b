#pragma once
// Global hotkeys: the four media keys and the user's own combinations from
// [Hotkeys], registered with the system for the main window, and the hotkey
// dialog (600) that edits one combination. User-interface thread only.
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
    const wchar_t* name;        // English, shown untranslated
};

inline constexpr int kHotkeyActionCount = 39;
extern const HotkeyAction HotkeyActions[kHotkeyActionCount];

// Record exchanged between the Options dialog and the hotkey dialog.
struct HotkeyDialogData {
    int modifiers = 0;
    int virtualKey = 0;
    int action = 0;
    bool editing = false;
};

extern std::vector<Hotkey> Hotkeys;  // in [Hotkeys] order
extern bool HotkeysEnabled;          // [Hotkeys] Enabled; user hotkeys only
extern int NextHotkeyId;             // starts at 1, never reused in a run

// Reads [Hotkeys] into HotkeysEnabled and Hotkeys; entries that do not hold
// three numbers or name no action are skipped and take no identifier.
// Start-up, before the main window exists.
void LoadHotkeys();
// Registers the media keys and, while HotkeysEnabled, every user hotkey for
// MainWindow. A combination the system refuses (another program holds it)
// stays in the list and simply does not fire. Nothing without MainWindow.
void RegisterHotkeys();
// Releases the media keys and every user hotkey (main window destruction).
void UnregisterHotkeys();
// Releases the user hotkeys only; the media keys stay registered (the
// Options dialog's switch that turns global hotkeys off).
void UnregisterUserHotkeys();
// Writes [Hotkeys] and saves the file at once. Entries past the new count
// stay in the file and are not read again.
void SaveHotkeys();

// "Ctrl+Alt+A": the modifiers in the order Ctrl, Alt, Shift, Win, then the
// system's name of the key, or "0x%02X" of the key when it has none.
std::wstring FormatHotkeyText(unsigned int modifiers, unsigned int virtualKey);
// A line of the Options list: "Ctrl+Alt+A - Play/Pause".
std::wstring HotkeyLineText(const Hotkey& hotkey);

// "%u,%u,%d" of [Hotkeys] Hotkey<n>: modifiers, virtual key, action index.
// False when the text does not hold three numbers or the action is not one
// of HotkeyActions; the modifiers and the key are taken as they are.
bool ParseHotkeyEntry(const std::wstring& text, Hotkey* hotkey);
std::wstring FormatHotkeyEntry(const Hotkey& hotkey);

// The hotkey control's modifier byte (HOTKEYF_*) for MOD_* bits and back;
// MOD_WIN and HOTKEYF_EXT have no counterpart and are dropped.
unsigned int HotkeyControlFlags(unsigned int modifiers);
unsigned int ModifiersFromHotkeyControl(unsigned int flags);

// The dialog procedure of dialog 600, opened modally with a HotkeyDialogData
// as its parameter; ends with 1 when the record holds a new hotkey, 2 on
// Cancel.
INT_PTR CALLBACK HotkeyDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
