#pragma once
// An accessible name for a control that has no label a screen reader can
// find (a list after a tab strip, a "..." button, a read-only description),
// given without changing what the control draws. UI thread of the control.
#include <windows.h>

#include <string>

// From now on the control's accessibility object (OBJID_CLIENT) reports
// `name` as its own name; the object itself stays the system's, every
// other property and interface untouched. Calling it again replaces the
// name; the name goes with the control. False when the system would not
// take the name (null window, no annotation service).
bool SetAccessibleName(HWND control, const std::wstring& name);
