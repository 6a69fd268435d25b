// The Options dialog. Not built yet: the command does nothing and the
// procedure closes any dialog it is given.
#include "settings/options_dialog.h"

// Not built yet: does nothing.
void ShowOptionsDialog() {}

// Not built yet: ends the dialog as cancelled.
INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}
