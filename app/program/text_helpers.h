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
// front of the main window), else the window last active in front of the
// main window while it is enabled (a modal dialog, for a box raised by a
// worker or while the player is in the background), else the main window.
HWND GetMessageBoxOwner();

// Speaks the translation of an English interface text, interrupting what is
// being said: the form of every command's spoken answer.
void SayTranslated(const char* englishText);

// "Removed %d cached files." style text with the first %d replaced by the
// number, at most `limit` - 1 characters. Used for translated formats, which
// are never handed to a printf-style function.
std::wstring FillCount(const std::wstring& format, long long value, size_t limit);
