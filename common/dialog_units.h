#pragma once
// Layouts of resizable dialogs written in dialog units, the units of their
// templates, so a dialog made larger keeps the proportions (and the caption
// widths) it was designed with in every font and display scaling. UI thread.
#include <windows.h>

// The dialog's client area in its dialog units.
SIZE DialogClientUnits(HWND dialog);

// Moves control `id` of the dialog to x, y with size cx by cy, all in dialog
// units (a negative size counts as 0), without repainting.
void PlaceInDialogUnits(HWND dialog, int id, int x, int y, int cx, int cy);
