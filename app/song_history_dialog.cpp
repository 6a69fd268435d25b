// The Song History dialog (991). UI thread only.
#include "app/bookmarks_dialog.h"

#include <windows.h>

#include <ctime>

#include "app/clipboard_text.h"
#include "app/main_window.h"
#include "app/text_helpers.h"
#include "resources/bookmarks_ids.h"
#include "settings/database.h"
#include "settings/localization.h"

namespace {

// Row n of the list box must be element n here: FillSongHistory builds both in one loop and
// CopySelected uses the selected row as an index. A list style that sorts its rows would break the
// match and copy the wrong title.
std::vector<SongHistoryEntry> SongHistoryEntries;
WNDPROC SongHistoryListPrevProc = nullptr;

// Gives an empty string when localtime_s rejects the timestamp, so that row shows only its title.
// The format needs 19 characters, as in 2024-03-05 07:08:09, so 32 leaves room.
std::wstring LocalTimeText(int64_t timestamp) {
    time_t t = static_cast<time_t>(timestamp);
    tm local{};
    if (localtime_s(&local, &t) != 0) return std::wstring();
    wchar_t text[32] = {};
    wcsftime(text, 32, L"%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void FillSongHistory(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_SONG_HISTORY_LIST);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    SongHistoryEntries = GetSongHistory();
    for (const SongHistoryEntry& entry : SongHistoryEntries) {
        std::wstring line = entry.title + L"\t" + LocalTimeText(entry.timestamp);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    // Selecting the first row lets Copy work at once, with no arrow key pressed first.
    if (!SongHistoryEntries.empty()) SendMessageW(list, LB_SETCURSEL, 0, 0);
}

void CopyToClipboard(HWND owner, const std::wstring& text) {
    if (text.empty()) return;
    if (PutTextOnClipboard(owner, text)) SayTranslated("Song copied");
}

void CopySelected(HWND dialog) {
    int row = static_cast<int>(SendDlgItemMessageW(dialog, IDC_SONG_HISTORY_LIST, LB_GETCURSEL, 0, 0));
    // With no selection LB_GETCURSEL gives LB_ERR (-1), which must be refused before the cast to
    // size_t makes it a huge index.
    if (row >= 0 && row < static_cast<int>(SongHistoryEntries.size()))
        CopyToClipboard(dialog, SongHistoryEntries[static_cast<size_t>(row)].title);
}

LRESULT CALLBACK SongHistoryListProc(HWND list, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        HWND dialog = GetParent(list);
        // The dialog manager asks this before acting on a key itself. Claiming Escape alone brings
        // it to the WM_KEYDOWN test below, while Tab and the other keys keep their usual dialog
        // handling.
        if (msg == WM_GETDLGCODE && lParam) {
            const MSG* message = reinterpret_cast<const MSG*>(lParam);
            if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) return DLGC_WANTALLKEYS;
        }
        if (msg == WM_KEYDOWN && wParam == VK_ESCAPE) {
            EndDialog(dialog, 2);
            return 0;
        }
        if (msg == WM_KEYDOWN && wParam == 'C' && GetKeyState(VK_CONTROL) < 0) {
            CopySelected(dialog);
            return 0;
        }
        // Ctrl+C also arrives as character 3, which the list box would otherwise take as typed
        // text to search its rows for.
        if (msg == WM_CHAR && wParam == 3) return 0;
    } catch (...) {
        return 0;  // memory ran out: the key does nothing more
    }
    return CallWindowProcW(SongHistoryListPrevProc, list, msg, wParam, lParam);
}

void LayOut(HWND dialog) {
    RECT client;
    GetClientRect(dialog, &client);
    const int w = client.right, h = client.bottom;
    // A 400 by 300 client area gives a list of 386 by 250 ending at y 272, with the buttons
    // starting at 278 and the right one at x 343.
    MoveWindow(GetDlgItem(dialog, IDC_SONG_HISTORY_LIST), 7, 22, w - 14, h - 50, FALSE);
    MoveWindow(GetDlgItem(dialog, IDC_SONG_HISTORY_COPY), 7, h - 22, 50, 14, FALSE);
    MoveWindow(GetDlgItem(dialog, IDC_SONG_HISTORY_CLEAR), 62, h - 22, 50, 14, FALSE);
    MoveWindow(GetDlgItem(dialog, IDCANCEL), w - 57, h - 22, 50, 14, FALSE);
    // The moves above pass FALSE and repaint nothing, so one repaint here covers them all.
    InvalidateRect(dialog, nullptr, TRUE);
}

INT_PTR HandleMessage(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        TranslateDialog(dialog);
        HWND list = GetDlgItem(dialog, IDC_SONG_HISTORY_LIST);
        int tabStop = 260;
        SendMessageW(list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabStop));
        // The returned procedure must be kept: SongHistoryListProc forwards to it every message it
        // doesn't handle.
        SongHistoryListPrevProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SongHistoryListProc)));
        FillSongHistory(dialog);
        SetFocus(list);
        // FALSE tells the dialog manager that the focus is already set; TRUE would let it choose a
        // control itself.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_SONG_HISTORY_COPY:
            CopySelected(dialog);
            return TRUE;
        case IDC_SONG_HISTORY_CLEAR:
            if (MessageBoxW(dialog, TranslateText("Clear all song history?"), TranslateText("Song History"),
                            MB_ICONQUESTION | MB_YESNO) == IDYES) {
                ClearSongHistory();
                FillSongHistory(dialog);
                SetFocus(GetDlgItem(dialog, IDC_SONG_HISTORY_LIST));
            }
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 2);
            return TRUE;
        }
        break;
    case WM_SIZE:
        // A minimized window has an empty client area, which would give the list a negative size.
        if (wParam != SIZE_MINIMIZED) LayOut(dialog);
        return TRUE;
    case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {300, 200};
        return TRUE;
    case WM_DESTROY:
        // The parent gets WM_DESTROY while its children still exist, so the list box can get its
        // own procedure back before the pointer is cleared.
        if (SongHistoryListPrevProc)
            SetWindowLongPtrW(GetDlgItem(dialog, IDC_SONG_HISTORY_LIST), GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(SongHistoryListPrevProc));
        SongHistoryListPrevProc = nullptr;
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK SongHistoryDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        return HandleMessage(dialog, msg, wParam, lParam);
    } catch (...) {
        return FALSE;  // memory ran out: the message is left undone
    }
}

}  // namespace

void ShowSongHistoryDialog() {
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SONG_HISTORY), MainWindow, SongHistoryDlgProc, 0);
    // The dialog is modal, so this runs after it has closed and nothing uses the rows any more.
    SongHistoryEntries.clear();
}
