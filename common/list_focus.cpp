// Keeping a list box's focused row selected, through a subclass of the list.
// The list's procedure is replaced by hand, its state kept in this thread's
// table: every message to the list passes here, and under Wine a window
// property or a comctl32 subclass costs a server call per message, which a
// fill of ten thousand rows would feel.
#include "common/list_focus.h"

#include <unordered_map>

namespace {

// Posted to the list after its rows changed while it had the focus, so the
// check runs once the caller has filled it and chosen its own selection.
UINT RowsChangedMessage() {
    static const UINT message = RegisterWindowMessageW(L"QuavelleListRowsChanged");
    return message;
}

void SelectFocusedRow(HWND list) {
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    if (count <= 0) return;
    LRESULT caret = SendMessageW(list, LB_GETCARETINDEX, 0, 0);
    if (caret < 0 || caret >= count) caret = 0;
    const LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
    if (!(style & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL))) {
        const LRESULT selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
        if (selected < 0) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(caret), 0);
        else if (selected != caret) SendMessageW(list, LB_SETCARETINDEX, static_cast<WPARAM>(selected), FALSE);
        return;
    }
    if (SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(caret), 0) > 0) return;
    int first = -1;
    if (SendMessageW(list, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(&first)) == 1 && first >= 0)
        SendMessageW(list, LB_SETCARETINDEX, static_cast<WPARAM>(first), FALSE);
    else
        SendMessageW(list, LB_SETSEL, TRUE, caret);
}

// One per hooked list of this thread, gone with the list.
struct ListHook {
    WNDPROC previous;
    bool focused;             // kept from the focus messages
    bool checkPosted = false; // one check for a whole fill of many rows
};
thread_local std::unordered_map<HWND, ListHook> Hooks;

LRESULT CALLBACK FocusedRowProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    auto found = Hooks.find(list);
    if (found == Hooks.end()) return DefWindowProcW(list, message, wParam, lParam);
    // Messages sent below come back here: the entry is looked up again
    // rather than held across them.
    const WNDPROC previous = found->second.previous;
    switch (message) {
    case WM_SETFOCUS:
        found->second.focused = true;
        SelectFocusedRow(list);
        break;
    case WM_KILLFOCUS: found->second.focused = false; break;
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_DELETESTRING:
    case LB_RESETCONTENT:
        if (found->second.focused && !found->second.checkPosted)
            found->second.checkPosted = PostMessageW(list, RowsChangedMessage(), 0, 0) != FALSE;
        break;
    case WM_NCDESTROY:
        Hooks.erase(found);
        if (GetWindowLongPtrW(list, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(FocusedRowProc))
            SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        break;
    default:
        if (message == RowsChangedMessage()) {
            found->second.checkPosted = false;
            if (found->second.focused) SelectFocusedRow(list);
            return 0;
        }
        break;
    }
    return CallWindowProcW(previous, list, message, wParam, lParam);
}

}  // namespace

bool KeepFocusedRowSelected(HWND list) {
    if (!list || !IsWindow(list)) return false;
    if (Hooks.count(list)) return true;
    const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(list, GWLP_WNDPROC));
    if (!previous) return false;
    try {
        Hooks.emplace(list, ListHook{previous, GetFocus() == list});
    } catch (...) {
        return false;
    }
    SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FocusedRowProc));
    return true;
}
