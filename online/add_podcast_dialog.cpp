// The Add Podcast dialog: a feed address and optional credentials.
#include <windows.h>

#include "online/podcasts_internal.h"
#include "resources/podcasts_ids.h"
#include "settings/localization.h"

namespace {

// Both sizes include the terminating null, so a field yields at most 511 or 127 characters and
// longer input is cut.
constexpr int kUrlChars = 512, kCredentialChars = 128;

// Reads a field through a temporary buffer, which is wiped because the text may be a password. An
// empty field and a failed read both give an empty string.
std::wstring FieldText(HWND dialog, int id, int capacity) {
    std::wstring text(static_cast<size_t>(capacity), L'\0');
    const int n = GetDlgItemTextW(dialog, id, text.data(), capacity);
    std::wstring value(text.data(), static_cast<size_t>(n > 0 ? n : 0));
    WipeText(text);
    return value;
}

// Strips spaces and tabs at both ends only: "  a b " has first = 2 and last = 4, so three
// characters, "a b", remain. Text of blanks alone becomes empty.
std::wstring TrimBlanks(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return {};
    const size_t last = text.find_last_not_of(L" \t");
    return text.substr(first, last - first + 1);
}

INT_PTR CALLBACK AddPodcastDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        TranslateDialog(dialog);
        // lParam is the request given to RunAddPodcastDialog; it is stored with the window because
        // later messages don't carry it.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* request = reinterpret_cast<AddPodcastRequest*>(lParam);
        SetDlgItemTextW(dialog, IDC_ADD_PODCAST_URL, request->url.c_str());
        SetDlgItemTextW(dialog, IDC_ADD_PODCAST_USER, request->username.c_str());
        SetDlgItemTextW(dialog, IDC_ADD_PODCAST_PASSWORD, request->password.c_str());
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            auto* request = reinterpret_cast<AddPodcastRequest*>(GetWindowLongPtrW(dialog, DWLP_USER));
            const std::wstring url = TrimBlanks(FieldText(dialog, IDC_ADD_PODCAST_URL, kUrlChars));
            // The dialog stays open and the request stays untouched until there is an address.
            if (url.empty()) {
                MessageBoxW(dialog, TranslateText("Please enter a feed URL."), TranslateText("Add Podcast"),
                            MB_OK | MB_ICONWARNING);
                return TRUE;
            }
            // The request changes only here, on OK, so Cancel leaves the caller's values as they
            // were. User name and password are taken as typed, blanks included.
            request->url = url;
            request->username = FieldText(dialog, IDC_ADD_PODCAST_USER, kCredentialChars);
            request->password = FieldText(dialog, IDC_ADD_PODCAST_PASSWORD, kCredentialChars);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

// The zeroing must come before clear(), which sets the size to 0 and would leave nothing to
// overwrite. SecureZeroMemory is used because a plain memset before a discard may be optimised
// away.
void WipeText(std::wstring& text) {
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

// Modal: the request must live until this returns. Only IDOK means that it was filled in.
INT_PTR RunAddPodcastDialog(HWND owner, AddPodcastRequest* request) {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ADD_PODCAST), owner, AddPodcastDlgProc,
                           reinterpret_cast<LPARAM>(request));
}
