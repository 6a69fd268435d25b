#pragma once
// The hotkey dialog (600) of the Global Hotkeys tab: one action and one key
// combination. User-interface thread only.
#include <windows.h>

// Record exchanged between the Options dialog and the hotkey dialog.
struct HotkeyDialogData {
    int modifiers = 0;
    int virtualKey = 0;
    int action = 0;
    bool editing = false;
};

// The hotkey control's modifier byte (HOTKEYF_*) for MOD_* bits and back;
// MOD_WIN and HOTKEYF_EXT have no counterpart and are dropped.
unsigned int HotkeyControlFlags(unsigned int modifiers);
unsigned int ModifiersFromHotkeyControl(unsigned int flags);

// Dialog 600, run modally with a HotkeyDialogData as its parameter: it
// starts from the record and writes back into it, so the caller keeps no
// other state. The result is 1 when the record holds the combination to
// keep, 2 when the user cancelled.
INT_PTR CALLBACK HotkeyDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
