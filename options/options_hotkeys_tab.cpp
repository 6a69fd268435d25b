// The Global Hotkeys tab: its buttons change the hotkeys, their registration
// and [Hotkeys] at once; Cancel of the Options dialog does not undo them.
#include "app/program/hotkey_registration.h"
#include "app/program/main_window.h"
#include "options/hotkey_dialog.h"
#include "options/options_internal.h"
#include "settings/hotkeys.h"

namespace {

HWND HotkeyList(HWND dialog) { return GetDlgItem(dialog, IDC_OPT_HOTKEY_LIST); }

// The record of the selected line; -1 when none is selected.
int SelectedHotkey(HWND dialog) {
    // A line's position is its index in Hotkeys. The functions below keep the list and the vector
    // in the same order, which holds only while the list box does not sort. The range check guards
    // the vector against a line without a record.
    LRESULT line = SendMessageW(HotkeyList(dialog), LB_GETCURSEL, 0, 0);
    if (line == LB_ERR || line < 0 || line >= static_cast<LRESULT>(Hotkeys.size())) return -1;
    return static_cast<int>(line);
}

bool RunHotkeyDialog(HWND dialog, HotkeyDialogData& data) {
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    // Only a result of 1 counts as accepted; cancelling or failing to create the dialog leaves the
    // callers' records unchanged. `data` may live on the caller's stack because the call returns
    // only after the dialog has closed.
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_HOTKEY), dialog, HotkeyDlgProc,
                           reinterpret_cast<LPARAM>(&data)) == 1;
}

} // namespace

// Adds to whatever the list holds, so it is meant for one call per opening; a second would double
// the lines and break their match with Hotkeys.
void FillHotkeysTab(HWND dialog) {
    SetCheck(dialog, IDC_OPT_HOTKEYS_ENABLE, HotkeysEnabled);
    for (const Hotkey& hotkey : Hotkeys) {
        std::wstring line = HotkeyLineText(hotkey);
        SendMessageW(HotkeyList(dialog), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
}

void AddHotkey(HWND dialog) {
    HotkeyDialogData data;
    if (!RunHotkeyDialog(dialog, data)) return;
    Hotkey hotkey;
    // The number is taken only after the dialog was accepted, so cancelling uses none up.
    hotkey.id = NextHotkeyId++;
    hotkey.modifiers = static_cast<unsigned int>(data.modifiers);
    hotkey.virtualKey = static_cast<unsigned int>(data.virtualKey);
    hotkey.action = data.action;
    Hotkeys.push_back(hotkey);
    std::wstring line = HotkeyLineText(hotkey);
    SendMessageW(HotkeyList(dialog), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    // Neither call is told about the new record, so it must be in Hotkeys by now. The whole set is
    // released and registered again.
    UnregisterHotkeys();
    RegisterHotkeys();
    SaveHotkeys();
}

void EditHotkey(HWND dialog) {
    int index = SelectedHotkey(dialog);
    if (index < 0) return;
    const Hotkey& before = Hotkeys[static_cast<size_t>(index)];
    HotkeyDialogData data;
    data.modifiers = static_cast<int>(before.modifiers);
    data.virtualKey = static_cast<int>(before.virtualKey);
    data.action = before.action;
    data.editing = true;
    // The dialog runs its own message loop, during which Hotkeys could change. The index is
    // therefore checked again and the record fetched anew; `before` is not used past this point.
    if (!RunHotkeyDialog(dialog, data) || index >= static_cast<int>(Hotkeys.size())) return;
    Hotkey& hotkey = Hotkeys[static_cast<size_t>(index)];
    // The old combination is released before the new one is registered under the same id. Keeping
    // the id means the record remains the same hotkey to the rest of the program.
    if (MainWindow) UnregisterHotKey(MainWindow, hotkey.id);
    hotkey.modifiers = static_cast<unsigned int>(data.modifiers);
    hotkey.virtualKey = static_cast<unsigned int>(data.virtualKey);
    hotkey.action = data.action;
    // With hotkeys switched off the new combination is only stored; SwitchHotkeys registers it
    // later.
    if (HotkeysEnabled && MainWindow) RegisterHotKey(MainWindow, hotkey.id, hotkey.modifiers, hotkey.virtualKey);
    HWND list = HotkeyList(dialog);
    std::wstring line = HotkeyLineText(hotkey);
    // A list box cannot change a line's text in place, so the line is deleted and inserted at the
    // same index. LB_INSERTSTRING does not sort, and the selection lost with the deletion is set
    // again.
    SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(line.c_str()));
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SaveHotkeys();
}

void RemoveHotkey(HWND dialog) {
    int index = SelectedHotkey(dialog);
    if (index < 0) return;
    // Released before the erase, while the record's id can still be read.
    if (MainWindow) UnregisterHotKey(MainWindow, Hotkeys[static_cast<size_t>(index)].id);
    Hotkeys.erase(Hotkeys.begin() + index);
    HWND list = HotkeyList(dialog);
    SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    if (!Hotkeys.empty()) {
        // The selection stays at the same position, or moves to the new last line. Of three
        // records, removing index 0 selects 0, the former second; removing index 2 leaves two and
        // selects 1.
        int next = index < static_cast<int>(Hotkeys.size()) ? index : static_cast<int>(Hotkeys.size()) - 1;
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(next), 0);
    }
    SaveHotkeys();
}

// Turning global hotkeys off releases the user's combinations only: the
// media keys stay, as they do at start-up with the option off.
void SwitchHotkeys(HWND dialog) {
    bool on = IsChecked(dialog, IDC_OPT_HOTKEYS_ENABLE);
    // OnCommand passes on every notification of the box, not only clicks; an unchanged state must
    // not register or save again.
    if (on == HotkeysEnabled) return;
    HotkeysEnabled = on;
    if (on) RegisterHotkeys();
    else UnregisterUserHotkeys();
    SaveHotkeys();
}
