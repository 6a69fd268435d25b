// The Open URL command (dialog 650). UI thread only.
#include "app/playlists/playlist_files.h"

#include "app/program/main_window.h"
#include "resources/open_url_ids.h"
#include "settings/localization.h"

namespace {

// Shows a modal dialog for an address and plays what was entered as a playlist of one item.
// ShowOpenUrlDialog owns the string and hands its address to the dialog procedure, which keeps it
// in DWLP_USER and fills it on OK. DialogBoxParamW returns only after the dialog has ended, so
// that pointer outlives its use. Cancel and an empty field leave the playlist alone.
constexpr int kMaxUrlChars = 2047;

bool StartsWithWebScheme(const wchar_t* text) {
    return CompareStringOrdinal(text, 7, L"http://", 7, TRUE) == CSTR_EQUAL ||
           CompareStringOrdinal(text, 8, L"https://", 8, TRUE) == CSTR_EQUAL;
}

// An address on the clipboard is offered, entirely selected.
void OfferClipboardAddress(HWND edit) {
    if (!OpenClipboard(nullptr)) return;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
            if (wcsnlen(text, 8) >= 7 && StartsWithWebScheme(text)) {
                SetWindowTextW(edit, text);
                SendMessageW(edit, EM_SETSEL, 0, -1);
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
}

INT_PTR CALLBACK OpenUrlDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        TranslateDialog(dialog);
        HWND edit = GetDlgItem(dialog, IDC_OPEN_URL_EDIT);
        OfferClipboardAddress(edit);
        SetFocus(edit);
        // FALSE keeps the focus just set; TRUE would let the dialog manager choose the control.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            wchar_t text[kMaxUrlChars + 1] = {};
            // The count includes the terminator, so a longer text is cut to 2047 characters.
            GetDlgItemTextW(dialog, IDC_OPEN_URL_EDIT, text, kMaxUrlChars + 1);
            if (auto* result = reinterpret_cast<std::wstring*>(GetWindowLongPtrW(dialog, DWLP_USER))) *result = text;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

}  // namespace

void ShowOpenUrlDialog() {
    std::wstring address;
    INT_PTR ended = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_OPEN_URL), MainWindow,
                                    OpenUrlDlgProc, reinterpret_cast<LPARAM>(&address));
    if (ended != IDOK || address.empty()) return;
    ReplacePlaylistAndPlay({address}, 0);
}
