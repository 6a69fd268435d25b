// The hotkey dialog (600): one action and one key combination for the
// Global Hotkeys tab. UI thread.
#include "options/hotkey_dialog.h"

#include <commctrl.h>

#include "resources/options_dialog_ids.h"
#include "settings/hotkeys.h"
#include "settings/localization.h"

namespace {

// The window property under this name holds a pointer to the caller's record, from WM_INITDIALOG
// to WM_DESTROY. The dialog does not own the record, which must outlive it.
constexpr wchar_t kDataProperty[] = L"QuavelleHotkeyData";

// The actions are added in table order and the list position serves as the action number, here and
// in ReadDialog, so the combo box must keep that order.
void FillDialog(HWND dialog, const HotkeyDialogData& data) {
    HWND actions = GetDlgItem(dialog, IDC_HOTKEY_ACTION);
    for (const HotkeyAction& action : HotkeyActions) {
        SendMessageW(actions, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(HotkeyActionText(action.name).c_str()));
    }
    SendMessageW(actions, CB_SETCURSEL, static_cast<WPARAM>(data.action), 0);
    // Key 0 means no combination yet, and the control stays empty.
    if (data.virtualKey != 0) {
        // The control has no Win key: a Win+ combination shows without it.
        WORD value = MAKEWORD(static_cast<BYTE>(data.virtualKey),
                              static_cast<BYTE>(HotkeyControlFlags(static_cast<unsigned int>(data.modifiers))));
        SendDlgItemMessageW(dialog, IDC_HOTKEY_KEY, HKM_SETHOTKEY, value, 0);
    }
    SetWindowTextW(dialog, TranslateText(data.editing ? "Edit Global Hotkey" : "Add Global Hotkey"));
}

// Reads the dialog into the record (also when it is refused) and tells
// whether it may close.
bool ReadDialog(HWND dialog, HotkeyDialogData& data) {
    data.action = static_cast<int>(SendDlgItemMessageW(dialog, IDC_HOTKEY_ACTION, CB_GETCURSEL, 0, 0));
    // The control packs the key into the low byte and its own modifier flags into the high byte.
    // It reports no Win key, so confirming a Win+ combination stores it without MOD_WIN.
    WORD value = LOWORD(SendDlgItemMessageW(dialog, IDC_HOTKEY_KEY, HKM_GETHOTKEY, 0, 0));
    data.virtualKey = LOBYTE(value);
    data.modifiers = static_cast<int>(ModifiersFromHotkeyControl(HIBYTE(value)));
    // Returning false leaves the dialog open for another try.
    if (data.virtualKey == 0) {
        const std::wstring caption = TranslateText("Error");
        MessageBoxW(dialog, TranslateText("Please enter a hotkey."), caption.c_str(), MB_ICONWARNING);
        return false;
    }
    if (data.modifiers == 0) {
        const std::wstring caption = TranslateText("Error");
        MessageBoxW(dialog, TranslateText("Global hotkeys require at least one modifier key (Ctrl, Alt, or Shift)."),
                    caption.c_str(), MB_ICONWARNING);
        return false;
    }
    return true;
}

INT_PTR HotkeyDialogMessage(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        // Comes before FillDialog, which sets the window title for adding or editing.
        TranslateDialog(dialog);
        auto* data = reinterpret_cast<HotkeyDialogData*>(lParam);
        SetPropW(dialog, kDataProperty, data);
        if (data) FillDialog(dialog, *data);
        return TRUE;
    }
    case WM_COMMAND: {
        auto* data = static_cast<HotkeyDialogData*>(GetPropW(dialog, kDataProperty));
        if (LOWORD(wParam) == IDOK) {
            // Without a record there is nothing to hand back, so OK then closes with the result of
            // a cancel.
            if (!data) EndDialog(dialog, 2);
            else if (ReadDialog(dialog, *data)) EndDialog(dialog, 1);
            return TRUE;
        }
        // Esc and the close box arrive here as well. An earlier refused OK may already have
        // changed the record, so the caller must go by the result, not by the record's contents.
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 2);
            return TRUE;
        }
        return FALSE;
    }
    case WM_DESTROY:
        // Windows expects a window's properties to be removed before the window is gone.
        RemovePropW(dialog, kDataProperty);
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

INT_PTR CALLBACK HotkeyDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    // No exception unwinds through the system's dialog manager.
    try {
        return HotkeyDialogMessage(dialog, msg, wParam, lParam);
    } catch (...) {
        // FALSE tells the dialog manager that the message was not handled.
        return FALSE;
    }
}

// The bits cannot be copied across, because Shift and Alt trade places: MOD_ALT is 1 and MOD_SHIFT
// 4, while HOTKEYF_SHIFT is 1 and HOTKEYF_ALT 4. Ctrl is 2 in both.
unsigned int HotkeyControlFlags(unsigned int modifiers) {
    unsigned int flags = 0;
    if (modifiers & MOD_SHIFT) flags |= HOTKEYF_SHIFT;
    if (modifiers & MOD_CONTROL) flags |= HOTKEYF_CONTROL;
    if (modifiers & MOD_ALT) flags |= HOTKEYF_ALT;
    return flags;
}

unsigned int ModifiersFromHotkeyControl(unsigned int flags) {
    unsigned int modifiers = 0;
    if (flags & HOTKEYF_SHIFT) modifiers |= MOD_SHIFT;
    if (flags & HOTKEYF_CONTROL) modifiers |= MOD_CONTROL;
    if (flags & HOTKEYF_ALT) modifiers |= MOD_ALT;
    return modifiers;
}
