#pragma once
// Small text and time helpers shared by the whole player. They keep no state.
#include <windows.h>

#include <string>

// "m:ss" below an hour, "h:mm:ss" from an hour on. Fractions are dropped,
// negative and NaN times show as 0:00, times beyond the 32-bit range are
// clamped to its largest value.
std::wstring FormatTime(double seconds);

// The text after the last '\' or '/', the whole text when there is none.
std::wstring GetFileNameFromPath(const std::wstring& path);

// UTF-8 <-> UTF-16. Invalid sequences are replaced by the system; text after
// an embedded zero is not converted; an empty input gives an empty result.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// Owner for message boxes: the active window of this thread (a dialog in
// front of the main window), else the main window.
HWND GetMessageBoxOwner();
