// The Search page of the Internet Radio dialog: the search, the results list
// and what Enter, Ctrl+C and "Add to Favorites" do with a result. The network
// work runs on a worker (radio_requests.h); the answer comes back as a
// message and is finished here. UI thread only.
#include <cstdio>

#include "app/dialogs/list_fill.h"
#include "common/text_conversion.h"
#include "online/radio_internal.h"
#include "resources/radio_ids.h"
#include "settings/localization.h"
#include "settings/services.h"
#include "speech/speech_queue.h"

namespace {

// The serial of the request the dialog waits for; 0 when none runs. A newer
// request takes its place: the older one's answer, when it comes, is dropped.
unsigned PendingRequest = 0;
unsigned LastSerial = 0;

bool ControlHeld() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// Completes the request and hands it to a worker. PendingRequest changes only when the thread has
// started, so a failed start leaves an earlier request still awaited. The answer cannot arrive
// before that assignment: it is a posted message, and this thread handles it only when it gets
// back to a message loop.
bool Start(HWND dialog, std::unique_ptr<RadioRequest> request) {
    request->radioBrowserBase = RadioBrowserBaseAddress();
    request->tuneInBase = TuneInBaseAddress();
    request->iheartBase = IheartBaseAddress();
    request->serial = ++LastSerial;
    // The counter wraps to 0 after the largest unsigned value; 0 means that no request runs, so it
    // is skipped.
    if (request->serial == 0) request->serial = ++LastSerial;
    // Kept aside because the request is moved away in the next step and may be deleted before the
    // call returns.
    const unsigned serial = request->serial;
    if (!StartRadioRequest(dialog, std::move(request))) return false;
    PendingRequest = serial;
    SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
    return true;
}

// The text of one list line: name "Jazz One", info "France" and bit rate 128 give "Jazz One
// (France) [128k]". Empty info and a bit rate of 0 leave their part out.
std::wstring ResultLine(const StationSearchResult& r) {
    std::wstring line = r.name;
    if (!r.info.empty()) line += L" (" + r.info + L")";
    if (r.bitrate > 0) {
        wchar_t rate[32];
        swprintf(rate, 32, L" [%dk]", r.bitrate);
        line += rate;
    }
    return line;
}

void FinishSearch(HWND dialog, RadioRequest& request) {
    // The list lines are built in the order of this vector, and StartResultTask uses the selected
    // line as an index into it. Whoever sorts or filters one must do the same to the other.
    RadioSearchResults = std::move(request.results);
    HWND list = GetDlgItem(dialog, IDC_RADIO_RESULTS);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    if (!request.found || RadioSearchResults.empty()) {
        SpeakTranslated("No stations found");
        return;
    }
    std::vector<std::wstring> lines;
    lines.reserve(RadioSearchResults.size());
    for (const StationSearchResult& r : RadioSearchResults) lines.push_back(ResultLine(r));
    FillListBox(list, lines);
    SpeakWide(TranslateCount("Found %d stations", static_cast<long long>(RadioSearchResults.size())), true);
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    SetFocus(list);
}

void FinishResultTask(HWND dialog, RadioRequest& request) {
    std::wstring address = request.address;
    bool dismissed = false;
    if (request.offersChoice) {
        address = ChooseStreamMenu(dialog, request.options);
        // An empty address counts as a closed menu only with two or more options, because
        // ChooseStreamMenu shows no menu for fewer. With none or one, it means that no stream was
        // found.
        dismissed = request.options.size() >= 2 && address.empty();
    }
    // Whatever a service answered, only http(s) addresses reach the player.
    if (!IsHttpAddress(address)) address.clear();
    const bool copying = request.task == RadioTask::Copy;
    if (address.empty()) {
        // A closed menu ends without a word for Play and AddToFavorites; Copy reports it like a
        // failure.
        if (copying || !dismissed) SpeakTranslated("Could not get stream URL");
        return;
    }
    switch (request.task) {
    case RadioTask::Play: PlayStreamAddress(address); break;
    case RadioTask::Copy:
        if (CopyTextToClipboard(dialog, address)) SpeakTranslated("URL copied");
        break;
    case RadioTask::AddToFavorites:
        // This check has to wait until here: the address to compare is known only after the stream
        // was resolved and chosen.
        if (SayIfAlreadyFavorite(address)) break;
        if (AddFavoriteStation(request.station.name, address) < 0) {
            SpeakTranslated("Failed to add station");
            break;
        }
        RefreshFavoritesList(dialog);
        SpeakTranslated("Added to favorites");
        break;
    // Not reached from OnRadioRequestDone, which sends searches to FinishSearch.
    case RadioTask::Search: break;
    }
}

}  // namespace

bool RadioRequestRunning() { return PendingRequest != 0; }

// Drops what is still under way for the dialog. Queued messages are taken out by hand because each
// owns a request that would leak if the window were destroyed with them. Call it while the window
// still exists; an answer posted later fails on the destroyed window, and the worker deletes the
// request.
void ForgetRadioRequests(HWND dialog) {
    PendingRequest = 0;
    MSG queued;
    while (PeekMessageW(&queued, dialog, MSG_RADIO_REQUEST_DONE, MSG_RADIO_REQUEST_DONE, PM_REMOVE))
        delete reinterpret_cast<RadioRequest*>(queued.lParam);
}

void StartRadioSearch(HWND dialog) {
    auto request = std::make_unique<RadioRequest>();
    request->task = RadioTask::Search;
    request->query = ControlText(GetDlgItem(dialog, IDC_RADIO_QUERY));
    const LRESULT source = SendDlgItemMessageW(dialog, IDC_RADIO_SOURCE, CB_GETCURSEL, 0, 0);
    // With nothing selected CB_GETCURSEL gives CB_ERR (-1), which falls back to the radio
    // directory like any other unexpected value.
    request->source = source == SourceTuneIn || source == SourceIheart ? static_cast<int>(source) : SourceRadioBrowser;
    if (request->source == SourceRadioBrowser) {
        request->country = ControlText(GetDlgItem(dialog, IDC_RADIO_COUNTRY));
        // The "any country" entry is recognised both translated and as the untranslated text, and
        // becomes an empty country, which adds no filter to the search.
        if (request->country == TranslateText(kAnyCountry) || request->country == Utf8ToWide(kAnyCountry))
            request->country.clear();
    }
    // The country is read only for the radio directory, so the other two sources always need a
    // search term.
    if (request->query.empty() && request->country.empty()) {
        SpeakTranslated("Enter a search term");
        return;
    }
    // List and records are emptied together, so no line can be chosen during the search that has
    // no record behind it.
    SendDlgItemMessageW(dialog, IDC_RADIO_RESULTS, LB_RESETCONTENT, 0, 0);
    RadioSearchResults.clear();
    SpeakTranslated("Searching");
    if (!Start(dialog, std::move(request))) SpeakTranslated("No stations found");
}

void StartResultTask(HWND dialog, RadioTask task) {
    const int index = static_cast<int>(SendDlgItemMessageW(dialog, IDC_RADIO_RESULTS, LB_GETCURSEL, 0, 0));
    // LB_GETCURSEL gives LB_ERR (-1) when nothing is selected. Play and Copy then do nothing; only
    // AddToFavorites says why.
    if (index < 0 || index >= static_cast<int>(RadioSearchResults.size())) {
        if (task == RadioTask::AddToFavorites) SpeakTranslated("Select a station first");
        return;
    }
    auto request = std::make_unique<RadioRequest>();
    request->task = task;
    // A copy, because a new search may replace RadioSearchResults while the worker still reads the
    // station.
    request->station = RadioSearchResults[index];
    if (!Start(dialog, std::move(request))) SpeakTranslated("Could not get stream URL");
}

// Takes ownership first, so a late answer is deleted on the early return as well. If request 6 was
// started while 5 was running, the answer to 5 no longer matches and ends here. PendingRequest is
// cleared before the answer is handled, so RadioRequestRunning already says false while the stream
// menu is open.
void OnRadioRequestDone(HWND dialog, LPARAM lParam) {
    std::unique_ptr<RadioRequest> request(reinterpret_cast<RadioRequest*>(lParam));
    if (!request || request->serial != PendingRequest) return;  // from a dialog opened before
    PendingRequest = 0;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    if (request->task == RadioTask::Search) FinishSearch(dialog, *request);
    else FinishResultTask(dialog, *request);
}

namespace {

// A stream's label in the interface's language: the labels the player gives
// ("Stream", "Stream 2", "Shoutcast (Secure)") are translated, a title from
// the station's playlist stays as it is.
std::wstring ShownStreamLabel(const std::wstring& label) {
    if (label == L"Stream") return TranslateText("Stream");
    const std::wstring numbered = L"Stream ";
    // Only digits may follow: "Stream 2" passes "2" to the translation, while a title such as
    // "Stream 2 Rock" stays whole.
    if (label.size() > numbered.size() && label.compare(0, numbered.size(), numbered) == 0 &&
        label.find_first_not_of(L"0123456789", numbered.size()) == std::wstring::npos)
        return TranslateFilled("Stream %d", {label.substr(numbered.size())});
    const std::wstring secure = L" (Secure)";
    if (label.size() > secure.size() && label.compare(label.size() - secure.size(), secure.size(), secure) == 0)
        return TranslateFilled("%s (Secure)", {label.substr(0, label.size() - secure.size())});
    return label;
}

}  // namespace

// Returns the address of the chosen stream, or an empty string when there are no options or the
// menu is closed. A single option needs no question, and if the menu cannot be created the first
// option is taken.
std::wstring ChooseStreamMenu(HWND owner, const std::vector<StreamOption>& options) {
    if (options.empty()) return {};
    if (options.size() == 1) return options[0].url;
    HMENU menu = CreatePopupMenu();
    if (!menu) return options[0].url;
    // Item identifiers start at 1 because TrackPopupMenu with TPM_RETURNCMD returns 0 when nothing
    // was chosen; identifier 2 therefore stands for options[1].
    for (size_t i = 0; i < options.size(); ++i)
        AppendMenuW(menu, MF_STRING, i + 1, ShownStreamLabel(options[i].label).c_str());
    POINT at = {};
    GetCursorPos(&at);
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, owner, nullptr));
    DestroyMenu(menu);
    if (chosen == 0 || chosen > options.size()) return {};
    return options[chosen - 1].url;
}

LRESULT CALLBACK ResultsListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND dialog = GetParent(list);
    switch (message) {
    case WM_GETDLGCODE: {
        // lParam points to the key message being asked about, or is null for a general query.
        // Without this claim the dialog manager would take Enter and Escape itself, and WM_KEYDOWN
        // below would not see them.
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
            return DLGC_WANTALLKEYS;
        break;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
            StartResultTask(dialog, RadioTask::Play);
            return 0;
        }
        if (wParam == VK_ESCAPE) {
            SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            return 0;
        }
        if (wParam == 'C' && ControlHeld()) {
            StartResultTask(dialog, RadioTask::Copy);
            return 0;
        }
        break;
    case WM_CHAR:
        // The keys handled above still produce characters (Enter, Escape, Ctrl+C); they are
        // swallowed so that the list box does not treat them as typed text to search for.
        if (wParam == L'\r' || wParam == 0x1B || wParam == 0x03) return 0;
        break;
    default: break;
    }
    return CallWindowProcW(ResultsListPrevious, list, message, wParam, lParam);
}

LRESULT CALLBACK SearchEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETDLGCODE: {
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        // The edit control's own flags are kept and only Enter is added, so Tab and Escape go on
        // working as in any dialog.
        if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN)
            return CallWindowProcW(SearchEditPrevious, edit, message, wParam, lParam) | DLGC_WANTALLKEYS;
        break;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
            // Sends the same command as a click on the Search button, so both ways share one
            // handler.
            SendMessageW(GetParent(edit), WM_COMMAND, MAKEWPARAM(IDC_RADIO_SEARCH, BN_CLICKED), 0);
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == L'\r') return 0;  // no beep for the Enter that searched
        break;
    default: break;
    }
    return CallWindowProcW(SearchEditPrevious, edit, message, wParam, lParam);
}
