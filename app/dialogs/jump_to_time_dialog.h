#pragma once
// Jump to Time (dialog 660): asks for a time and seeks there. UI thread.
#include <windows.h>

#include <string>

// Runs the modal dialog owned by MainWindow and seeks to the time entered.
void JumpToTime();
INT_PTR CALLBACK JumpToTimeDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// Seconds for the text typed into the dialog: "h:m:s", "m:s" or a plain
// number of seconds (fields are not limited to a range: 0:90 is 90 s);
// -1 for anything else. Computed in double, so no field can overflow.
double ParseJumpTime(const std::wstring& text);
// Text the edit field starts with: "m:ss" below an hour, "h:mm:ss" from it.
std::wstring FormatJumpTime(double positionSeconds);
