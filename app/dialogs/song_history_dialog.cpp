// The Song History dialog (991). UI thread only.
#include "app/dialogs/bookmarks_dialog.h"

#include <windows.h>

#include <ctime>

#include "app/dialogs/list_dialog.h"
#include "app/dialogs/list_fill.h"
#include "app/playlists/clipboard_text.h"
#include "app/program/text_helpers.h"
#include "common/dialog_units.h"
#include "resources/bookmarks_ids.h"
#include "settings/database.h"
#include "settings/database_notice.h"
#include "settings/localization.h"

namespace {

// Row n of the list box shows element n, which is how CopySelected finds the title; the two are
// refilled together in FillSongHistory.
std::vector<SongHistoryEntry> SongHistoryEntries;

// Turns seconds since 1970 into local time. A time that cannot be converted gives an empty text,
// so its row shows the title alone. The result has 19 characters for a four-digit year, well
// within the buffer.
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
    SongHistoryEntries = GetSongHistory();
    std::vector<std::wstring> lines;
    lines.reserve(SongHistoryEntries.size());
    for (const SongHistoryEntry& entry : SongHistoryEntries)
        lines.push_back(entry.title + L"\t" + LocalTimeText(entry.timestamp));
    FillListBox(list, lines);
    // Starting on the first row lets Ctrl+C and the copy button work without choosing a row first.
    if (!SongHistoryEntries.empty()) SendMessageW(list, LB_SETCURSEL, 0, 0);
}

void CopyToClipboard(HWND owner, const std::wstring& text) {
    if (text.empty()) return;
    // Success is spoken only once the text has been put on the clipboard.
    if (PutTextOnClipboard(owner, text)) SayTranslated("Song copied");
}

// Copies the title without the time. LB_GETCURSEL gives -1 when no row is selected, which the
// range check turns into doing nothing.
void CopySelected(HWND dialog) {
    int row = static_cast<int>(SendDlgItemMessageW(dialog, IDC_SONG_HISTORY_LIST, LB_GETCURSEL, 0, 0));
    if (row >= 0 && row < static_cast<int>(SongHistoryEntries.size()))
        CopyToClipboard(dialog, SongHistoryEntries[static_cast<size_t>(row)].title);
}

bool ListKey(HWND dialog, HWND, UINT message, WPARAM key) {
    if (message == WM_KEYDOWN && key == 'C' && GetKeyState(VK_CONTROL) < 0) {
        CopySelected(dialog);
        return true;
    }
    return message == WM_CHAR && key == 3;  // Ctrl+C's character: no beep
}

// In dialog units, as the template lays it out at its first size.
void LayOut(HWND dialog, int, int) {
    const SIZE units = DialogClientUnits(dialog);
    const int w = units.cx, h = units.cy;
    // The list ends at h - 28, seven units above the buttons, and these end seven units above the
    // bottom edge.
    PlaceInDialogUnits(dialog, IDC_SONG_HISTORY_LIST, 7, 20, w - 14, h - 48);
    PlaceInDialogUnits(dialog, IDC_SONG_HISTORY_COPY, 7, h - 21, 50, 14);
    PlaceInDialogUnits(dialog, IDC_SONG_HISTORY_CLEAR, 62, h - 21, 50, 14);
    PlaceInDialogUnits(dialog, IDCANCEL, w - 57, h - 21, 50, 14);
}

void Init(HWND dialog) {
    TranslateDialog(dialog);
    int tabStop = 260;
    // The stop is in dialog units and lines up the times after the tab in each row. It is set
    // before the rows are added, so they are first drawn with it.
    SendDlgItemMessageW(dialog, IDC_SONG_HISTORY_LIST, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabStop));
    FillSongHistory(dialog);
}

bool Command(HWND dialog, int id, int) {
    switch (id) {
    case IDC_SONG_HISTORY_COPY:
        CopySelected(dialog);
        return true;
    case IDC_SONG_HISTORY_CLEAR:
        if (MessageBoxW(dialog, TranslateText("Clear all song history?"), TranslateText("Song History"),
                        MB_ICONQUESTION | MB_YESNO) == IDYES) {
            if (!ClearSongHistory()) SayDatabaseWriteFailed();
            // Reads the history again whether or not clearing worked, so after a failure the rows
            // still show what is stored.
            FillSongHistory(dialog);
            SetFocus(GetDlgItem(dialog, IDC_SONG_HISTORY_LIST));
        }
        return true;
    }
    return false;
}

}  // namespace

void ShowSongHistoryDialog() {
    ListDialog dialog;
    dialog.templateId = IDD_SONG_HISTORY;
    dialog.listId = IDC_SONG_HISTORY_LIST;
    dialog.init = Init;
    dialog.layOut = LayOut;
    dialog.command = Command;
    dialog.listKey = ListKey;
    RunListDialog(dialog);
    // The entries serve only the dialog's callbacks, so they are dropped once it has closed.
    SongHistoryEntries.clear();
}
