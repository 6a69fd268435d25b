// Registration of the global hotkeys for the main window.
#include "app/program/hotkey_registration.h"

#include <windows.h>

#include "app/program/main_window.h"
#include "settings/hotkeys.h"

namespace {

struct MediaKey {
    int id;
    UINT virtualKey;
};
const MediaKey kMediaKeys[] = {
    {HOTKEY_MEDIA_PLAY_PAUSE, VK_MEDIA_PLAY_PAUSE},
    {HOTKEY_MEDIA_STOP, VK_MEDIA_STOP},
    {HOTKEY_MEDIA_PREV, VK_MEDIA_PREV_TRACK},
    {HOTKEY_MEDIA_NEXT, VK_MEDIA_NEXT_TRACK},
};

}  // namespace

void RegisterHotkeys() {
    if (!MainWindow) return;
    for (const MediaKey& key : kMediaKeys) RegisterHotKey(MainWindow, key.id, 0, key.virtualKey);
    if (!HotkeysEnabled) return;
    // A refusal (another program holds the combination) is not reported.
    for (const Hotkey& hotkey : Hotkeys) RegisterHotKey(MainWindow, hotkey.id, hotkey.modifiers, hotkey.virtualKey);
}

void UnregisterUserHotkeys() {
    if (!MainWindow) return;
    for (const Hotkey& hotkey : Hotkeys) UnregisterHotKey(MainWindow, hotkey.id);
}

void UnregisterHotkeys() {
    if (!MainWindow) return;
    for (const MediaKey& key : kMediaKeys) UnregisterHotKey(MainWindow, key.id);
    UnregisterUserHotkeys();
}
