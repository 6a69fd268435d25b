// The Favorites page of the Internet Radio dialog: the list's keys, adding,
// and the import and export of favorites as playlist files. UI thread only.
#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <cwctype>

#include "app/playing/current_entry.h"
#include "app/playing/audio_output.h"      // IsUrl
#include "online/favorites_files.h"
#include "online/radio_internal.h"
#include "resources/radio_ids.h"
#include "settings/database_notice.h"
#include "settings/localization.h"
#include "speech/speech_queue.h"

// Handed to and back from the station editor.
std::wstring EditedStationName;
std::wstring EditedStationUrl;
INT_PTR CALLBACK EditStationDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

namespace {

constexpr size_t kImportPathLength = 32768;  // characters
constexpr size_t kExportPathLength = 260;

// The high bit means the key is down. GetKeyState reflects the keyboard as of the message being
// handled, so a quick release of Ctrl does not change the meaning of the key press.
bool ControlHeld() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// LB_GETCURSEL gives -1 with nothing selected. The operations below pass that on unchecked and
// rely on IsFavorite to refuse it.
int Selection(HWND list) { return static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0)); }
bool IsFavorite(int index) { return index >= 0 && index < static_cast<int>(RadioFavorites.size()); }

void Select(HWND list, int index) { SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0); }

// Text of blanks alone becomes empty, and inner blanks stay. For two spaces, "Jazz FM" and a tab,
// first is 2 and the last kept character is at 8, so 7 characters are taken.
std::wstring TrimSpacesAndTabs(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

void EditFavorite(HWND dialog, HWND list, int index) {
    if (!IsFavorite(index)) return;
    // A copy, so the id written below stays that of the station opened, whatever happens to
    // RadioFavorites while the editor runs its own message loop.
    const FavoriteStation station = RadioFavorites[index];
    EditedStationName = station.name;
    EditedStationUrl = station.url;
    if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ADD_STATION), dialog, EditStationDlgProc, 0) != 1)
        return;
    const std::wstring name = TrimSpacesAndTabs(EditedStationName);
    const std::wstring url = TrimSpacesAndTabs(EditedStationUrl);
    // A name or address left blank after trimming drops the edit, and the stored station stays as
    // it was.
    if (name.empty() || url.empty()) return;
    if (!UpdateFavoriteStation(station.id, name, url)) {
        SayDatabaseWriteFailed();
        return;
    }
    SpeakTranslated("Station updated");
    RefreshFavoritesList(dialog);
    Select(list, index);
}

void DeleteFavorite(HWND dialog, HWND list, int index) {
    if (!IsFavorite(index)) return;
    if (!DeleteFavoriteStation(RadioFavorites[index].id)) {
        SayDatabaseWriteFailed();
        return;
    }
    SpeakTranslated("Station removed");
    RefreshFavoritesList(dialog);
    const int count = static_cast<int>(RadioFavorites.size());
    // Keeps the selection at the same place, now the following station, or on the new last row.
    // With three favorites, deleting row 0 selects row 0 again, and deleting row 2 selects row 1.
    if (count > 0) Select(list, index < count ? index : count - 1);
}

// Swaps two neighbours and saves the whole order. From A, B, C, moving A down gives B, A, C and "A
// moved below B". Moving the first station up or the last one down gives a target outside the list
// and does nothing.
void MoveFavorite(HWND dialog, HWND list, int index, int delta) {
    const int target = index + delta;
    if (!IsFavorite(index) || !IsFavorite(target)) return;
    std::swap(RadioFavorites[index], RadioFavorites[target]);
    // The sentence is put together before RefreshFavoritesList replaces the vector, and spoken
    // only once the order is known to be saved.
    std::wstring spoken = RadioFavorites[target].name;
    if (target == 0) spoken += TranslateText(" moved to top");
    else spoken += TranslateText(" moved below ") + RadioFavorites[target - 1].name;
    // A failed save changes nothing; the list is reloaded all the same.
    const bool saved = SaveFavoriteStationOrder(RadioFavorites);
    RefreshFavoritesList(dialog);
    Select(list, saved ? target : index);
    if (saved) SpeakWide(spoken, true);
    else SayDatabaseWriteFailed();
}

void CopyFavoriteUrl(HWND dialog, int index) {
    if (!IsFavorite(index)) return;
    if (CopyTextToClipboard(dialog, RadioFavorites[index].url)) SpeakTranslated("URL copied");
}

// Enter, Escape and the like would otherwise be taken by the dialog's own keyboard handling and
// not reach the list. Keep this in step with the WM_KEYDOWN cases below; plain arrows are left to
// the list box's own answer.
bool WantsKey(WPARAM key) {
    switch (key) {
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_DELETE:
    case VK_F2: return true;
    case VK_UP:
    case VK_DOWN: return ControlHeld();
    default: return false;
    }
}

}  // namespace

// Keys handled here return 0 and stop; whatever breaks out of the switch reaches the list box's
// former procedure, which still does the drawing, the plain arrow keys and the rest.
LRESULT CALLBACK FavoritesListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND dialog = GetParent(list);
    switch (message) {
    case WM_GETDLGCODE: {
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        // lParam is null when the system asks in general and not about one key; the list box then
        // answers for itself.
        if (msg && msg->message == WM_KEYDOWN && WantsKey(msg->wParam)) return DLGC_WANTALLKEYS;
        break;
    }
    case WM_KEYDOWN: {
        const int index = Selection(list);
        switch (wParam) {
        case VK_RETURN: PlayFavorite(dialog, index); return 0;
        case VK_F2: EditFavorite(dialog, list, index); return 0;
        case VK_DELETE: DeleteFavorite(dialog, list, index); return 0;
        case VK_ESCAPE: SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0); return 0;
        case VK_UP:
        case VK_DOWN:
            // Without Ctrl the arrows belong to the list box, which moves its selection.
            if (!ControlHeld()) break;
            MoveFavorite(dialog, list, index, wParam == VK_UP ? -1 : 1);
            return 0;
        case 'C':
            if (!ControlHeld()) break;
            CopyFavoriteUrl(dialog, index);
            return 0;
        default: break;
        }
        break;
    }
    // A key press also yields a character message, which the list box would take as the start of a
    // search by first letter.
    case WM_CHAR:
        // The characters of the keys handled above (Enter, Escape, Ctrl+C).
        if (wParam == L'\r' || wParam == 0x1B || wParam == 0x03) return 0;
        break;
    default: break;
    }
    return CallWindowProcW(FavoritesListPrevious, list, message, wParam, lParam);
}

bool SayIfAlreadyFavorite(const std::wstring& address) {
    // Read from the database, so the answer does not depend on when RadioFavorites was last
    // reloaded.
    const std::vector<FavoriteStation> favorites = GetFavoriteStations();
    const bool known = std::any_of(favorites.begin(), favorites.end(), [&](const FavoriteStation& f) {
        // An ordinal comparison does not vary with the user's language. Case is ignored
        // throughout, so paths ending in /Live and /live count as one stream.
        return CompareStringOrdinal(f.url.c_str(), static_cast<int>(f.url.size()), address.c_str(),
                                    static_cast<int>(address.size()), TRUE) == CSTR_EQUAL;
    });
    if (known) SpeakTranslated("Stream already in favorites");
    return known;
}

void PlayFavorite(HWND, int index) {
    if (IsFavorite(index)) PlayStreamAddress(RadioFavorites[index].url);
}

void AddStationFromDialog(HWND dialog) {
    std::wstring initial;
    // Offers what is playing as the address to add, but only if it is a URL; for a local file the
    // field starts empty.
    if (const std::wstring* entry = GetCurrentEntry(); entry && IsUrl(*entry)) initial = *entry;
    if (RunAddStationDialog(dialog, initial) != 1) return;
    RefreshFavoritesList(dialog);
    SpeakTranslated("Station added");
}

void ImportFavorites(HWND dialog) {
    // Filled with nulls because the file dialog reads the buffer as its initial file name: the
    // first null means none.
    std::wstring path(kImportPathLength, L'\0');
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    // The filter is pairs of name and pattern separated by nulls and closed by two, the second
    // being the literal's own terminator. The string has to outlive the call, as ofn holds just a
    // pointer to it.
    const std::wstring filter = TranslateFilterNames(
        L"Playlist Files\0*.m3u;*.m3u8;*.pls\0M3U Playlists\0*.m3u;*.m3u8\0PLS Playlists\0*.pls\0All Files (*.*)\0*.*\0");
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&ofn)) return;
    // Cuts the buffer down to the path; otherwise the string would keep its full 32768 characters,
    // nulls included.
    path.resize(wcslen(path.c_str()));

    const std::vector<StationEntry> stations = ReadStationFile(path);
    int stored = 0;
    for (const StationEntry& station : stations)
        if (AddFavoriteStation(station.name, station.url) >= 0) ++stored;
    if (stations.empty()) {
        SpeakTranslated("No stations found to import");
        return;
    }
    if (stored > 0) {
        RefreshFavoritesList(dialog);
        SpeakWide(TranslateCount("Imported %d stations", stored), true);
    }
    // With 10 stations read and 8 stored, the count is spoken first and the failure follows with
    // false; with none stored, the failure is the sole message and gets true.
    if (stored < static_cast<int>(stations.size())) SayDatabaseWriteFailed(stored == 0);
}

void ExportFavorites(HWND dialog) {
    if (RadioFavorites.empty()) {
        SpeakTranslated("No favorites to export");
        return;
    }
    wchar_t path[kExportPathLength] = L"radio_favorites.m3u";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    const std::wstring filter = TranslateFilterNames(L"M3U Playlist\0*.m3u\0All Files (*.*)\0*.*\0");
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = kExportPathLength;
    // Added when the user types a name without an extension: "jazz" is saved as "jazz.m3u".
    ofn.lpstrDefExt = L"m3u";
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&ofn)) return;

    std::vector<StationEntry> stations;
    // Writes the favorites in the order shown in the list, with name and address alone; the
    // database ids stay out of the file.
    for (const FavoriteStation& f : RadioFavorites) stations.push_back({f.name, f.url});
    if (!WriteFavoritesFile(path, stations)) {
        SpeakTranslated("Failed to write file");
        return;
    }
    SpeakWide(TranslateCount("Exported %d stations", static_cast<long long>(stations.size())), true);
}
