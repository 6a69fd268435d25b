#pragma once
// The global hotkeys (settings/hotkeys.h) registered with the system for the
// main window, which receives them as WM_HOTKEY. User-interface thread only.

// Registers the media keys, and the user's hotkeys while HotkeysEnabled,
// for MainWindow (nothing before it exists). A combination another program
// has taken is not reported and stays in Hotkeys: the user's setting is
// not lost to another program, it only does nothing meanwhile.
void RegisterHotkeys();
// Releases the media keys and every user hotkey (main window destruction).
void UnregisterHotkeys();
// Releases the user hotkeys only; the media keys stay registered (the
// Options dialog's switch that turns global hotkeys off).
void UnregisterUserHotkeys();
