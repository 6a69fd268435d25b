// The Playlist Manager dialog (930). UI thread only. The rows mirror
// CurrentPlaylist; timers and the next-track command may replace the
// playlist while the dialog's modal loop runs, so the rows are checked
// against the playlist before a key acts on them.
#include "app/dialogs/playlist_dialog.h"

#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdio>

#include "app/playing/audio_output.h"
#include "app/playing/transport.h"
#include "app/playlists/playlist_files.h"
#include "app/playlists/playlist_parsing.h"
#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "app/program/text_helpers.h"
#include "common/accessible_name.h"
#include "common/dialog_units.h"
#include "common/file_names.h"
#include "common/list_focus.h"
#include "common/whole_file.h"
#include "resources/playlist_manager_ids.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"

namespace {

HWND PlaylistDialog = nullptr;
HWND PlaylistListBox = nullptr;
WNDPROC PlaylistListPrevProc = nullptr;
// The playlist as the rows show it.
Playlist ShownPlaylist;

// The limit covers the number and dot as well as the name: in row 1 the prefix "1. " takes three
// characters and leaves 508 for the file name.
constexpr size_t kMaxRowChars = 511;

std::wstring RowText(size_t index, const std::wstring& entry) {
    std::wstring text = std::to_wstring(index + 1) + L". " + GetFileNameFromPath(entry);
    if (text.size() > kMaxRowChars) text.resize(kMaxRowChars);
    return text;
}

int RowCount() { return static_cast<int>(CurrentPlaylist.size()); }
// Tests an index against the live playlist, not against the rows in the list box, so it also gives
// the right answer after the playlist has shrunk behind the rows. An empty playlist accepts no
// index, and neither does -1.
bool IsEntryIndex(int index) { return index >= 0 && index < RowCount(); }

// Leaves one row selected with the caret on it, or no row at all when the row is out of range;
// callers pass -1 to ask for that.
void SelectOnly(HWND list, int row) {
    // An index of -1 addresses all rows of a multiple-selection list box, so this clears the whole
    // selection before one row is chosen.
    SendMessageW(list, LB_SETSEL, FALSE, -1);
    if (row < 0 || row >= static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0))) return;
    SendMessageW(list, LB_SETSEL, TRUE, row);
    SendMessageW(list, LB_SETCARETINDEX, row, FALSE);
}

// Rebuilds all rows from CurrentPlaylist and selects the given one. Code here that edits the
// playlist ends by calling this, so that the rows and ShownPlaylist match it again.
void FillPlaylistList(HWND list, int row) {
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // The second figure is a size in bytes: 48 a row holds 24 wide characters. It is only an
    // estimate to cut down reallocation; the list box still grows for longer names.
    SendMessageW(list, LB_INITSTORAGE, CurrentPlaylist.size(), CurrentPlaylist.size() * 48);
    for (size_t i = 0; i < CurrentPlaylist.size(); ++i)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(RowText(i, CurrentPlaylist[i]).c_str()));
    // This copy is what RowsAreCurrent compares later. An edit that refilled the rows without it
    // would make the next key look stale and be swallowed.
    ShownPlaylist = CurrentPlaylist;
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    SelectOnly(list, row);
}

// False after the playlist changed behind the dialog; the rows are then
// refilled and the key that found them stale does nothing else.
bool RowsAreCurrent(HWND list) {
    // Compares the entries themselves, so a replacement of the same length is noticed too.
    if (ShownPlaylist == CurrentPlaylist) return true;
    FillPlaylistList(list, Playback.PlaylistFollow ? CurrentIndex : -1);
    return false;
}

// Returns the selected rows in ascending order, which RemoveSelected and MoveSelected rely on:
// they take front() as the topmost row and walk backwards where indices would shift. An error from
// the list box, a negative count, gives an empty result.
std::vector<int> GetSelectedItems(HWND list) {
    int count = static_cast<int>(SendMessageW(list, LB_GETSELCOUNT, 0, 0));
    std::vector<int> rows(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0) {
        int got = static_cast<int>(SendMessageW(list, LB_GETSELITEMS, count, reinterpret_cast<LPARAM>(rows.data())));
        rows.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CaretRow(HWND list) { return static_cast<int>(SendMessageW(list, LB_GETCARETINDEX, 0, 0)); }

// When the request is ignored because of a connection in progress, nothing plays and the dialog
// stays open, so the key can be pressed again.
void PlayRowAndClose(int row) {
    if (IgnoredWhileConnecting()) return;
    PlayPlaylistItem(row, true);
    if (PlaylistDialog) EndDialog(PlaylistDialog, IDOK);
}

// Needs at least one row, since front() is read below. Erasing runs from the last row to the
// first, so the indices still to be handled stay valid: with rows 1 and 3 and CurrentIndex 4,
// erasing 3 makes it 3, and erasing 1 makes it 2.
void RemoveSelected(HWND list, const std::vector<int>& rows) {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        int index = *it;
        if (!IsEntryIndex(index)) continue;
        CurrentPlaylist.erase(CurrentPlaylist.begin() + index);
        if (CurrentIndex > index) {
            --CurrentIndex;
        } else if (CurrentIndex == index) {
            CurrentIndex = -1;
            // The entry that connects is gone: so is its connection.
            if (UrlOpenPending()) DropPendingUrlOpen();
        }
    }
    // The selection lands on the entry that moved up into the first gap, or on the new last row
    // when the end was removed. With nothing left this becomes -1 and no row is selected.
    int row = rows.front();
    if (row >= RowCount()) row = RowCount() - 1;
    FillPlaylistList(list, row);
    SpeakWide(TranslateCount("%d removed", static_cast<long long>(rows.size())), true);
}

// Shifts the selected entries by one place, with step -1 or +1. The caller has checked that the
// outermost row has room, so i + step stays inside the playlist. CurrentIndex follows its entry
// whether that entry is moved or is the neighbour swapped out of the way.
void MoveSelected(HWND list, const std::vector<int>& rows, int step) {
    auto moveOne = [&](int i) {
        std::swap(CurrentPlaylist[static_cast<size_t>(i)], CurrentPlaylist[static_cast<size_t>(i + step)]);
        if (CurrentIndex == i) CurrentIndex = i + step;
        else if (CurrentIndex == i + step) CurrentIndex = i;
    };
    // The row nearest the target goes first, so a block moves as a whole. Moving rows 2 and 3 up
    // swaps 2 with 1, then 3 with 2; in the other order the entry from row 3 would be carried to
    // row 1 and the one from row 2 would end where it began.
    if (step < 0)
        for (int i : rows) moveOne(i);
    else
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) moveOne(*it);
    FillPlaylistList(list, rows.front() + step);
    // The refill selected only the first moved row, so the others are selected again at their new
    // places; the next press then moves the same entries.
    for (int i : rows) SendMessageW(list, LB_SETSEL, TRUE, i + step);
}

void PasteAfterCaret(HWND list) {
    std::vector<std::wstring> entries;
    try {
        entries = ReadClipboardMedia();
    } catch (...) {
        return;  // memory ran out: the paste does nothing
    }
    if (entries.empty()) return;
    int caret = CaretRow(list);
    // Without a caret on an entry, as in an empty playlist, the paste goes to the end.
    int at = IsEntryIndex(caret) ? caret + 1 : RowCount();
    CurrentPlaylist.insert(CurrentPlaylist.begin() + at, entries.begin(), entries.end());
    const int count = static_cast<int>(entries.size());
    // Entries from the insertion point on have moved down: with the caret on row 2, three pasted
    // entries go in at 3 and a CurrentIndex of 5 becomes 8.
    if (CurrentIndex >= at) CurrentIndex += count;
    FillPlaylistList(list, at);
    SpeakWide(TranslateCount("%d files pasted", count), true);
}

// True when the key was handled here.
bool HandleListKey(HWND list, UINT msg, WPARAM key, LPARAM lParam) {
    // Bit 29 of lParam tells whether Alt was held. WM_SYSKEYDOWN also comes without it, for F10
    // for instance, and such keys are left to the list box.
    const bool alt = msg == WM_SYSKEYDOWN && (lParam & (1 << 29));
    if (msg == WM_SYSKEYDOWN && !alt) return false;
    // Escape is handled before the staleness check, so a changed playlist cannot keep the dialog
    // from closing.
    if (key == VK_ESCAPE && !alt) {
        EndDialog(PlaylistDialog, IDCANCEL);
        return true;
    }
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    // Keys not used here are sorted out first, so arrows and letters neither compare the playlists
    // nor trigger a refill.
    const bool ours = (!alt && (key == VK_RETURN || key == VK_DELETE || (ctrl && (key == 'A' || key == 'V')))) ||
                      (alt && (key == VK_UP || key == VK_DOWN));
    if (!ours) return false;
    // The key counts as handled although nothing was done: its row numbers referred to the old
    // playlist and could now mean other entries.
    if (!RowsAreCurrent(list)) return true;
    std::vector<int> rows = GetSelectedItems(list);
    if (!alt && key == VK_RETURN) {
        int caret = CaretRow(list);
        if (!IsEntryIndex(caret)) return false;
        PlayRowAndClose(caret);
        return true;
    }
    if (!alt && key == VK_DELETE) {
        if (rows.empty()) return false;
        RemoveSelected(list, rows);
        return true;
    }
    if (!alt && key == 'A') {
        SendMessageW(list, LB_SELITEMRANGEEX, 0, RowCount() - 1);
        return true;
    }
    if (!alt && key == 'V') {
        PasteAfterCaret(list);
        return true;
    }
    if (key == VK_UP) {
        // If the topmost selected row is already first, the whole block stays put instead of
        // closing up; false hands the key on to the list box. The check against the last row below
        // does the same for moving down.
        if (rows.empty() || rows.front() == 0) return false;
        MoveSelected(list, rows, -1);
        return true;
    }
    if (rows.empty() || rows.back() >= RowCount() - 1) return false;
    MoveSelected(list, rows, +1);
    return true;
}

// Stands in front of the list box's own procedure and passes on what it does not use. Exceptions
// are caught here because they must not travel through the window code that calls it.
LRESULT CALLBACK PlaylistListProc(HWND list, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        // The dialog manager asks this before translating a key. Claiming Enter and Escape brings
        // them to HandleListKey; otherwise they would become button commands of the dialog.
        if (msg == WM_GETDLGCODE && lParam) {
            const MSG* message = reinterpret_cast<const MSG*>(lParam);
            if (message->message == WM_KEYDOWN && (message->wParam == VK_RETURN || message->wParam == VK_ESCAPE))
                return DLGC_WANTALLKEYS;
        }
        if ((msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) && HandleListKey(list, msg, wParam, lParam)) return 0;
        // The characters of keys handled above would beep or search.
        if (msg == WM_CHAR && (wParam == L'\r' || wParam == 0x1B || wParam == 0x01 || wParam == 0x16)) return 0;
    } catch (...) {
        return 0;  // memory ran out while refilling: the key does nothing more
    }
    return CallWindowProcW(PlaylistListPrevProc, list, msg, wParam, lParam);
}

bool WritePlaylistFile(const std::wstring& path, const std::string& bytes) { return WriteWholeFile(path, bytes); }

void SavePlaylist(HWND dialog) {
    if (CurrentPlaylist.empty()) {
        MessageBoxW(dialog, TranslateText("Playlist is empty."), TranslateText("Save Playlist"), MB_ICONINFORMATION);
        return;
    }
    wchar_t path[MAX_PATH] = L"playlist.m3u";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = dialog;
    // The structure only points into this string, so it has to live until GetSaveFileNameW
    // returns. Name and pattern pairs are separated by null characters.
    const std::wstring filter =
        TranslateFilterNames(L"M3U Playlist (*.m3u)\0*.m3u\0M3U8 Playlist (*.m3u8)\0*.m3u8\0All Files (*.*)\0*.*\0");
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = L"m3u";
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    if (!GetSaveFileNameW(&ofn)) return;
    // The playlist is read after the file dialog closes, so the file gets the entries as they are
    // then, not as they were when saving began.
    if (!WritePlaylistFile(path, M3uFileBytes(CurrentPlaylist))) {
        MessageBoxW(dialog, TranslateText("Failed to save playlist."), TranslateText("Error"), MB_ICONERROR);
        return;
    }
    SayTranslated("Playlist saved");
}

// In dialog units, as the template lays it out at its first size.
void LayOut(HWND dialog) {
    const SIZE units = DialogClientUnits(dialog);
    const int w = units.cx, h = units.cy;
    // The list ends at h - 38, five units above the button and the hint row; the hint starts at 65
    // and ends at w - 7, keeping the right margin of the list.
    PlaceInDialogUnits(dialog, IDC_PLAYLIST_LIST, 7, 7, w - 14, h - 45);
    PlaceInDialogUnits(dialog, IDC_PLAYLIST_SAVE, 7, h - 33, 50, 14);
    PlaceInDialogUnits(dialog, IDC_PLAYLIST_HINT, 65, h - 32, w - 72, 20);
    InvalidateRect(dialog, nullptr, TRUE);
}

INT_PTR HandleDialogMessage(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        TranslateDialog(dialog);
        PlaylistDialog = dialog;
        PlaylistListBox = GetDlgItem(dialog, IDC_PLAYLIST_LIST);
        KeepFocusedRowSelected(PlaylistListBox);
        SetAccessibleName(PlaylistListBox, TranslateText("Playlist"));
        // The previous procedure has to be stored before the list gets its next message, since
        // PlaylistListProc forwards to it; the fill therefore comes after.
        PlaylistListPrevProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(PlaylistListBox, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PlaylistListProc)));
        FillPlaylistList(PlaylistListBox, CurrentIndex);
        SetFocus(PlaylistListBox);
        // FALSE keeps the dialog manager from moving the focus set just above.
        return FALSE;
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED) LayOut(dialog);
        return TRUE;
    case WM_GETMINMAXINFO:
        // These are pixels of the whole window, unlike the dialog units in LayOut.
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {350, 200};
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_PLAYLIST_SAVE:
            SavePlaylist(dialog);
            return TRUE;
        case IDC_PLAYLIST_LIST:
            if (HIWORD(wParam) == LBN_DBLCLK && RowsAreCurrent(PlaylistListBox)) {
                int caret = CaretRow(PlaylistListBox);
                if (IsEntryIndex(caret)) PlayRowAndClose(caret);
            }
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    case MSG_PLAYLIST_FOLLOW:
        // When the rows were stale, RowsAreCurrent has already refilled them and selected the
        // current entry if following is on, so this branch has only the unchanged case to handle.
        if (PlaylistListBox && RowsAreCurrent(PlaylistListBox) && Playback.PlaylistFollow && CurrentIndex >= 0) {
            SelectOnly(PlaylistListBox, CurrentIndex);
        }
        return TRUE;
    case WM_DESTROY:
        // A dialog gets WM_DESTROY before its children are destroyed, so the list still exists and
        // can be given its own procedure back before the pointer is cleared.
        if (PlaylistListBox && PlaylistListPrevProc)
            SetWindowLongPtrW(PlaylistListBox, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PlaylistListPrevProc));
        PlaylistListPrevProc = nullptr;
        PlaylistListBox = nullptr;
        PlaylistDialog = nullptr;
        ShownPlaylist.clear();
        // The copy is a global that outlives the dialog; clear() alone would keep its storage
        // allocated.
        ShownPlaylist.shrink_to_fit();
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK PlaylistDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        return HandleDialogMessage(dialog, msg, wParam, lParam);
    } catch (...) {
        return FALSE;  // memory ran out: the message is left undone
    }
}

}  // namespace

void ShowPlaylistDialog() {
    // The window handles and the shown rows are single globals, so only one dialog may be open.
    // WM_DESTROY resets the handle and allows the next.
    if (PlaylistDialog) return;
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PLAYLIST_MANAGER), MainWindow, PlaylistDlgProc, 0);
}

void NotifyPlaylistDialog() {
    // Posted rather than sent: the caller goes on at once, and the dialog reads CurrentIndex and
    // CurrentPlaylist as they stand when the message is handled.
    if (PlaylistDialog) PostMessageW(PlaylistDialog, MSG_PLAYLIST_FOLLOW, 0, 0);
}
