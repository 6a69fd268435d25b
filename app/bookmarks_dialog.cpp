// The Bookmarks dialog (810). UI thread only.
#include "app/bookmarks_dialog.h"

#include <windows.h>

#include "app/current_entry.h"
#include "app/main_window.h"
#include "app/text_helpers.h"
#include "app/transport.h"
#include "resources/bookmarks_ids.h"
#include "settings/database.h"
#include "settings/localization.h"

namespace {

// Must match the order in which WM_INITDIALOG adds the two choices: "Current file" is row 0, "All
// bookmarks" row 1.
constexpr int kShowAll = 1;

std::vector<Bookmark> AllBookmarks;
// Row i of the list box stands for ShownBookmarks[i], so every insert or delete must be made in
// both. This holds only while the list box does not sort its rows.
std::vector<Bookmark> ShownBookmarks;
std::wstring BookmarkDialogFile;
// The list's own window procedure, held from WM_INITDIALOG until WM_DESTROY puts it back.
WNDPROC BookmarkListPrevProc = nullptr;

// Ordinal comparison that ignores case, so "C:\A.mp3" equals "c:\a.MP3". Nothing is normalised: a
// relative and a full path to one file count as different.
bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Rebuilds the list box and ShownBookmarks in one pass over AllBookmarks, which keeps their
// indices equal. The database is not read again.
void FillBookmarkList(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_BOOKMARK_LIST);
    const bool all = SendDlgItemMessageW(dialog, IDC_BOOKMARK_SHOW, CB_GETCURSEL, 0, 0) == kShowAll;
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    ShownBookmarks.clear();
    for (const Bookmark& bookmark : AllBookmarks) {
        if (!all && !SamePath(bookmark.path, BookmarkDialogFile)) continue;
        ShownBookmarks.push_back(bookmark);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(bookmark.label.c_str()));
    }
    if (!ShownBookmarks.empty()) SendMessageW(list, LB_SETCURSEL, 0, 0);
}

// The bookmarked entry plays when it opened; only then is the position its
// own. SeekTo moves audio and video alike.
void SeekIfPlaying(int index, double position) {
    // GetCurrentEntry returns null when the last open request named something other than the entry
    // at CurrentIndex, so the index alone would not be enough.
    if (CurrentIndex == index && GetCurrentEntry()) SeekTo(position);
}

// Uses the first playlist entry with the bookmark's path. An entry that is already current is only
// moved to the position, not opened again. When no entry matches, the whole playlist is replaced
// by this one file.
void JumpToBookmark(const Bookmark bookmark) {
    for (size_t i = 0; i < CurrentPlaylist.size(); ++i) {
        if (!SamePath(CurrentPlaylist[i], bookmark.path)) continue;
        const int index = static_cast<int>(i);
        if (index != CurrentIndex) PlayPlaylistItem(index, true);
        SeekIfPlaying(index, bookmark.position);
        return;
    }
    CurrentPlaylist.assign(1, bookmark.path);
    // The old index belongs to the replaced list, so it is cleared before entry 0 is opened.
    CurrentIndex = -1;
    PlayPlaylistItem(0, true);
    SeekIfPlaying(0, bookmark.position);
}

// LB_GETCURSEL gives -1 without a selection. The upper bound keeps callers from indexing past
// ShownBookmarks.
int SelectedRow(HWND list) {
    int row = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
    return row >= 0 && row < static_cast<int>(ShownBookmarks.size()) ? row : -1;
}

void JumpAndClose(HWND dialog, int row) {
    // A copy: the jump replaces what the vectors hold when it plays another file.
    JumpToBookmark(ShownBookmarks[static_cast<size_t>(row)]);
    // Result 1 means a jump was made; Cancel and Escape end with 2.
    EndDialog(dialog, 1);
}

// The database goes first: when it refuses, both vectors and the list box stay as they were. The
// id is read before the erase because the row's element is gone afterwards. The row must be valid,
// as SelectedRow ensures.
void DeleteSelected(HWND list, int row) {
    const int id = ShownBookmarks[static_cast<size_t>(row)].id;
    if (!DeleteBookmark(id)) {
        SayTranslated("Bookmark could not be removed");
        return;
    }
    ShownBookmarks.erase(ShownBookmarks.begin() + row);
    // With the "Current file" filter on, the row number does not fit AllBookmarks, so the entry is
    // found by its id. Left in, it would come back at the next change of filter.
    for (auto it = AllBookmarks.begin(); it != AllBookmarks.end(); ++it) {
        if (it->id == id) {
            AllBookmarks.erase(it);
            break;
        }
    }
    SendMessageW(list, LB_DELETESTRING, row, 0);
    const int remaining = static_cast<int>(ShownBookmarks.size());
    // Selects the row that moved up, or the new last one. With three rows, deleting row 0 selects
    // row 0 again; deleting row 2 leaves two rows, 2 < 2 fails, and row 1 is selected.
    if (remaining > 0) SendMessageW(list, LB_SETCURSEL, row < remaining ? row : remaining - 1, 0);
    SayTranslated("Bookmark removed");
}

LRESULT CALLBACK BookmarkListProc(HWND list, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        HWND dialog = GetParent(list);
        // The dialog manager asks here who takes a key. Unless the list claims Enter and Escape,
        // they become the default button and Cancel and never arrive as WM_KEYDOWN.
        if (msg == WM_GETDLGCODE && lParam) {
            const MSG* message = reinterpret_cast<const MSG*>(lParam);
            if (message->message == WM_KEYDOWN && (message->wParam == VK_RETURN || message->wParam == VK_ESCAPE))
                return DLGC_WANTALLKEYS;
        }
        if (msg == WM_KEYDOWN) {
            int row = SelectedRow(list);
            switch (wParam) {
            case VK_RETURN:
                if (row >= 0) JumpAndClose(dialog, row);
                return 0;
            case VK_DELETE:
                if (row >= 0) DeleteSelected(list, row);
                return 0;
            case VK_ESCAPE:
                EndDialog(dialog, 2);
                return 0;
            }
        }
        // Enter and Escape also produce a character message after the key message; it is swallowed
        // so that the list box does not treat it as typed text.
        if (msg == WM_CHAR && (wParam == L'\r' || wParam == 0x1B)) return 0;
    } catch (...) {
        return 0;  // memory ran out: the key does nothing more
    }
    return CallWindowProcW(BookmarkListPrevProc, list, msg, wParam, lParam);
}

// Works in client pixels. For a client area of 300 by 200 the list is 286 by 148 and ends at y
// 174, and Cancel starts at 243, 180. The moves do not repaint; the one InvalidateRect at the end
// does.
void LayOut(HWND dialog) {
    RECT client;
    GetClientRect(dialog, &client);
    const int w = client.right, h = client.bottom;
    MoveWindow(GetDlgItem(dialog, IDC_BOOKMARK_SHOW), 35, 8, 120, 60, FALSE);
    MoveWindow(GetDlgItem(dialog, IDC_BOOKMARK_LIST), 7, 26, w - 14, h - 52, FALSE);
    MoveWindow(GetDlgItem(dialog, IDCANCEL), w - 57, h - 20, 50, 14, FALSE);
    InvalidateRect(dialog, nullptr, TRUE);
}

INT_PTR HandleMessage(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        TranslateDialog(dialog);
        const std::wstring* entry = PlaylistEntry(CurrentIndex);
        BookmarkDialogFile = entry ? *entry : std::wstring();
        // Read once for the life of the dialog; switching the filter works on this copy, which is
        // why DeleteSelected has to update it.
        AllBookmarks = GetBookmarks();
        HWND show = GetDlgItem(dialog, IDC_BOOKMARK_SHOW);
        SendMessageW(show, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TranslateText("Current file")));
        SendMessageW(show, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TranslateText("All bookmarks")));
        // Without a current file the filter would match no real path, so all bookmarks are shown.
        // CB_SETCURSEL sends no CBN_SELCHANGE, hence the explicit fill below.
        SendMessageW(show, CB_SETCURSEL, BookmarkDialogFile.empty() ? kShowAll : 0, 0);
        HWND list = GetDlgItem(dialog, IDC_BOOKMARK_LIST);
        BookmarkListPrevProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BookmarkListProc)));
        FillBookmarkList(dialog);
        TranslateDialog(dialog);
        SetFocus(list);
        // FALSE keeps the focus set above; TRUE would let the dialog manager move it to its
        // default control.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_BOOKMARK_SHOW:
            if (HIWORD(wParam) == CBN_SELCHANGE) {
                FillBookmarkList(dialog);
                SetFocus(GetDlgItem(dialog, IDC_BOOKMARK_LIST));
            }
            return TRUE;
        case IDC_BOOKMARK_LIST:
            if (HIWORD(wParam) == LBN_DBLCLK) {
                int row = SelectedRow(GetDlgItem(dialog, IDC_BOOKMARK_LIST));
                if (row >= 0) JumpAndClose(dialog, row);
            }
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 2);
            return TRUE;
        }
        break;
    case WM_SIZE:
        // A minimised window has no useful client size to lay out.
        if (wParam != SIZE_MINIMIZED) LayOut(dialog);
        return TRUE;
    case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {300, 200};
        return TRUE;
    case WM_DESTROY:
        // The parent gets WM_DESTROY while its children still exist, so the list can still be
        // found and given back its own procedure.
        if (BookmarkListPrevProc)
            SetWindowLongPtrW(GetDlgItem(dialog, IDC_BOOKMARK_LIST), GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(BookmarkListPrevProc));
        BookmarkListPrevProc = nullptr;
        return FALSE;
    }
    return FALSE;
}

// Exceptions must not pass through the Windows code that calls this procedure, so they end here.
INT_PTR CALLBACK BookmarksDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        return HandleMessage(dialog, msg, wParam, lParam);
    } catch (...) {
        return FALSE;  // memory ran out: the message is left undone
    }
}

}  // namespace

void ShowBookmarksDialog() {
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_BOOKMARKS), MainWindow, BookmarksDlgProc, 0);
    // The call above is modal and has returned by now, so no list row refers to the vectors any
    // more.
    AllBookmarks.clear();
    ShownBookmarks.clear();
}

// Returns a copy, so the caller does not depend on the playlist string staying in place.
std::wstring BookmarkFilterFile() {
    const std::wstring* entry = GetCurrentEntry();
    return entry ? *entry : std::wstring();
}
