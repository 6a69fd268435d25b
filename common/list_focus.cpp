// Keeping a list box's focused row selected, through a subclass of the list.
#include "common/list_focus.h"

#include <commctrl.h>

#include <new>

namespace {

constexpr UINT_PTR kSubclassId = 0x4C46;  // "LF"
// Marks a hooked list (the import library offers no GetWindowSubclass).
constexpr wchar_t kHookedProperty[] = L"QuavelleFocusedRowSelected";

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

// One per hooked list, freed with it.
struct ListState {
    bool checkPosted = false;  // one check for a whole fill of many rows
};

LRESULT CALLBACK FocusedRowProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* state = reinterpret_cast<ListState*>(data);
    switch (message) {
    case WM_SETFOCUS: SelectFocusedRow(list); break;
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_DELETESTRING:
    case LB_RESETCONTENT:
        if (!state->checkPosted && GetFocus() == list)
            state->checkPosted = PostMessageW(list, RowsChangedMessage(), 0, 0) != FALSE;
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(list, FocusedRowProc, kSubclassId);
        RemovePropW(list, kHookedProperty);
        delete state;
        break;
    default:
        if (message == RowsChangedMessage()) {
            state->checkPosted = false;
            if (GetFocus() == list) SelectFocusedRow(list);
            return 0;
        }
        break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

}  // namespace

bool KeepFocusedRowSelected(HWND list) {
    if (!list) return false;
    if (GetPropW(list, kHookedProperty)) return true;
    auto* state = new (std::nothrow) ListState;
    if (!state) return false;
    if (SetPropW(list, kHookedProperty, state) &&
        SetWindowSubclass(list, FocusedRowProc, kSubclassId, reinterpret_cast<DWORD_PTR>(state)))
        return true;
    RemovePropW(list, kHookedProperty);
    delete state;
    return false;
}
