#pragma once
// The frame the Bookmarks and Song History dialogs share: a modal, resizable
// dialog (at least 300 by 200) around one list box that takes its own keys,
// Escape among them, which closes the dialog as Cancel does. UI thread only.
#include <windows.h>

struct ListDialog {
    int templateId = 0;
    int listId = 0;
    // Enter goes to the list's keys instead of the default button.
    bool listTakesEnter = false;
    // Fills the dialog; the list has the focus afterwards.
    void (*init)(HWND dialog) = nullptr;
    // Places the controls in a client area of this size.
    void (*layOut)(HWND dialog, int width, int height) = nullptr;
    // A command from one of the dialog's controls (Cancel is the frame's);
    // true when handled.
    bool (*command)(HWND dialog, int id, int code) = nullptr;
    // A WM_KEYDOWN or WM_CHAR of the list other than Escape; true when it
    // is handled and the list must not see it.
    bool (*listKey)(HWND dialog, HWND list, UINT message, WPARAM key) = nullptr;
};

// Shows the dialog, owned by the main window, until it ends; its result
// (2 when cancelled).
INT_PTR RunListDialog(const ListDialog& dialog);
