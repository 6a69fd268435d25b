/*
 * Runs a modal dialog around one list box, with the content supplied by the callbacks of a
 * ListDialog. RunListDialog publishes that description in Running, and both window procedures read
 * it from there. The list box is subclassed so that its keys reach listKey before the list's own
 * procedure. Escape and Cancel are handled here and end the dialog with 2.
 */
#include "app/dialogs/list_dialog.h"

#include "app/program/main_window.h"
#include "common/list_focus.h"

namespace {

// The running dialog: list dialogs are modal, and only one runs at a time.
const ListDialog* Running = nullptr;
// The list's procedure from before ListProc took over; ListProc hands on to it whatever it does
// not consume.
WNDPROC ListPrevProc = nullptr;

LRESULT CALLBACK ListProc(HWND list, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        HWND dialog = GetParent(list);
        // Claims Escape, and Enter on request, from the dialog manager, which would otherwise turn
        // them into button commands. An unclaimed Enter goes to the default button.
        if (msg == WM_GETDLGCODE && lParam) {
            const MSG* message = reinterpret_cast<const MSG*>(lParam);
            if (message->message == WM_KEYDOWN &&
                (message->wParam == VK_ESCAPE || (Running->listTakesEnter && message->wParam == VK_RETURN)))
                return DLGC_WANTALLKEYS;
        }
        if (msg == WM_KEYDOWN && wParam == VK_ESCAPE) {
            EndDialog(dialog, 2);
            return 0;
        }
        // Swallows the character that follows the Escape key, so listKey and the list box never
        // see it.
        if (msg == WM_CHAR && wParam == 0x1B) return 0;
        if ((msg == WM_KEYDOWN || msg == WM_CHAR) && Running->listKey && Running->listKey(dialog, list, msg, wParam))
            return 0;
    } catch (...) {
        return 0;  // memory ran out: the key does nothing more
    }
    return CallWindowProcW(ListPrevProc, list, msg, wParam, lParam);
}

INT_PTR HandleMessage(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        HWND list = GetDlgItem(dialog, Running->listId);
        KeepFocusedRowSelected(list);
        ListPrevProc =
            reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc)));
        // init and layOut are called without a null test, so every ListDialog must set them;
        // command and listKey may stay null.
        Running->init(dialog);
        SetFocus(list);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 2);
            return TRUE;
        }
        return Running->command && Running->command(dialog, LOWORD(wParam), HIWORD(wParam));
    case WM_SIZE:
        // Minimising would hand layOut an empty client area.
        if (wParam != SIZE_MINIMIZED) {
            Running->layOut(dialog, LOWORD(lParam), HIWORD(lParam));
            InvalidateRect(dialog, nullptr, TRUE);
        }
        return TRUE;
    case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {300, 200};
        return TRUE;
    case WM_DESTROY:
        // The list still exists when its parent gets WM_DESTROY, so its former procedure can be
        // put back here.
        if (ListPrevProc)
            SetWindowLongPtrW(GetDlgItem(dialog, Running->listId), GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(ListPrevProc));
        ListPrevProc = nullptr;
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK ListDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        // Without a running description there is nothing to dispatch to, so the message gets
        // default handling.
        return Running ? HandleMessage(dialog, msg, wParam, lParam) : FALSE;
    } catch (...) {
        return FALSE;  // memory ran out: the message is left undone
    }
}

}  // namespace

INT_PTR RunListDialog(const ListDialog& dialog) {
    const ListDialog* outer = Running;
    // Set before the dialog is created, because WM_INITDIALOG already arrives inside the
    // DialogBoxParamW call. The previous value is put back once the dialog has ended, so no
    // pointer to the caller's object remains.
    Running = &dialog;
    const INT_PTR result =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialog.templateId), MainWindow, ListDialogProc, 0);
    Running = outer;
    return result;
}
