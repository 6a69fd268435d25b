// The Bookmarks dialog (810). UI thread only.
#include "app/dialogs/bookmarks_dialog.h"

#include <windows.h>

#include "app/dialogs/list_dialog.h"
#include "app/dialogs/list_fill.h"
#include "app/playing/current_entry.h"
#include "app/playing/transport.h"
#include "app/program/text_helpers.h"
#include "common/dialog_units.h"
#include "resources/bookmarks_ids.h"
#include "settings/database.h"
#include "settings/localization.h"

namespace {

constexpr int kShowAll = 1;

std::vector<Bookmark> AllBookmarks;
// Row i of the list box stands for ShownBookmarks[i]; both must change together, and the list box
// must not sort.
std::vector<Bookmark> ShownBookmarks;
std::wstring BookmarkDialogFile;

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

void FillBookmarkList(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_BOOKMARK_LIST);
    const bool all = SendDlgItemMessageW(dialog, IDC_BOOKMARK_SHOW, CB_GETCURSEL, 0, 0) == kShowAll;
    // ShownBookmarks and lines grow in step, and FillListBox replaces the old rows, so the indices
    // agree again afterwards.
    ShownBookmarks.clear();
    std::vector<std::wstring> lines;
    for (const Bookmark& bookmark : AllBookmarks) {
        if (!all && !SamePath(bookmark.path, BookmarkDialogFile)) continue;
        ShownBookmarks.push_back(bookmark);
        lines.push_back(bookmark.label);
    }
    FillListBox(list, lines);
    if (!ShownBookmarks.empty()) SendMessageW(list, LB_SETCURSEL, 0, 0);
}

// The bookmarked entry plays when it opened; only then is the position its
// own. SeekTo moves audio and video alike.
void SeekIfPlaying(int index, double position) {
    if (CurrentIndex == index && GetCurrentEntry()) SeekTo(position);
}

// False when the jump is ignored because an entry of the playlist connects.
bool JumpToBookmark(const Bookmark bookmark) {
    // The callbacks below may run after this function has returned, so they capture the position
    // by value and not the bookmark.
    const double position = bookmark.position;
    for (size_t i = 0; i < CurrentPlaylist.size(); ++i) {
        if (!SamePath(CurrentPlaylist[i], bookmark.path)) continue;
        // Tested only once a match is found, and before anything changes. The false result keeps
        // the dialog open, so the user can try again.
        if (IgnoredWhileConnecting()) return false;
        const int index = static_cast<int>(i);
        if (index != CurrentIndex) PlayPlaylistItem(index, true, [index, position] { SeekIfPlaying(index, position); });
        else SeekIfPlaying(index, position);
        return true;
    }
    // Not in the playlist: the file becomes its only entry. The index is cleared first because it
    // belonged to the old list.
    CurrentPlaylist.assign(1, bookmark.path);
    CurrentIndex = -1;
    // An address seeks once it has connected; a file of another list
    // replaces the one whose entry connects.
    PlayPlaylistItem(0, true, [position] { SeekIfPlaying(0, position); });
    return true;
}

// Gives -1 for no selection and for a row beyond ShownBookmarks, so callers need only test row >=
// 0.
int SelectedRow(HWND list) {
    int row = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
    return row >= 0 && row < static_cast<int>(ShownBookmarks.size()) ? row : -1;
}

void JumpAndClose(HWND dialog, int row) {
    // A copy: the jump replaces what the vectors hold when it plays another file.
    if (JumpToBookmark(ShownBookmarks[static_cast<size_t>(row)])) EndDialog(dialog, 1);
}

// Deletes from the database first, so a failure leaves the vectors and the list box unchanged and
// still in step.
void DeleteSelected(HWND list, int row) {
    const int id = ShownBookmarks[static_cast<size_t>(row)].id;
    if (!DeleteBookmark(id)) {
        SayTranslated("Bookmark could not be removed");
        return;
    }
    ShownBookmarks.erase(ShownBookmarks.begin() + row);
    // Looked up by id, because under the "Current file" filter a row number does not fit
    // AllBookmarks.
    for (auto it = AllBookmarks.begin(); it != AllBookmarks.end(); ++it) {
        if (it->id == id) {
            AllBookmarks.erase(it);
            break;
        }
    }
    SendMessageW(list, LB_DELETESTRING, row, 0);
    const int remaining = static_cast<int>(ShownBookmarks.size());
    // Keeps the selection at the same place: of three rows, deleting row 1 selects row 1 again,
    // while deleting row 2 selects row 1. An emptied list gets no selection.
    if (remaining > 0) SendMessageW(list, LB_SETCURSEL, row < remaining ? row : remaining - 1, 0);
    SayTranslated("Bookmark removed");
}

// Called by the frame for keys other than Escape. True keeps the key from the list box, so Enter
// and Delete are consumed even with no row selected, while arrows and typed letters pass through.
bool ListKey(HWND dialog, HWND list, UINT message, WPARAM key) {
    // Characters must be sorted out before the switch, since a WM_CHAR carries a character and not
    // a key code: '.' is 0x2E, the same number as VK_DELETE, and would delete a bookmark.
    if (message == WM_CHAR) return key == L'\r';
    const int row = SelectedRow(list);
    switch (key) {
    case VK_RETURN:
        if (row >= 0) JumpAndClose(dialog, row);
        return true;
    case VK_DELETE:
        if (row >= 0) DeleteSelected(list, row);
        return true;
    }
    return false;
}

// In dialog units, as the template lays it out at its first size.
void LayOut(HWND dialog, int, int) {
    // The pixel sizes passed in are ignored in favour of dialog units. At 300 by 200 units the
    // list is 286 by 150 and ends at y 174; the hint ends at x 237, 6 units before Cancel at 243.
    const SIZE units = DialogClientUnits(dialog);
    const int w = units.cx, h = units.cy;
    PlaceInDialogUnits(dialog, IDC_BOOKMARK_SHOW, 49, 7, 120, 60);
    PlaceInDialogUnits(dialog, IDC_BOOKMARK_LIST, 7, 24, w - 14, h - 50);
    PlaceInDialogUnits(dialog, IDC_BOOKMARK_HINT, 7, h - 18, w - 70, 10);
    PlaceInDialogUnits(dialog, IDCANCEL, w - 57, h - 20, 50, 14);
}

// Runs inside the frame's WM_INITDIALOG, which sets the focus to the list afterwards.
void Init(HWND dialog) {
    TranslateDialog(dialog);
    const std::wstring* entry = PlaylistEntry(CurrentIndex);
    BookmarkDialogFile = entry ? *entry : std::wstring();
    AllBookmarks = GetBookmarks();
    HWND show = GetDlgItem(dialog, IDC_BOOKMARK_SHOW);
    SendMessageW(show, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TranslateText("Current file")));
    SendMessageW(show, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TranslateText("All bookmarks")));
    // With no current file the list starts on all bookmarks. Setting the selection sends no
    // CBN_SELCHANGE, so the list is filled explicitly next.
    SendMessageW(show, CB_SETCURSEL, BookmarkDialogFile.empty() ? kShowAll : 0, 0);
    FillBookmarkList(dialog);
    TranslateDialog(dialog);
}

bool Command(HWND dialog, int id, int code) {
    switch (id) {
    case IDC_BOOKMARK_SHOW:
        if (code == CBN_SELCHANGE) {
            FillBookmarkList(dialog);
            // Returns the focus to the list, so its keys work straight after a change of filter.
            SetFocus(GetDlgItem(dialog, IDC_BOOKMARK_LIST));
        }
        return true;
    case IDC_BOOKMARK_LIST:
        if (code == LBN_DBLCLK) {
            int row = SelectedRow(GetDlgItem(dialog, IDC_BOOKMARK_LIST));
            if (row >= 0) JumpAndClose(dialog, row);
        }
        return true;
    }
    return false;
}

}  // namespace

void ShowBookmarksDialog() {
    // The frame keeps a pointer to this local object, which works because RunListDialog returns
    // only after the dialog has ended.
    ListDialog dialog;
    dialog.templateId = IDD_BOOKMARKS;
    dialog.listId = IDC_BOOKMARK_LIST;
    // Without this, Enter would press the default button and ListKey would never see VK_RETURN.
    dialog.listTakesEnter = true;
    dialog.init = Init;
    dialog.layOut = LayOut;
    dialog.command = Command;
    dialog.listKey = ListKey;
    RunListDialog(dialog);
    AllBookmarks.clear();
    ShownBookmarks.clear();
}
