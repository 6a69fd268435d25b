#pragma once
// Global hotkeys: the four media keys and the user's own combinations from
// [Hotkeys], registered with the system for the main window. User-interface
// thread only.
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

void LoadHotkeys();
void RegisterHotkeys();
void UnregisterHotkeys();
void SaveHotkeys();
std::wstring FormatHotkeyText(unsigned int modifiers, unsigned int virtualKey);
INT_PTR CALLBACK HotkeyDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
