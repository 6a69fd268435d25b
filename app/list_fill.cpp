// List boxes filled in one pass.
#include "app/list_fill.h"

namespace {

void AddRows(HWND list, const std::vector<std::wstring>& lines, bool replace) {
    size_t chars = 0;
    // The extra one is each string's terminating zero: "ab" and "c" give 3 + 2 = 5 characters, so
    // 10 bytes are reserved below.
    for (const std::wstring& line : lines) chars += line.size() + 1;
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    if (replace) SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // Reserves memory up front so the adds need not keep reallocating; it adds no rows.
    SendMessageW(list, LB_INITSTORAGE, lines.size(), static_cast<LPARAM>(chars * sizeof(wchar_t)));
    for (const std::wstring& line : lines) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    // Turning redraw back on paints nothing by itself, so the rows added meanwhile need this.
    InvalidateRect(list, nullptr, TRUE);
}

}  // namespace

void FillListBox(HWND list, const std::vector<std::wstring>& lines) { AddRows(list, lines, true); }

void AppendListBoxRows(HWND list, const std::vector<std::wstring>& lines) { AddRows(list, lines, false); }
