#pragma once
// A list box whose focused row is a selected row: a screen reader names the
// focused row, and Enter, Delete and Edit act on the selected one, so a
// focused row that is not selected is a row the user hears and cannot use.
// UI thread of the list.
#include <windows.h>

// From now on, when `list` takes the focus with rows in it, and when its rows
// change while it has the focus, its focused row (the caret) is made a
// selected row unless it is one already: a list of one selection selects the
// caret row, a list of several selects it when nothing is selected and else
// moves the caret to the first selected row, so a selection the user made
// stays. It is done as the focus arrives, before the list reports it, so the
// focus lands on a selected row; the parent is not told (no LBN_SELCHANGE),
// as for any selection made by the program. False when the list could not be
// hooked.
bool KeepFocusedRowSelected(HWND list);
