// The Add Radio Station dialog (860), the same dialog as the station editor,
// and the command that adds the stream now playing to the favorites.
// UI thread only.
#include "app/playing/audio_output.h"  // IsUrl
#include "app/playing/current_entry.h"
#include "app/program/main_window.h"
#include "online/radio_dialog.h"
#include "online/radio_internal.h"
#include "resources/radio_ids.h"
#include "settings/database.h"
#include "settings/localization.h"

extern std::wstring EditedStationName;
extern std::wstring EditedStationUrl;

namespace {

// Characters the fields hold: a new station's, and an edited one's. A new
// station's address takes as much as the editor's, so a station added from
// a long address can be edited and played back whole.
constexpr int kEditNameLength = 511, kEditUrlLength = 4095;
constexpr int kAddNameLength = 255, kAddUrlLength = kEditUrlLength;

void LimitFields(HWND dialog, int nameLength, int urlLength) {
    SendDlgItemMessageW(dialog, IDC_STATION_NAME, EM_LIMITTEXT, nameLength, 0);
    SendDlgItemMessageW(dialog, IDC_STATION_URL, EM_LIMITTEXT, urlLength, 0);
}

// What a field holds, up to `length` characters (text set from outside
// may be longer than the limit on typing).
std::wstring FieldText(HWND dialog, int id, int length) {
    return ControlText(GetDlgItem(dialog, id)).substr(0, static_cast<size_t>(length));
}

void Warn(HWND dialog, const char* text, UINT icon, int focus) {
    std::wstring message = TranslateText(text);
    std::wstring caption = TranslateText("Add Station");
    MessageBoxW(dialog, message.c_str(), caption.c_str(), icon);
    if (focus) SetFocus(GetDlgItem(dialog, focus));
}

INT_PTR CALLBACK AddStationDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        TranslateDialog(dialog);
        LimitFields(dialog, kAddNameLength, kAddUrlLength);
        const auto* initial = reinterpret_cast<const std::wstring*>(lParam);
        if (initial && !initial->empty()) SetDlgItemTextW(dialog, IDC_STATION_URL, initial->c_str());
        SetFocus(GetDlgItem(dialog, IDC_STATION_NAME));
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            const std::wstring name = FieldText(dialog, IDC_STATION_NAME, kAddNameLength);
            const std::wstring url = FieldText(dialog, IDC_STATION_URL, kAddUrlLength);
            // An address set from outside may be longer than the field
            // takes: cut, it would name another stream.
            const bool urlTooLong = ControlText(GetDlgItem(dialog, IDC_STATION_URL)).size() > size_t(kAddUrlLength);
            if (name.empty()) {
                Warn(dialog, "Please enter a station name.", MB_ICONWARNING, IDC_STATION_NAME);
            } else if (url.empty()) {
                Warn(dialog, "Please enter a stream URL.", MB_ICONWARNING, IDC_STATION_URL);
            } else if (urlTooLong) {
                Warn(dialog, "The stream URL is too long.", MB_ICONWARNING, IDC_STATION_URL);
            } else if (AddFavoriteStation(name, url) < 0) {
                Warn(dialog, "Failed to add station.", MB_ICONERROR, 0);
            } else {
                EndDialog(dialog, 1);
            }
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 2);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

INT_PTR CALLBACK EditStationDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        TranslateDialog(dialog);
        SetWindowTextW(dialog, TranslateText("Edit Station"));
        LimitFields(dialog, kEditNameLength, kEditUrlLength);
        SetDlgItemTextW(dialog, IDC_STATION_NAME, EditedStationName.c_str());
        SetDlgItemTextW(dialog, IDC_STATION_URL, EditedStationUrl.c_str());
        HWND name = GetDlgItem(dialog, IDC_STATION_NAME);
        SendMessageW(name, EM_SETSEL, 0, -1);
        SetFocus(name);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            EditedStationName = FieldText(dialog, IDC_STATION_NAME, kEditNameLength);
            EditedStationUrl = FieldText(dialog, IDC_STATION_URL, kEditUrlLength);
            EndDialog(dialog, 1);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 2);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

INT_PTR RunAddStationDialog(HWND owner, const std::wstring& initialUrl) {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ADD_STATION), owner, AddStationDlgProc,
                           reinterpret_cast<LPARAM>(&initialUrl));
}

void AddStreamToFavorites() {
    const std::wstring* entry = GetCurrentEntry();
    if (!entry) {
        SpeakTranslated("No stream playing");
        return;
    }
    if (!IsUrl(*entry)) {
        SpeakTranslated("Not a stream");
        return;
    }
    const std::wstring address = *entry;  // the entry pointer does not outlive a playlist change
    if (SayIfAlreadyFavorite(address)) return;
    if (RunAddStationDialog(MainWindow, address) == 1) SpeakTranslated("Station added");
}
