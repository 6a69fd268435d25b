#pragma once
// Small text and time helpers shared by the whole player. They keep no state.
#include <windows.h>

#include <string>

// GetFileNameFromPath, Utf8ToWide and WideToUtf8 are everyone's: they live in
// the shared layer and come with this header.
#include "common/file_names.h"
#include "common/text_conversion.h"

// "m:ss" below an hour, "h:mm:ss" from an hour on. Fractions are dropped,
// negative and NaN times show as 0:00, times beyond the 32-bit range are
// clamped to its largest value.
std::wstring FormatTime(double seconds);

// Owner for message boxes: the active window of this thread (a dialog in
// front of the main window), else the main window.
HWND GetMessageBoxOwner();
