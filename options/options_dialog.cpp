// The Options dialog (500): the procedure, its tabs, and the modal call.
// Opening fills it (options_open.cpp), OK applies and saves it
// (options_apply.cpp), Cancel only closes it. UI thread.
#include "options/options_dialog.h"

#include <commctrl.h>

#include <new>

#include "app/program/main_window.h"
#include "common/accessible_name.h"
#include "common/list_focus.h"
#include "options/options_internal.h"
#include "options/options_tabs.h"
#include "settings/localization.h"

namespace {

// Null before OnInitDialog has run, after WM_NCDESTROY, and when the state could not be allocated,
// so users of the result must allow for it.
OptionsDialogState* StateOf(HWND dialog) {
    return reinterpret_cast<OptionsDialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void OnInitDialog(HWND dialog) {
    auto* state = new (std::nothrow) OptionsDialogState();
    // Stored before filling, so that if FillOptionsDialog throws, WM_NCDESTROY still finds the
    // state and frees it.
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    // Stands in when the allocation failed: the dialog still fills, but the opened device is
    // forgotten and OK compares against -1.
    OptionsDialogState fallback;
    FillOptionsDialog(dialog, state ? *state : fallback);
    KeepFocusedRowSelected(GetDlgItem(dialog, IDC_OPT_HOTKEY_LIST));
    // Controls whose label a screen reader cannot find.
    SetAccessibleName(GetDlgItem(dialog, IDC_OPT_HOTKEY_LIST), TranslateText("Global Hotkeys"));
    SetAccessibleName(GetDlgItem(dialog, IDC_OPT_IR_BROWSE), TranslateText("Browse for impulse response file"));
}

// Commands of the dialog's controls; false for identifiers it does not handle.
bool OnCommand(HWND dialog, int id, int code) {
    switch (id) {
    case IDOK: {
        OptionsDialogState fallback;
        OptionsDialogState* state = StateOf(dialog);
        // Applied before EndDialog, while the controls can still be read. If this throws,
        // OptionsDlgProc catches it and EndDialog is not reached: the dialog stays open, and the
        // settings applied up to then keep their new values.
        ApplyOptionsDialog(dialog, state ? *state : fallback);
        EndDialog(dialog, IDOK);
        return true;
    }
    // Esc arrives here as well. Nothing is restored, so what the hotkey, impulse response and
    // order buttons have already changed remains.
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return true;
    case IDC_OPT_HOTKEY_ADD: AddHotkey(dialog); return true;
    case IDC_OPT_HOTKEY_EDIT: EditHotkey(dialog); return true;
    case IDC_OPT_HOTKEY_REMOVE: RemoveHotkey(dialog); return true;
    case IDC_OPT_HOTKEYS_ENABLE: SwitchHotkeys(dialog); return true;
    case IDC_OPT_RESET_ORDER: ResetStationAndPodcastOrder(); return true;
    case IDC_OPT_IR_BROWSE: ChooseImpulseResponse(dialog); return true;
    case IDC_OPT_SOUNDFONT_BROWSE: ChooseSoundFont(dialog); return true;
    case IDC_OPT_RECORDING_BROWSE:
        ChooseFolder(dialog, IDC_OPT_RECORDING_FOLDER, "Select recording output folder");
        return true;
    case IDC_OPT_DOWNLOADS_BROWSE:
        ChooseFolder(dialog, IDC_OPT_DOWNLOADS_FOLDER, "Select downloads folder");
        return true;
    case IDC_OPT_FORMAT:
        // The list also sends focus and drop-down notifications; those are taken as handled
        // without touching the bitrate list.
        if (code == CBN_SELCHANGE) {
            int format = 0;
            if (SelectedChoice(dialog, IDC_OPT_FORMAT, &format)) EnableBitrateFor(dialog, format);
        }
        return true;
    default: return false;
    }
}

} // namespace

void ShowOptionsTab(HWND dialog, int tab) {
    // Goes through the controls of all tabs, so the result does not depend on which tab was shown
    // before. A `tab` outside the range, such as -1 for no selection, hides them all. Identifiers
    // without a control are skipped.
    for (int i = 0; i < kOptionsTabCount; ++i) {
        for (int c = 0; c < kOptionsTabs[i].controlCount; ++c) {
            if (HWND control = GetDlgItem(dialog, kOptionsTabs[i].controls[c]))
                ShowWindow(control, i == tab ? SW_SHOW : SW_HIDE);
        }
    }
}

void InitOptionsDialogControls() {
    // Has to run before a dialog with these controls is created: a template naming an unregistered
    // class makes the creation fail. Repeated calls do no harm.
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_TAB_CLASSES | ICC_HOTKEY_CLASS};
    InitCommonControlsEx(&classes);
}

void ShowOptionsDialog() {
    InitOptionsDialogControls();
    // The result is not needed, since OK has applied and saved everything before the dialog ends.
    // MainWindow is the owner and stays disabled meanwhile.
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_OPTIONS), MainWindow, OptionsDlgProc, 0);
}

namespace {

INT_PTR OptionsDialogMessage(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // TRUE lets the system give the focus to the first control.
    case WM_INITDIALOG: OnInitDialog(dialog); return TRUE;
    case WM_COMMAND: return OnCommand(dialog, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // TCN_SELCHANGE comes after the selection has moved, so TCM_GETCURSEL already returns the
        // new tab.
        if (header && header->idFrom == IDC_OPT_TABS && header->code == TCN_SELCHANGE)
            ShowOptionsTab(dialog, static_cast<int>(SendDlgItemMessageW(dialog, IDC_OPT_TABS, TCM_GETCURSEL, 0, 0)));
        return FALSE;
    }
    case WM_NCDESTROY:
        // The window's last message, so no later one can need the state. Deleting null is
        // harmless, and clearing the slot keeps StateOf from returning a freed pointer.
        delete StateOf(dialog);
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        return FALSE;
    default: return FALSE;
    }
}

} // namespace

INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Out of memory while filling or applying leaves the dialog as it is
    // rather than unwinding through the system's dialog manager.
    try {
        return OptionsDialogMessage(dialog, msg, wParam, lParam);
    } catch (...) {
        return FALSE;
    }
}
