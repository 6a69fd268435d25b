// The Scheduler dialog (870) and its event editor (880). UI thread only:
// both are modal on the main window's thread.
#include "app/scheduler/scheduler.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

#include <climits>
#include <cwctype>
#include <ctime>
#include <string>
#include <vector>

#include "app/dialogs/list_fill.h"
#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "app/program/text_helpers.h"
#include "common/accessible_name.h"
#include "common/dialog_units.h"
#include "common/list_focus.h"
#include "resources/scheduler_ids.h"
#include "settings/database.h"
#include "settings/database_notice.h"
#include "settings/localization.h"

namespace {

// A copy of the events the list shows, in the same order, so a selected row
// number finds its event without asking the database again.
std::vector<ScheduledEvent> ScheduleEvents;
// The event the editor changes; null when it adds one.
const ScheduledEvent* EditingEvent = nullptr;
// The list box's own window procedure, kept when InitScheduler replaces it; ScheduleListProc
// passes on to it whatever it does not handle itself.
WNDPROC OriginalListProc = nullptr;

// In these four tables the position of a text is the value stored with the event: SaveEvent writes
// the combo index straight to the database. "Weekdays" at index 3 is repeat type 3 in
// NextOccurrence, so a new text goes at the end, and the combos must keep the order of insertion.
constexpr const char* kActionTexts[] = {"Playback", "Recording", "Both"};
constexpr const char* kSourceTexts[] = {"File", "Radio"};
constexpr const char* kRepeatTexts[] = {"Once", "Daily", "Weekly", "Weekdays", "Weekends", "Monthly"};
constexpr const char* kStopTexts[] = {"Both", "Playback only", "Recording only"};

std::wstring ControlText(HWND dialog, int id, size_t limit) {
    // One character more than the limit makes room for the terminator; longer text is cut to
    // `limit` characters.
    std::vector<wchar_t> buffer(limit + 1, L'\0');
    GetDlgItemTextW(dialog, id, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
}

int Selection(HWND dialog, int id) {
    // CB_GETCURSEL gives -1 (CB_ERR) when nothing is selected; SaveEvent relies on this to refuse
    // a missing station.
    return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
}

// N is deduced from the table, so the combo gets as many lines as the table has. The first line
// ends up selected, which is the default of a new event.
template <size_t N>
void FillCombo(HWND dialog, int id, const char* const (&texts)[N]) {
    for (const char* text : texts)
        SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TranslateText(text)));
    SendDlgItemMessageW(dialog, id, CB_SETCURSEL, 0, 0);
}

void SelectComboIndex(HWND dialog, int id, int index) {
    int count = static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0));
    // A stored value outside the table leaves the selection as it was, while passing -1 on to
    // CB_SETCURSEL would clear it.
    if (index >= 0 && index < count) SendDlgItemMessageW(dialog, id, CB_SETCURSEL, index, 0);
}

void FillScheduleList(HWND dialog) {
    // The assignment invalidates pointers into the old vector, EditingEvent included, so the list
    // is refilled only while no editor is open. Rows and vector must change together, since a row
    // number is used as the index; callers that want a row selected select it afterwards.
    ScheduleEvents = GetScheduledEvents();
    HWND list = GetDlgItem(dialog, IDC_SCHEDULE_LIST);
    std::vector<std::wstring> lines;
    lines.reserve(ScheduleEvents.size());
    for (const ScheduledEvent& event : ScheduleEvents) lines.push_back(event.label);
    FillListBox(list, lines);
}

// The selected line when it names an event, else -1.
int SelectedEvent(HWND list) {
    int index = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
    return index >= 0 && index < static_cast<int>(ScheduleEvents.size()) ? index : -1;
}

void SelectLine(HWND list, int index) { SendMessageW(list, LB_SETCURSEL, index, 0); }

void ToggleSelectedEvent(HWND list) {
    int index = SelectedEvent(list);
    if (index < 0) return;
    bool enabled = !ScheduleEvents[index].enabled;
    // The database is written first and the list read again only on success, so the rows keep
    // showing what is stored. A failed write leaves list and selection alone.
    if (!SetScheduledEventEnabled(ScheduleEvents[index].id, enabled)) {
        SayDatabaseWriteFailed();
        return;
    }
    SayTranslated(enabled ? "Enabled" : "Disabled");
    FillScheduleList(GetParent(list));
    // Refilling replaces the rows, so the same row is selected again and a second press of Enter
    // switches the same position.
    SelectLine(list, index);
}

void DeleteSelectedEvent(HWND list) {
    int index = SelectedEvent(list);
    if (index < 0) return;
    if (!DeleteScheduledEvent(ScheduleEvents[index].id)) {
        SayDatabaseWriteFailed();
        return;
    }
    SayTranslated("Schedule removed");
    FillScheduleList(GetParent(list));
    int count = static_cast<int>(ScheduleEvents.size());
    // The selection stays at the same position, or moves to the new last row when the last one
    // went: deleting index 2 of three rows leaves two, so index 1 is selected. An emptied list
    // gets no selection.
    if (count > 0) SelectLine(list, index < count ? index : count - 1);
}

bool IsListKey(WPARAM key) { return key == VK_RETURN || key == VK_ESCAPE || key == VK_DELETE; }

// Subclass procedure of the schedule list: Enter switches the selected event on or off, Delete
// removes it, Escape closes the dialog. Everything else reaches the list box through
// OriginalListProc, which keeps arrow keys and drawing working.
LRESULT CALLBACK ScheduleListProc(HWND list, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        switch (msg) {
        // The dialog manager asks this before it acts on a key. Without the claim it would turn
        // Enter into the default button and Escape into IDCANCEL, and the list would never get
        // their WM_KEYDOWN. lParam is null when the question is not about a particular message.
        case WM_GETDLGCODE: {
            const MSG* pending = reinterpret_cast<const MSG*>(lParam);
            if (pending && pending->message == WM_KEYDOWN && IsListKey(pending->wParam)) return DLGC_WANTALLKEYS;
            break;
        }
        case WM_KEYDOWN:
            if (wParam == VK_RETURN) {
                ToggleSelectedEvent(list);
                return 0;
            }
            if (wParam == VK_DELETE) {
                DeleteSelectedEvent(list);
                return 0;
            }
            if (wParam == VK_ESCAPE) {
                // Since the list claims Escape, the dialog manager no longer closes the dialog
                // with it; the command is sent by hand.
                SendMessageW(GetParent(list), WM_COMMAND, IDCANCEL, 0);
                return 0;
            }
            break;
        default: break;
        }
    } catch (...) {
        // An exception must not leave a window procedure, as the system's message dispatch lies
        // between it and the code that could catch it. The message counts as handled.
        return 0;
    }
    return CallWindowProcW(OriginalListProc, list, msg, wParam, lParam);
}

// ---- The event editor ----

SYSTEMTIME PickerTime(int64_t when) {
    SYSTEMTIME st = {};
    std::time_t t = static_cast<std::time_t>(when);
    if (const std::tm* local = std::localtime(&t)) {
        // tm counts years from 1900 and months from 0, SYSTEMTIME uses the full year and months
        // from 1: tm_year 125 with tm_mon 0 becomes 2025 and 1. PickedTime reverses this.
        st.wYear = static_cast<WORD>(local->tm_year + 1900);
        st.wMonth = static_cast<WORD>(local->tm_mon + 1);
        st.wDay = static_cast<WORD>(local->tm_mday);
        st.wDayOfWeek = static_cast<WORD>(local->tm_wday);
        st.wHour = static_cast<WORD>(local->tm_hour);
        st.wMinute = static_cast<WORD>(local->tm_min);
    } else {
        // A time the runtime cannot convert shows as the present moment, since the pickers need a
        // valid date.
        GetLocalTime(&st);
        st.wSecond = 0;
        st.wMilliseconds = 0;
    }
    return st;
}

void SetPickers(HWND dialog, int64_t when) {
    SYSTEMTIME st = PickerTime(when);
    // Both pickers get the complete date and time although each is read for its own half only, so
    // the unused half of either has no effect on the result.
    SendDlgItemMessageW(dialog, IDC_EVENT_DATE, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    SendDlgItemMessageW(dialog, IDC_EVENT_TIME, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
}

// Local date of the date picker with the hour and minute of the time picker.
int64_t PickedTime(HWND dialog) {
    SYSTEMTIME date = {}, clock = {};
    SendDlgItemMessageW(dialog, IDC_EVENT_DATE, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&date));
    SendDlgItemMessageW(dialog, IDC_EVENT_TIME, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&clock));
    std::tm local = {};
    local.tm_year = date.wYear - 1900;
    local.tm_mon = date.wMonth - 1;
    local.tm_mday = date.wDay;
    local.tm_hour = clock.wHour;
    local.tm_min = clock.wMinute;
    // mktime decides whether daylight saving applies on the picked date. Seconds stay 0 from the
    // initialisation, so an event falls due at the full minute.
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
}

// Minutes as typed, without sign; no number or one above INT_MAX gives 0.
int ParseDurationMinutes(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    long long value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        any = true;
        value = value * 10 + (text[i] - L'0');
        // Checked after every digit, so the 64-bit value cannot overflow however long the input
        // is: 2147483647 passes, 2147483648 gives 0. Reading stops at the first character that is
        // not a digit, so "90 min" is 90 and "-5" is 0.
        if (value > INT_MAX) return 0;
    }
    return any ? static_cast<int>(value) : 0;
}

void ShowSourceControls(HWND dialog) {
    bool file = Selection(dialog, IDC_EVENT_SOURCE) == 0;
    // The two rows share their place: only the one the source uses shows,
    // label included.
    ShowWindow(GetDlgItem(dialog, IDC_EVENT_FILE_LABEL), file ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDC_EVENT_RADIO_LABEL), file ? SW_HIDE : SW_SHOW);
    ShowWindow(GetDlgItem(dialog, IDC_EVENT_FILE), file ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDC_EVENT_BROWSE), file ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDC_EVENT_RADIO), file ? SW_HIDE : SW_SHOW);
}

void InitEventEditor(HWND dialog) {
    // Before any field holds the user's text: a name that happens to be an
    // interface text must stay as typed.
    TranslateDialog(dialog);
    // EditingEvent decides between the two uses of this editor: its title, its starting values
    // and, in SaveEvent, whether a record is updated or added.
    SetWindowTextW(dialog, TranslateText(EditingEvent ? "Edit Scheduled Event" : "Add Scheduled Event"));
    SetAccessibleName(GetDlgItem(dialog, IDC_EVENT_BROWSE), TranslateText("Browse for file"));
    FillCombo(dialog, IDC_EVENT_ACTION, kActionTexts);
    FillCombo(dialog, IDC_EVENT_SOURCE, kSourceTexts);
    FillCombo(dialog, IDC_EVENT_REPEAT, kRepeatTexts);
    FillCombo(dialog, IDC_EVENT_STOP, kStopTexts);
    HWND radio = GetDlgItem(dialog, IDC_EVENT_RADIO);
    for (const FavoriteStation& station : GetFavoriteStations()) {
        LRESULT at = SendMessageW(radio, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(station.name.c_str()));
        // Each row carries its station's id, so that loading and saving go by id and do not depend
        // on the order of the favorites.
        if (at >= 0) SendMessageW(radio, CB_SETITEMDATA, at, station.id);
    }
    // With no favorites nothing can be selected, and SaveEvent then asks for a station. The values
    // set from here to the duration are the defaults of a new event; an edited one overwrites them
    // below.
    SendMessageW(radio, CB_SETCURSEL, 0, 0);
    CheckDlgButton(dialog, IDC_EVENT_ENABLED, BST_CHECKED);
    SetDlgItemTextW(dialog, IDC_EVENT_DURATION, L"0");

    if (const ScheduledEvent* event = EditingEvent) {
        SetDlgItemTextW(dialog, IDC_EVENT_NAME, event->name.c_str());
        SelectComboIndex(dialog, IDC_EVENT_ACTION, event->action);
        SelectComboIndex(dialog, IDC_EVENT_SOURCE, event->source_type);
        if (event->source_type != 0) {
            // The row is found through the id stored as item data, as the event knows its station
            // by id and not by position.
            int count = static_cast<int>(SendMessageW(radio, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < count; ++i)
                if (static_cast<int>(SendMessageW(radio, CB_GETITEMDATA, i, 0)) == event->radio_station_id)
                    SendMessageW(radio, CB_SETCURSEL, i, 0);
        } else {
            SetDlgItemTextW(dialog, IDC_EVENT_FILE, event->source_path.c_str());
        }
        SetPickers(dialog, event->scheduled_time);
        SelectComboIndex(dialog, IDC_EVENT_REPEAT, event->repeat_type);
        CheckDlgButton(dialog, IDC_EVENT_ENABLED, event->enabled ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemTextW(dialog, IDC_EVENT_DURATION, std::to_wstring(static_cast<unsigned>(event->duration)).c_str());
        SelectComboIndex(dialog, IDC_EVENT_STOP, event->stop_action);
    } else {
        // A new event is proposed for one hour from now, with the playlist's current entry, if
        // there is one, as its file.
        SetPickers(dialog, static_cast<int64_t>(std::time(nullptr)) + 3600);
        if (const std::wstring* current = PlaylistEntry(CurrentIndex))
            SetDlgItemTextW(dialog, IDC_EVENT_FILE, current->c_str());
    }
    // Selecting a combo row from code sends no CBN_SELCHANGE, so the matching row of controls has
    // to be shown here, after the source has its final value.
    ShowSourceControls(dialog);
    SetFocus(GetDlgItem(dialog, IDC_EVENT_NAME));
}

void Refuse(HWND dialog, const char* text, int focusId) {
    // The box comes before the focus change, so the user lands on the field to correct once it
    // closes. The editor stays open with its other entries untouched.
    MessageBoxW(dialog, TranslateText(text), TranslateText("Add Schedule"), MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(dialog, focusId));
}

void BrowseForFile(HWND dialog) {
    wchar_t file[MAX_PATH] = {};
    // The path already entered is the starting value of the file dialog.
    GetDlgItemTextW(dialog, IDC_EVENT_FILE, file, MAX_PATH);
    // Pairs of a shown name and its patterns, each ended by a null character; the literal's own
    // terminator adds the second null that ends the list. Its length therefore cannot be taken
    // with wcslen, which would stop after the first name.
    static const wchar_t kFilter[] =
        L"All Supported\0*.mp3;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.wma;*.aac;*.opus;*.aiff;*.ape;*.wv;*.mid;*.midi\0"
        L"All Files (*.*)\0*.*\0";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    // The translated filter is kept in a variable because ofn holds only a pointer to it, which
    // must stay valid until GetOpenFileNameW returns.
    const std::wstring filter = TranslateFilterNames(kFilter);
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = TranslateText("Select Audio File");
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    // On cancel the field keeps what it had.
    if (GetOpenFileNameW(&ofn)) SetDlgItemTextW(dialog, IDC_EVENT_FILE, file);
}

void SaveEvent(HWND dialog) {
    // Checks run from name to source, and the first one that fails ends the save before anything
    // is written.
    std::wstring name = ControlText(dialog, IDC_EVENT_NAME, 255);
    if (name.empty()) return Refuse(dialog, "Please enter a name.", IDC_EVENT_NAME);
    int action = Selection(dialog, IDC_EVENT_ACTION);
    int sourceType = Selection(dialog, IDC_EVENT_SOURCE);
    std::wstring sourcePath;
    int stationId = 0;
    if (sourceType != 0) {
        int selected = Selection(dialog, IDC_EVENT_RADIO);
        if (selected < 0) return Refuse(dialog, "Please select a radio station.", IDC_EVENT_RADIO);
        stationId = static_cast<int>(SendDlgItemMessageW(dialog, IDC_EVENT_RADIO, CB_GETITEMDATA, selected, 0));
        // The station's address is stored as the event's source path, next to its id. The
        // scheduler puts source_path into the playlist for either kind of source, so it needs no
        // lookup when the event runs.
        for (const FavoriteStation& station : GetFavoriteStations())
            if (station.id == stationId) sourcePath = station.url;
    } else {
        sourcePath = ControlText(dialog, IDC_EVENT_FILE, 259);
        if (sourcePath.empty()) return Refuse(dialog, "Please select a file.", IDC_EVENT_FILE);
    }
    int64_t when = PickedTime(dialog);
    int repeat = Selection(dialog, IDC_EVENT_REPEAT);
    bool enabled = IsDlgButtonChecked(dialog, IDC_EVENT_ENABLED) == BST_CHECKED;
    int duration = ParseDurationMinutes(ControlText(dialog, IDC_EVENT_DURATION, 32));
    int stopAction = Selection(dialog, IDC_EVENT_STOP);
    // Updating reports success as a bool, while adding gives a number that counts as a failure
    // when negative; both are brought to one flag.
    bool saved = EditingEvent ? UpdateScheduledEvent(EditingEvent->id, name, action, sourceType, sourcePath, stationId,
                                                     when, repeat, enabled, duration, stopAction)
                              : AddScheduledEvent(name, action, sourceType, sourcePath, stationId, when, repeat,
                                                  enabled, duration, stopAction) >= 0;
    if (saved) {
        // Result 1 tells AddEvent and EditEvent that the database changed and the list must be
        // read again; cancelling ends with 2.
        EndDialog(dialog, 1);
        return;
    }
    // A failed write leaves the editor open, so the user can try again without typing everything
    // anew.
    MessageBoxW(dialog, TranslateText(EditingEvent ? "Failed to update scheduled event." : "Failed to add scheduled event."),
                TranslateText(EditingEvent ? "Edit Schedule" : "Add Schedule"), MB_OK | MB_ICONERROR);
}

INT_PTR CALLBACK ScheduledEventDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    try {
        switch (msg) {
        // FALSE because InitEventEditor has set the focus itself; TRUE would let the dialog
        // manager move it to its default control.
        case WM_INITDIALOG: InitEventEditor(dialog); return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
            case IDOK: SaveEvent(dialog); return TRUE;
            case IDCANCEL: EndDialog(dialog, 2); return TRUE;
            case IDC_EVENT_BROWSE: BrowseForFile(dialog); return TRUE;
            case IDC_EVENT_SOURCE:
                // The combo reports focus changes and its list opening under the same id; only a
                // changed selection affects which controls show.
                if (HIWORD(wParam) == CBN_SELCHANGE) ShowSourceControls(dialog);
                return TRUE;
            default: break;
            }
            break;
        default: break;
        }
    } catch (...) {
        // Out of memory: the dialog stays with what was entered.
        return TRUE;
    }
    return FALSE;
}

// Modal: returns once the editor has closed, and meanwhile the owner is disabled, so the list
// behind it cannot be used to change ScheduleEvents.
INT_PTR RunEventEditor(HWND owner) {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SCHEDULED_EVENT), owner,
                           ScheduledEventDlgProc, 0);
}

// ---- The Scheduler dialog ----

void AddEvent(HWND dialog) {
    EditingEvent = nullptr;
    if (RunEventEditor(dialog) != 1) return;
    FillScheduleList(dialog);
    SayTranslated("Schedule added");
}

void EditEvent(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_SCHEDULE_LIST);
    int index = SelectedEvent(list);
    if (index < 0) {
        SayTranslated("No schedule selected");
        return;
    }
    // Points into ScheduleEvents, so the vector must not change while the editor runs. The pointer
    // is reset before FillScheduleList replaces the vector, or it would dangle.
    EditingEvent = &ScheduleEvents[index];
    INT_PTR result = RunEventEditor(dialog);
    EditingEvent = nullptr;
    if (result != 1) return;
    FillScheduleList(dialog);
    SelectLine(list, index);
    SayTranslated("Schedule updated");
}

// In dialog units, as the template lays it out at its first size.
void LayOutScheduler(HWND dialog) {
    const SIZE units = DialogClientUnits(dialog);
    const int w = units.cx, h = units.cy;
    // The list keeps 7 units free at each side and 40 below for the buttons. With a height of 200
    // it runs from 22 to 160, and the buttons from 179 to 193, again 7 above the edge.
    PlaceInDialogUnits(dialog, IDC_SCHEDULE_LIST, 7, 22, w - 14, h - 62);
    PlaceInDialogUnits(dialog, IDC_SCHEDULE_ADD, 7, h - 21, 50, 14);
    PlaceInDialogUnits(dialog, IDC_SCHEDULE_EDIT, 64, h - 21, 50, 14);
    // The width of 50 plus the margin of 7 ties this button to the right edge, while Add and Edit
    // stay at the left.
    PlaceInDialogUnits(dialog, IDCANCEL, w - 57, h - 21, 50, 14);
    InvalidateRect(dialog, nullptr, TRUE);
}

void InitScheduler(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_SCHEDULE_LIST);
    KeepFocusedRowSelected(list);
    // The former procedure is what ScheduleListProc forwards to. The replacement lasts as long as
    // the list window, which is destroyed with the dialog, so it is not undone.
    OriginalListProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ScheduleListProc)));
    FillScheduleList(dialog);
    TranslateDialog(dialog);
    SetFocus(list);
    // The first event starts out selected, so Enter, Delete and Edit have a target at once; an
    // empty list is left without a selection.
    if (!ScheduleEvents.empty()) SelectLine(list, 0);
}

INT_PTR CALLBACK SchedulerDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        switch (msg) {
        case WM_INITDIALOG: InitScheduler(dialog); return FALSE;
        case WM_SIZE: LayOutScheduler(dialog); return TRUE;
        case WM_GETMINMAXINFO:
            // The smallest size the user can drag the window to, in pixels and with its frame,
            // unlike the dialog units of the layout.
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {300, 200};
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
            case IDCANCEL: EndDialog(dialog, 2); return TRUE;
            case IDC_SCHEDULE_ADD: AddEvent(dialog); return TRUE;
            case IDC_SCHEDULE_EDIT: EditEvent(dialog); return TRUE;
            case IDC_SCHEDULE_LIST:
                // A double click does the same as Enter in the list; other list notifications are
                // taken without action.
                if (HIWORD(wParam) == LBN_DBLCLK) ToggleSelectedEvent(GetDlgItem(dialog, IDC_SCHEDULE_LIST));
                return TRUE;
            default: break;
            }
            break;
        default: break;
        }
    } catch (...) {
        // Out of memory: the dialog stays as it was.
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void ShowSchedulerDialog() {
    try {
        // The editor's date and time pickers are registered by this class set.
        INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_DATE_CLASSES};
        InitCommonControlsEx(&classes);
        // Returns only when the dialog has closed, so the copy of the events can be dropped right
        // after it; the next opening reads them afresh.
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SCHEDULER), MainWindow, SchedulerDlgProc, 0);
        ScheduleEvents.clear();
        EditingEvent = nullptr;
    } catch (...) {
        ScheduleEvents.clear();
        EditingEvent = nullptr;
    }
}
