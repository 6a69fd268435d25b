// The Internet Radio dialog (850): its two pages, layout, and the routing of
// messages to the favorites and search pages. UI thread only.
#include "online/radio_dialog.h"

#include <windows.h>
#include <commctrl.h>

#include "app/dialogs/list_fill.h"
#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "common/accessible_name.h"
#include "common/dialog_units.h"
#include "common/list_focus.h"
#include "online/country_list.h"
#include "online/radio_internal.h"
#include "resources/radio_ids.h"
#include "settings/localization.h"
#include "settings/services.h"
#include "speech/speech_queue.h"

// Builds and runs the modal radio dialog. OnInitDialog fills the controls and subclasses them, and
// from then on RadioDlgProc receives the messages: sizes go to PlaceControls, tab and source
// changes to ShowRadioTab, commands through OnCommand to the favorites and search operations, and
// the answers of background requests to their handlers. RadioFavorites mirrors list 852 row by
// row, so the two are replaced together, by RefreshFavoritesList. Requests are forgotten both when
// the dialog starts and when it is destroyed, which keeps an answer meant for one opening out of
// the next. The helpers at the end serve both pages.
std::vector<FavoriteStation> RadioFavorites;
std::vector<StationSearchResult> RadioSearchResults;
// Subclass fills these three at each opening. There is one slot per control, so they serve a
// single open dialog at a time.
WNDPROC FavoritesListPrevious = nullptr;
WNDPROC ResultsListPrevious = nullptr;
WNDPROC SearchEditPrevious = nullptr;

namespace {

// Applied to the whole window, frame included, whereas PlaceControls works in dialog units of the
// client area.
constexpr int kMinimumWidth = 300, kMinimumHeight = 200;  // pixels
// Limits typing in both the search field and the country field, and FillCountryCombo cuts the text
// it restores to the same length.
constexpr int kQueryLength = 255;                         // characters

// The search page's labels lie over the favorites list and come with their
// page, and so does each page's hint line, which names keys of that page
// alone (Delete removes a favorite, not a result); the country row follows
// the source.
const int kFavoritesPage[] = {IDC_RADIO_FAVORITES, IDC_RADIO_ADD, IDC_RADIO_IMPORT, IDC_RADIO_EXPORT,
                              IDC_RADIO_FAVORITES_HINT};
// The country combo and its label are left out on purpose: they depend on the source as well as
// the tab, so ShowRadioTab handles them apart.
const int kSearchPage[] = {IDC_RADIO_SOURCE_LABEL, IDC_RADIO_SOURCE,         IDC_RADIO_QUERY_LABEL,
                           IDC_RADIO_QUERY,        IDC_RADIO_SEARCH,         IDC_RADIO_STATIONS_LABEL,
                           IDC_RADIO_RESULTS,      IDC_RADIO_ADD_RESULT,     IDC_RADIO_SEARCH_HINT};

// The tab control lies above the pages (it comes first, for the tab order)
// and paints over them whenever it is painted alone: every change of the
// pages repaints everything, the tab control first.
void RedrawAll(HWND dialog) { RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN); }

// Gives -1 when no tab is selected; ShowRadioTab would then hide both pages.
int CurrentTab(HWND dialog) {
    return static_cast<int>(SendDlgItemMessageW(dialog, IDC_RADIO_TABS, TCM_GETCURSEL, 0, 0));
}

// Call it once per control and opening. A second call would store proc as its own predecessor, and
// CallWindowProcW would then call it without end.
void Subclass(HWND dialog, int id, WNDPROC proc, WNDPROC& previous) {
    previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(GetDlgItem(dialog, id), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

// Places the controls that follow the dialog's size. The positions are in
// dialog units, those of the template at its first size, so the controls
// keep their proportions whatever the font and the display scaling.
void PlaceControls(HWND dialog) {
    const SIZE units = DialogClientUnits(dialog);
    if (units.cx <= 0 || units.cy <= 0) return;
    const int w = units.cx, h = units.cy;
    struct Place {
        int id, x, y, cx, cy;
    };
    // Right and bottom edges are held by subtracting from w and h. Both lists end at h - 64, ten
    // units above their buttons: with h = 250, favorites run from 28 for 158 units and results
    // from 74 for 112, both to 186, and the buttons start at 196. If one list's top changes, its
    // height has to change by the same amount. Controls not in this table are not moved here.
    const Place places[] = {
        {IDC_RADIO_TABS, 7, 7, w - 14, h - 42},
        {IDC_RADIO_FAVORITES, 14, 28, w - 28, h - 92},
        {IDC_RADIO_ADD, w - 228, h - 54, 50, 14},
        {IDC_RADIO_IMPORT, w - 174, h - 54, 50, 14},
        {IDC_RADIO_EXPORT, w - 120, h - 54, 50, 14},
        {IDC_RADIO_QUERY, 142, 28, w - 210, 14},
        {IDC_RADIO_SEARCH, w - 64, 27, 50, 14},
        {IDC_RADIO_RESULTS, 14, 74, w - 28, h - 138},
        {IDC_RADIO_ADD_RESULT, w - 84, h - 54, 70, 14},
        {IDC_RADIO_FAVORITES_HINT, 7, h - 32, w - 80, 10},
        {IDC_RADIO_SEARCH_HINT, 7, h - 20, w - 80, 10},
        {IDCANCEL, w - 64, h - 22, 50, 14},
    };
    for (const Place& p : places) PlaceInDialogUnits(dialog, p.id, p.x, p.y, p.cx, p.cy);
    RedrawAll(dialog);
}

// The label is a local, non-const string because pszText takes a writable pointer; the tab control
// keeps its own copy of the text. The index matters: ShowRadioTab takes 0 for favorites and 1 for
// search.
void AddTab(HWND tabs, int index, const char* text) {
    std::wstring label = TranslateText(text);
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = label.data();
    SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

void AddComboText(HWND combo, const wchar_t* text) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

BOOL OnInitDialog(HWND dialog) {
    TranslateDialog(dialog);
    HWND tabs = GetDlgItem(dialog, IDC_RADIO_TABS);
    AddTab(tabs, 0, "Favorites");
    AddTab(tabs, 1, "Search");
    KeepFocusedRowSelected(GetDlgItem(dialog, IDC_RADIO_FAVORITES));
    KeepFocusedRowSelected(GetDlgItem(dialog, IDC_RADIO_RESULTS));
    Subclass(dialog, IDC_RADIO_FAVORITES, FavoritesListProc, FavoritesListPrevious);
    // The control before the list is the tab strip: nothing names it.
    SetAccessibleName(GetDlgItem(dialog, IDC_RADIO_FAVORITES), TranslateText("Favorites"));
    Subclass(dialog, IDC_RADIO_RESULTS, ResultsListProc, ResultsListPrevious);
    Subclass(dialog, IDC_RADIO_QUERY, SearchEditProc, SearchEditPrevious);
    SendDlgItemMessageW(dialog, IDC_RADIO_QUERY, EM_LIMITTEXT, kQueryLength, 0);
    SendDlgItemMessageW(dialog, IDC_RADIO_COUNTRY, CB_LIMITTEXT, kQueryLength, 0);

    // ShowRadioTab compares the selected index with SourceRadioBrowser, so the RadioBrowser item
    // has to stay at that index when names are added or reordered.
    HWND source = GetDlgItem(dialog, IDC_RADIO_SOURCE);
    for (const wchar_t* name : {L"RadioBrowser", L"TuneIn", L"iHeartRadio"}) AddComboText(source, name);
    SendMessageW(source, CB_SETCURSEL, SourceRadioBrowser, 0);
    HWND country = GetDlgItem(dialog, IDC_RADIO_COUNTRY);
    AddComboText(country, TranslateText(kAnyCountry));
    SendMessageW(country, CB_SETCURSEL, 0, 0);

    // Clears what an earlier opening may have left before a new request can start. If the
    // countries are already loaded the combo is filled at once; otherwise it holds just the "any"
    // item until MSG_COUNTRIES_LOADED arrives.
    ForgetRadioRequests(dialog);
    if (CountriesLoaded()) FillCountryCombo(dialog);
    else StartCountryLoad(dialog, RadioBrowserBaseAddress());

    PlaceControls(dialog);
    RefreshFavoritesList(dialog);
    ShowRadioTab(dialog, 0);
    HWND favorites = GetDlgItem(dialog, IDC_RADIO_FAVORITES);
    SetFocus(favorites);
    // Row 0 exists only when there are favorites; an empty list keeps the focus with nothing
    // selected.
    if (!RadioFavorites.empty()) SendMessageW(favorites, LB_SETCURSEL, 0, 0);
    return FALSE;  // the focus is set
}

// The lists and the source combo send several notifications, so their code is checked. The buttons
// act on the id alone, which also lets FavoritesListProc close the dialog by sending IDCANCEL with
// no code.
void OnCommand(HWND dialog, int id, int code) {
    switch (id) {
    case IDC_RADIO_FAVORITES:
        if (code == LBN_DBLCLK)
            PlayFavorite(dialog, static_cast<int>(SendDlgItemMessageW(dialog, id, LB_GETCURSEL, 0, 0)));
        break;
    case IDC_RADIO_RESULTS:
        if (code == LBN_DBLCLK) StartResultTask(dialog, RadioTask::Play);
        break;
    case IDC_RADIO_SOURCE:
        // One choice may bring both notifications; ShowRadioTab reads the present state, so
        // running it twice gives the same result.
        if (code == CBN_SELCHANGE || code == CBN_CLOSEUP) ShowRadioTab(dialog, CurrentTab(dialog));
        break;
    case IDC_RADIO_ADD: AddStationFromDialog(dialog); break;
    case IDC_RADIO_IMPORT: ImportFavorites(dialog); break;
    case IDC_RADIO_EXPORT: ExportFavorites(dialog); break;
    case IDC_RADIO_SEARCH: StartRadioSearch(dialog); break;
    case IDC_RADIO_ADD_RESULT: StartResultTask(dialog, RadioTask::AddToFavorites); break;
    case IDCANCEL: EndDialog(dialog, IDCANCEL); break;
    default: break;  // Enter outside the lists and the search field does nothing
    }
}

INT_PTR CALLBACK RadioDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_SIZE:
        // A minimized window has no client area to lay out; the next WM_SIZE, on restoring, places
        // the controls.
        if (wParam != SIZE_MINIMIZED) PlaceControls(dialog);
        return TRUE;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = {kMinimumWidth, kMinimumHeight};
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // TCN_SELCHANGE comes after the selection has moved, so CurrentTab already gives the new
        // page.
        if (header->idFrom != IDC_RADIO_TABS || header->code != TCN_SELCHANGE) return FALSE;
        ShowRadioTab(dialog, CurrentTab(dialog));
        return TRUE;
    }
    case WM_COMMAND: OnCommand(dialog, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_SETCURSOR:
        // A request runs in the background: the pointer says so.
        if (!RadioRequestRunning()) return FALSE;
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        // The return value of a dialog procedure says just that the message was handled; the
        // result itself goes through DWLP_MSGRESULT. TRUE there stops further processing, which
        // would put the control's usual pointer back.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case MSG_COUNTRIES_LOADED: FillCountryCombo(dialog); return TRUE;
    case MSG_RADIO_REQUEST_DONE: OnRadioRequestDone(dialog, lParam); return TRUE;
    case WM_DESTROY: ForgetRadioRequests(dialog); return FALSE;
    default: return FALSE;
    }
}

}  // namespace

void ShowRadioDialog() {
    // The tab control's window class has to be registered before the dialog is created, or
    // creating the dialog from its template fails.
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_TAB_CLASSES};
    InitCommonControlsEx(&classes);
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_RADIO), MainWindow, RadioDlgProc, 0);
}

// Rereads the database, which also undoes changes made just in memory, such as a move that could
// not be saved. Lines are built in vector order, because a row's index is used directly as the
// index into RadioFavorites.
void RefreshFavoritesList(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_RADIO_FAVORITES);
    RadioFavorites = GetFavoriteStations();
    std::vector<std::wstring> lines;
    lines.reserve(RadioFavorites.size());
    for (const FavoriteStation& station : RadioFavorites) lines.push_back(station.name);
    FillListBox(list, lines);
}

// Shows the controls of a page but does not select the tab itself. The country row needs both the
// search tab and RadioBrowser: tab 1 with TuneIn hides it, and so does tab 0 with any source.
void ShowRadioTab(HWND dialog, int tab) {
    for (int id : kFavoritesPage) ShowWindow(GetDlgItem(dialog, id), tab == 0 ? SW_SHOW : SW_HIDE);
    for (int id : kSearchPage) ShowWindow(GetDlgItem(dialog, id), tab == 1 ? SW_SHOW : SW_HIDE);
    const bool directory =
        SendDlgItemMessageW(dialog, IDC_RADIO_SOURCE, CB_GETCURSEL, 0, 0) == SourceRadioBrowser;
    const int country = tab == 1 && directory ? SW_SHOW : SW_HIDE;
    ShowWindow(GetDlgItem(dialog, IDC_RADIO_COUNTRY), country);
    ShowWindow(GetDlgItem(dialog, IDC_RADIO_COUNTRY_LABEL), country);
    RedrawAll(dialog);
}

void FillCountryCombo(HWND dialog) {
    HWND combo = GetDlgItem(dialog, IDC_RADIO_COUNTRY);
    // Read before CB_RESETCONTENT, which also clears the edit field: a country typed while the
    // list was still loading would be lost.
    const std::wstring typed = ControlText(combo).substr(0, kQueryLength);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    AddComboText(combo, TranslateText(kAnyCountry));
    if (CountriesLoaded())
        for (const std::wstring& name : RadioCountries().names) AddComboText(combo, name.c_str());
    if (!typed.empty()) SetWindowTextW(combo, typed.c_str());
    else SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

void SpeakTranslated(const char* key) { SpeakText(TranslateUtf8(key), true); }

std::wstring ControlText(HWND control) {
    const int length = GetWindowTextLengthW(control);
    if (length <= 0) return {};
    // One character more for the terminating null. The reported length may exceed the real one, so
    // the string is cut to what was actually copied: for a length of 5 the buffer has 6 characters
    // and ends with at most 5.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(control, text.data(), length + 1);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

bool CopyTextToClipboard(HWND owner, const std::wstring& text) {
    if (!OpenClipboard(owner)) return false;
    EmptyClipboard();
    bool stored = false;
    // Counts the terminating null, which CF_UNICODETEXT requires: "abc" takes 4 characters, 8
    // bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* target = GlobalLock(memory)) {
            memcpy(target, text.c_str(), bytes);
            GlobalUnlock(memory);
            stored = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        }
        // After a successful SetClipboardData the system owns the memory and it must not be freed
        // here; after a failure it is still ours. The former clipboard content is gone in either
        // case.
        if (!stored) GlobalFree(memory);
    }
    CloseClipboard();
    return stored;
}

void PlayStreamAddress(const std::wstring& address) {
    // No index may be left pointing into the list about to be cleared. The address must not be a
    // reference to an element of CurrentPlaylist, since clear() would destroy it before it is
    // added.
    CurrentIndex = -1;
    CurrentPlaylist.clear();
    CurrentPlaylist.push_back(address);
    PlayPlaylistItem(0, true);
}
