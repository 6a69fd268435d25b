#pragma once
// Filling a list box with many rows at once. Row by row, a list box in a
// shown dialog redraws itself and grows its storage at every row, which
// under Wine takes tens of milliseconds a row: a thousand bookmarks held the
// window for half a minute. UI thread only.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Replaces the rows of the list box by these lines, in one pass with its
// drawing off and the storage for all of them set aside first; the list is
// drawn once at the end.
void FillListBox(HWND list, const std::vector<std::wstring>& lines);
// The same, keeping the rows already there and adding these after them.
void AppendListBoxRows(HWND list, const std::vector<std::wstring>& lines);
// For lists that can run to a hundred thousand rows: adds the lines after
// the rows already there a slice at a time, the first at once and each next
// on a timer tick of the list's thread, so the window answers input and
// sent messages between slices. `done` runs after the last slice (at once
// when one slice holds them all). A new fill of the same list, or
// CancelListFill, drops one still going; a list destroyed meanwhile ends it
// without `done`.
void AppendListBoxRowsInSlices(HWND list, std::vector<std::wstring> lines, std::function<void()> done);
void CancelListFill(HWND list);
