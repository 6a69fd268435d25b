#pragma once
// The command dispatch of the main window: every WM_COMMAND identifier (menu,
// accelerator table, tray menu, popups, global hotkeys, media keys, posts
// from other threads) arrives here. Identifiers live in resources/command_ids.h.
// UI thread only.
#include <windows.h>

#include "resources/command_ids.h"

// Carries out command `id` (the low word of WM_COMMAND's wParam). lParam is
// read only by CMD_NEXT (0: the next entry starts playing, otherwise it is
// loaded paused). Identifiers without a handler are ignored. The status bar
// is refreshed afterwards. The main window procedure returns 0 for every
// identifier after calling this.
void HandleCommand(int id, LPARAM lParam);

// Whether HandleCommand acts on `id` (in some state): the fixed identifiers
// and the run-time ranges. Lets the tests hold the menu and the accelerator
// table against the dispatch.
bool CommandHasHandler(int id);
