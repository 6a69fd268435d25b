// The Options dialog. Stands in for later work: the command does nothing
// yet and the procedure closes any dialog it is given.
#include "settings/options_dialog.h"

// Stand-in: no dialog is shown.
void ShowOptionsDialog() {}

// Stand-in: ends the dialog as cancelled.
INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}
