// The main window's menu bar: its check mark and translation, and a rebuild
// from the resource when the language changes.
#include "app/program/main_menu.h"

#include "resources/command_ids.h"
#include "settings/localization.h"
#include "settings/settings.h"

void PrepareMainMenu(HMENU menu) {
    if (!menu) return;
    CheckMenuItem(menu, CMD_SHUFFLE, MF_BYCOMMAND | (Playback.Shuffle ? MF_CHECKED : MF_UNCHECKED));
    TranslateMenu(menu);
}

void RebuildMainMenu(HWND window) {
    HMENU old = window ? GetMenu(window) : nullptr;
    if (!old) return;
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
    HMENU fresh = LoadMenuW(instance, MAKEINTRESOURCEW(IDR_MAIN_MENU));
    if (!fresh) return;
    PrepareMainMenu(fresh);
    if (!SetMenu(window, fresh)) {
        DestroyMenu(fresh);
        return;
    }
    // The Recent Files popup is refilled whenever a menu opens.
    DestroyMenu(old);
    DrawMenuBar(window);
}
