#pragma once
// Putting text on the clipboard. UI thread only.
#include <windows.h>

#include <string>

// Replaces the clipboard's contents by the text; true when it is there. The
// memory is taken before the clipboard is touched, so a failure leaves the
// old contents in place (a refused SetClipboardData after EmptyClipboard
// cannot give them back, and the block is freed).
bool PutTextOnClipboard(HWND owner, const std::wstring& text);
