// The presets' menu and the naming dialog: the user's side of audio/presets.
#include "app/effects/preset_menu.h"

#include <algorithm>

#include "app/program/main_window.h"
#include "audio/presets.h"
#include "resources/command_ids.h"
#include "resources/preset_name_ids.h"
#include "settings/localization.h"
#include "speech/speech_queue.h"

namespace {

// The most presets listed for loading, and again for deletion. Each takes one command identifier
// counted from the first of its range, so both ranges need room for this many.
constexpr int kMenuNames = 100;

// Handed from the naming dialog to SavePresetCommand; empty after Cancel.
std::wstring PendingPresetName;

}  // namespace

// Returns a menu the caller must destroy, or null. A command carries only the position in names,
// so whoever handles it needs the names in the same order. Without presets a greyed line takes
// their place, and saving is still offered.
HMENU BuildPresetsMenu(const std::vector<std::wstring>& names) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    if (names.empty()) {
        AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, TranslateText("(No presets saved)"));
    } else {
        const int shown = std::min(static_cast<int>(names.size()), kMenuNames);
        for (int i = 0; i < shown; ++i) AppendMenuW(menu, MF_STRING, CMD_PRESET_LOAD_FIRST + i, names[i].c_str());
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        HMENU deletion = CreatePopupMenu();
        for (int i = 0; i < shown; ++i) AppendMenuW(deletion, MF_STRING, CMD_PRESET_DELETE_FIRST + i, names[i].c_str());
        // From here the submenu belongs to the menu and is destroyed with it.
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(deletion), TranslateText("&Delete preset"));
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, CMD_PRESET_SAVE, TranslateText("&Save current as new preset..."));
    return menu;
}

void ShowPresetsMenu(HWND owner) {
    std::vector<std::wstring> names;
    ReadPresetNames(names);
    HMENU menu = BuildPresetsMenu(names);
    if (!menu) return;
    RECT rect{};
    GetWindowRect(owner, &rect);
    POINT at{};
    GetCursorPos(&at);
    // Edges count as inside.
    if (at.x < rect.left || at.x > rect.right || at.y < rect.top || at.y > rect.bottom) at = {rect.left + 20, rect.top + 40};
    // The choice reaches the owner as a WM_COMMAND holding just the identifier, so the menu can be
    // destroyed right after.
    TrackPopupMenu(menu, TPM_LEFTBUTTON, at.x, at.y, 0, owner, nullptr);
    DestroyMenu(menu);
}

INT_PTR CALLBACK PresetNameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        TranslateDialog(dialog);
        SetFocus(GetDlgItem(dialog, IDC_PRESET_NAME_EDIT));
        return FALSE;  // the focus is set
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // One place more than the longest name, for the closing null; longer input is cut.
            wchar_t typed[kMaxPresetNameChars + 1] = {};
            GetDlgItemTextW(dialog, IDC_PRESET_NAME_EDIT, typed, kMaxPresetNameChars + 1);
            // The cleaned name may be empty. The dialog still closes with IDOK, and
            // SavePresetCommand then saves nothing.
            PendingPresetName = CleanPresetName(typed);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

void SavePresetCommand() {
    // Cancel leaves the name untouched, so one from an earlier call has to be cleared first.
    PendingPresetName.clear();
    const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PRESET_NAME), MainWindow,
                                           PresetNameDialogProc, 0);
    const std::wstring name = PendingPresetName;
    // This also covers a dialog that could not be created, whose result is not IDOK.
    if (result != IDOK || name.empty()) return;
    if (!SavePreset(name)) {
        SpeakWide(std::wstring(TranslateText("Preset could not be saved:")) + L" " + name, true);
        return;
    }
    SpeakWide(std::wstring(TranslateText("Saved preset")) + L" " + name, true);
}
