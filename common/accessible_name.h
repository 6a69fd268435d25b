#pragma once
// An accessible name for a control that has no label a screen reader can
// find (a list after a tab strip, a "..." button, a read-only description),
// given without changing what the control draws. UI thread of the control.
#include <windows.h>

#include <string>

// From now on the control's accessibility object (OBJID_CLIENT, through
// WM_GETOBJECT) reports `name` as its own name; every other property is the
// system's. Calling it again replaces the name. False when the control could
// not be hooked (null window, no memory).
bool SetAccessibleName(HWND control, const std::wstring& name);
