#pragma once
// The main window's menu bar (menu 100). UI thread only.
#include <windows.h>

// Gives a freshly loaded or rebuilt menu bar its run-time state: the shuffle
// check mark and the texts of the current language. The caller redraws it.
void PrepareMainMenu(HMENU menu);

// Replaces the window's menu bar with a fresh copy of menu 100, prepared as
// above, and redraws it. Menus are translated from their English texts, so
// this is how a change of language reaches a menu already translated into
// the other one. A window that has no menu bar at the moment (fullscreen
// video takes it away) is left without one.
void RebuildMainMenu(HWND window);
