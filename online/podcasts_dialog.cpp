// The Podcasts dialog: subscriptions, the episodes of the loaded feed with
// their description, playing and previewing, the directory search and
// subscribing. Feed loads, previews, chapter documents, searches and added
// feeds are fetched on workers (podcast_requests.h) and finished here when
// their answer arrives; downloads run in the download manager.
#include "online/podcasts_dialog.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdio>

#include "app/dialogs/list_fill.h"
#include "app/playing/chapters.h"
#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "app/status/spoken_info.h"
#include "common/accessible_name.h"
#include "common/dialog_units.h"
#include "common/list_focus.h"
#include "online/podcast_fetch.h"
#include "online/podcast_http.h"
#include "online/podcasts_internal.h"
#include "resources/podcasts_ids.h"
#include "settings/database_notice.h"
#include "settings/localization.h"
#include "settings/services.h"
#include "speech/log.h"
#include "speech/speech_queue.h"

namespace {

// GetDlgItemTextW counts the terminating null in this size, so a search term holds at most 255
// characters and a longer one is cut.
constexpr int kSearchChars = 256;

// The controls ShowPodcastTab shows for tab 0 and hides for tab 1. Controls in neither array, such
// as the tab control and the close button, are left as they are. A new control needs an entry in
// one of these arrays to follow its tab, and a line in OnSize if it must move or grow with the
// window.
constexpr int kSubscriptionsPage[] = {IDC_PODCAST_SUBSCRIPTIONS, IDC_PODCAST_EPISODES,        IDC_PODCAST_DESCRIPTION,
                                      IDC_PODCAST_DOWNLOAD,      IDC_PODCAST_DOWNLOAD_ALL,    IDC_PODCAST_EXPORT,
                                      IDC_PODCAST_REFRESH,       IDC_PODCAST_SUBSCRIPTIONS_LABEL, IDC_PODCAST_EPISODES_LABEL,
                                      IDC_PODCAST_SUBSCRIPTIONS_HINT};
// The same for tab 1, the directory search.
constexpr int kSearchPage[] = {IDC_PODCAST_SEARCH_TEXT, IDC_PODCAST_SEARCH,    IDC_PODCAST_RESULTS,
                               IDC_PODCAST_IMPORT,      IDC_PODCAST_SUBSCRIBE, IDC_PODCAST_ADD_URL,
                               IDC_PODCAST_SEARCH_LABEL, IDC_PODCAST_SEARCH_HINT};

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

int ListCount(HWND list) { return static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); }

// The selected row of a single-selection list when it lies inside `size`; -1 otherwise.
int SelectedRow(HWND list, size_t size) {
    // LB_GETCURSEL answers LB_ERR (-1) when nothing is selected. The sign is tested before the
    // cast to size_t, which would turn -1 into a huge number. The bound protects callers that
    // index a state vector with the row, in case list and vector differ in length.
    const LRESULT row = SendMessageW(list, LB_GETCURSEL, 0, 0);
    return row >= 0 && static_cast<size_t>(row) < size ? static_cast<int>(row) : -1;
}

// The selected rows of a multiple-selection list, empty when there are none.
std::vector<int> SelectedItems(HWND list) {
    const LRESULT count = SendMessageW(list, LB_GETSELCOUNT, 0, 0);
    // A negative count is LB_ERR, which a single-selection list would give; both that and 0 leave
    // nothing to allocate.
    if (count <= 0) return {};
    std::vector<int> items(static_cast<size_t>(count));
    const LRESULT got = SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(items.data()));
    // Shrinks the vector to the rows really written, so a failed LB_GETSELITEMS yields no rows
    // instead of a run of zeros that would read as row 0.
    items.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return items;
}

// WM_NEXTDLGCTL instead of SetFocus: the dialog manager then also keeps the default button right.
// TRUE says that wParam is a window handle and not a direction.
void FocusControl(HWND dialog, int id) { SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(dialog, id)), TRUE); }

void ShowPodcastTab(HWND dialog, int index) {
    for (int id : kSubscriptionsPage) ShowWindow(Item(dialog, id), index == 0 ? SW_SHOW : SW_HIDE);
    for (int id : kSearchPage) ShowWindow(Item(dialog, id), index == 1 ? SW_SHOW : SW_HIDE);
}

// Swaps the player's shared playlist for these addresses. The index goes to -1 first, so it does
// not point into the emptied list; playing starts when the caller asks for an item.
void ReplacePlaylist(const std::vector<std::wstring>& addresses) {
    CurrentIndex = -1;
    CurrentPlaylist.clear();
    for (const std::wstring& address : addresses) CurrentPlaylist.push_back(address);
}

// Asks for the description of the caret's row, once per change: a mouse press and its release on
// row 4 give one message, since the second call finds 4 remembered. The message is posted, not
// sent, so the list finishes its own work before the description field is filled.
void NotifyEpisodeCaret(HWND list) {
    const int caret = static_cast<int>(SendMessageW(list, LB_GETCARETINDEX, 0, 0));
    PodcastDialogState& state = PodcastState();
    if (caret == state.lastEpisodeCaret) return;
    state.lastEpisodeCaret = caret;
    PostMessageW(GetParent(list), MSG_SHOW_EPISODE_DESCRIPTION, static_cast<WPARAM>(caret), 0);
}

// Empties the episodes side of the dialog and asks a worker for the feed; OnEpisodesLoaded fills
// it again. Rows, episodes and descriptions are cleared together because they share one index.
void LoadEpisodes(HWND dialog, const PodcastSubscription& subscription) {
    PodcastDialogState& state = PodcastState();
    // Comes before the reset: a slice of the former feed still to be added would otherwise land in
    // the emptied list.
    CancelListFill(Item(dialog, IDC_PODCAST_EPISODES));
    SendMessageW(Item(dialog, IDC_PODCAST_EPISODES), LB_RESETCONTENT, 0, 0);
    state.episodes.clear();
    state.descriptions.clear();
    SetDlgItemTextW(dialog, IDC_PODCAST_DESCRIPTION, L"");
    SayPodcastText("Loading episodes");

    auto request = std::make_unique<PodcastRequest>();
    request->task = PodcastTask::LoadEpisodes;
    request->url = subscription.feed_url;
    GetPodcastCredentials(subscription.id, &request->username, &request->password);
    // Overwriting the serial is what makes an earlier load obsolete: its answer no longer matches
    // and is dropped. A start that failed leaves 0, a serial no request carries.
    state.pendingLoad = StartPodcastDialogRequest(dialog, std::move(request));
    if (!state.pendingLoad) SayPodcastText("Failed to load episodes");
}

// Once the last row is in: the first episode chosen, its description shown
// and the count said.
void FinishEpisodesList(HWND dialog, int count) {
    HWND list = Item(dialog, IDC_PODCAST_EPISODES);
    // Row -1 addresses all rows, so this clears the selection before row 0 alone is selected.
    SendMessageW(list, LB_SETSEL, FALSE, -1);
    SendMessageW(list, LB_SETSEL, TRUE, 0);
    SendMessageW(list, LB_SETCARETINDEX, 0, FALSE);
    // Forgets the remembered caret, so that the next key or click in the list reports its row even
    // if it has the same number as one in the former feed.
    PodcastState().lastEpisodeCaret = -1;
    // Posted directly instead of through NotifyEpisodeCaret. An empty feed is harmless here: index
    // 0 then lies past the descriptions and the field is cleared.
    PostMessageW(dialog, MSG_SHOW_EPISODE_DESCRIPTION, 0, 0);
    SayPodcastCount("%d episodes", count);
}

void OnEpisodesLoaded(HWND dialog, PodcastRequest& request) {
    PodcastDialogState& state = PodcastState();
    if (request.serial != state.pendingLoad) return;  // another load was asked for since
    state.pendingLoad = 0;
    if (!request.ok) {
        SayPodcastText("Failed to load episodes");
        ShowTextDialog(TranslateText("Podcast Load Failed"), FormatFetchReport(request.url, request.report));
        return;
    }
    // The vectors are filled before the first row is added, so a row the user reaches while the
    // list is still filling already has its episode and description.
    state.episodes = std::move(request.episodes);
    state.descriptions = std::move(request.descriptions);
    // Kept by value for the callback, which runs when the fill ends; by then another load may have
    // changed the state's vectors.
    const int count = static_cast<int>(state.episodes.size());
    // A feed of 100 000 episodes fills a slice at a time, the dialog
    // answering between them.
    AppendListBoxRowsInSlices(Item(dialog, IDC_PODCAST_EPISODES), std::move(request.lines),
                              [dialog, count] { FinishEpisodesList(dialog, count); });
}

// Enter or a double click in the subscriptions list; Refresh.
bool OpenSelectedSubscription(HWND dialog) {
    // Starts loading the selected subscription and tells whether there was one. True means that a
    // row was found, not that the feed could be loaded; callers use it to decide whether to move
    // the focus.
    PodcastDialogState& state = PodcastState();
    const int row = SelectedRow(Item(dialog, IDC_PODCAST_SUBSCRIPTIONS), state.subscriptions.size());
    if (row < 0) return false;
    // A copy, so the values stay good even if the subscriptions vector is replaced by a refresh.
    const PodcastSubscription subscription = state.subscriptions[static_cast<size_t>(row)];
    state.currentSubscriptionId = subscription.id;
    LoadEpisodes(dialog, subscription);
    return true;
}

// The subscription is touched whatever the load's outcome.
void RefreshSelectedSubscription(HWND dialog) {
    if (OpenSelectedSubscription(dialog)) TouchPodcastSubscription(PodcastState().currentSubscriptionId);
}

// The serial of the chapters request the episode playing waits for; a
// newer play replaces it. It outlives the dialog: the main window hears it.
unsigned PendingChapters = 0;
// The last serial given to a chapters request. These are counted apart from the dialog's serials
// because their answers go to the main window.
unsigned LastChaptersSerial = 0;

// Plays at once; the first episode's chapters, when it names a document of
// them, are applied when they arrive.
void PlayEpisodes(const std::vector<std::wstring>& addresses, const std::wstring& chaptersUrl) {
    // Starting to play cancels whatever would interfere later: a preview still loading would
    // replace this playlist when it arrives, and the chapters of the former episode would no
    // longer fit. Both serials are set to 0, which no request carries.
    PodcastState().pendingPlay = 0;
    PendingChapters = 0;
    ReplacePlaylist(addresses);
    PlayPlaylistItem(0, true);
    if (addresses.size() == 1)
        SayPodcastText("Playing");
    else
        SayPodcastCount("Playing %d episodes", static_cast<int>(addresses.size()));
    // The main window receives the answer, so without one there is nobody to ask for. Playing has
    // already begun and is not affected by any failure from here on.
    if (chaptersUrl.empty() || addresses.empty() || !MainWindow) return;
    auto request = std::make_unique<PodcastRequest>();
    request->task = PodcastTask::Chapters;
    request->url = chaptersUrl;
    // The episode's address travels with the request, so that OnPodcastRequestEnded can tell
    // SetLateChapters which episode the chapters belong to.
    request->playlist = {addresses.front()};
    request->serial = ++LastChaptersSerial;
    // 0 means "none pending", so the counter skips it when it wraps: after 4294967295 comes 0, and
    // the request takes 1.
    if (request->serial == 0) request->serial = ++LastChaptersSerial;
    // Read out beforehand, since the request is moved away in the call that starts it.
    const unsigned serial = request->serial;
    if (StartPodcastRequest(MainWindow, std::move(request), MSG_PODCAST_REQUEST_ENDED)) PendingChapters = serial;
}

// Plays the selected episodes as one playlist, in the order the list reports them. Rows without an
// episode behind them are skipped; if none is left, what is playing now goes on undisturbed.
void PlaySelectedEpisodes(HWND dialog) {
    PodcastDialogState& state = PodcastState();
    const std::vector<int> selected = SelectedItems(Item(dialog, IDC_PODCAST_EPISODES));
    if (selected.empty()) return;
    std::vector<std::wstring> addresses;
    for (int index : selected)
        if (index >= 0 && static_cast<size_t>(index) < state.episodes.size())
            addresses.push_back(state.episodes[static_cast<size_t>(index)].audioUrl);
    if (addresses.empty()) return;
    // Chapters are asked for the first selected row alone, the one that starts playing; the other
    // episodes of the playlist get no request.
    const int first = selected.front();
    std::wstring chaptersUrl;
    if (first >= 0 && static_cast<size_t>(first) < state.episodes.size())
        chaptersUrl = state.episodes[static_cast<size_t>(first)].chaptersUrl;
    PlayEpisodes(addresses, chaptersUrl);
}

// Plays the caret's row alone, whatever else is selected, and asks for no chapters document.
void PlayCaretEpisode(HWND dialog) {
    PodcastDialogState& state = PodcastState();
    const LRESULT caret = SendMessageW(Item(dialog, IDC_PODCAST_EPISODES), LB_GETCARETINDEX, 0, 0);
    if (caret < 0 || static_cast<size_t>(caret) >= state.episodes.size()) return;
    PlayEpisodes({state.episodes[static_cast<size_t>(caret)].audioUrl}, L"");
}

// Loads the feed of the selected search result to play its first episode, without subscribing. The
// serial goes to pendingPlay, so a newer preview, or any play started meanwhile, makes this one
// obsolete.
void PreviewSelectedResult(HWND dialog) {
    PodcastDialogState& state = PodcastState();
    const int row = SelectedRow(Item(dialog, IDC_PODCAST_RESULTS), state.results.size());
    if (row < 0) return;
    SayPodcastText("Loading preview");
    auto request = std::make_unique<PodcastRequest>();
    request->task = PodcastTask::Preview;
    request->url = state.results[static_cast<size_t>(row)].feedUrl;
    state.pendingPlay = StartPodcastDialogRequest(dialog, std::move(request));
    if (!state.pendingPlay) SayPodcastText("No episodes found");
}

void OnPreviewLoaded(PodcastRequest& request) {
    // PlayEpisodes sets pendingPlay to 0, so a preview that arrives after the user has played
    // something else ends here and does not interrupt it.
    if (request.serial != PodcastState().pendingPlay) return;
    if (!request.ok || request.episodes.empty()) {
        PodcastState().pendingPlay = 0;
        SayPodcastText("No episodes found");
        return;
    }
    // The feed's first entry is played. PlayEpisodes also clears pendingPlay, which is why only
    // the failing branch above does so itself.
    PlayEpisodes({request.episodes.front().audioUrl}, request.episodes.front().chaptersUrl);
}

// Sends the typed term to the directory; OnSearchDone shows the answer. An empty field does
// nothing and keeps the results already shown.
void SearchDirectory(HWND dialog) {
    PodcastDialogState& state = PodcastState();
    wchar_t text[kSearchChars] = {};
    GetDlgItemTextW(dialog, IDC_PODCAST_SEARCH_TEXT, text, kSearchChars);
    if (!text[0]) return;
    SayPodcastText("Searching");
    // List and vector are emptied together, so that no row of the former search can be previewed
    // or subscribed to while the new one runs.
    SendMessageW(Item(dialog, IDC_PODCAST_RESULTS), LB_RESETCONTENT, 0, 0);
    state.results.clear();
    auto request = std::make_unique<PodcastRequest>();
    request->task = PodcastTask::Search;
    request->itunesBase = ItunesBaseAddress();
    request->term = text;
    state.pendingSearch = StartPodcastDialogRequest(dialog, std::move(request));
    if (!state.pendingSearch) SayPodcastText("No results");
}

void OnSearchDone(HWND dialog, PodcastRequest& request) {
    PodcastDialogState& state = PodcastState();
    // A newer search has replaced this serial, and its answer is the one to show.
    if (request.serial != state.pendingSearch) return;
    state.pendingSearch = 0;
    // Moved before the test, which then reads the state. The list was emptied when the search
    // began, so a failed search leaves no selectable row.
    state.results = std::move(request.results);
    if (!request.ok || state.results.empty()) {
        SayPodcastText("No results");
        return;
    }
    HWND list = Item(dialog, IDC_PODCAST_RESULTS);
    std::vector<std::wstring> lines;
    lines.reserve(state.results.size());
    for (const PodcastSearchResult& result : state.results) {
        std::wstring line = result.name;
        // A line reads "Name - Artist", or the name alone when the directory gave no artist. It is
        // for display; the row number leads back to the result.
        if (!result.artist.empty()) line += L" - " + result.artist;
        lines.push_back(std::move(line));
    }
    AppendListBoxRows(list, lines);
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    FocusControl(dialog, IDC_PODCAST_RESULTS);
    SayPodcastCount("%d results", static_cast<int>(state.results.size()));
}

// Adds the selected result's feed to the database. An id of 1 or more means it was added; anything
// less covers both a feed already there and a failure, which the spoken text does not tell apart.
void SubscribeToSelectedResult(HWND dialog) {
    PodcastDialogState& state = PodcastState();
    const int row = SelectedRow(Item(dialog, IDC_PODCAST_RESULTS), state.results.size());
    if (row < 0) {
        SayPodcastText("Select a podcast first");
        return;
    }
    const PodcastSearchResult& result = state.results[static_cast<size_t>(row)];
    if (AddPodcastSubscription(result.name, result.feedUrl, result.imageUrl) >= 1) {
        RefreshSubscriptionsList(dialog);
        SayPodcastText("Subscribed");
    } else {
        SayPodcastText("Already subscribed or failed");
    }
}

// Asks for an address with optional credentials and has a worker fetch the feed; the subscription
// is stored in OnFeedAdded once the feed has answered. No serial is kept, unlike for loads and
// searches, so a second addition does not cancel the first.
void AddFeedAddress(HWND dialog) {
    AddPodcastRequest typed;
    if (RunAddPodcastDialog(dialog, &typed) != IDOK || typed.url.empty()) {
        // The password may have been typed before cancelling, so it is wiped on this way out as
        // well.
        WipeText(typed.password);
        return;
    }
    SayPodcastText("Fetching feed");
    auto request = std::make_unique<PodcastRequest>();
    request->task = PodcastTask::AddFeed;
    request->url = typed.url;
    request->username = typed.username;
    request->password = typed.password;
    // The request has its own copy by now; this clears the one typed into the dialog.
    WipeText(typed.password);
    if (!StartPodcastDialogRequest(dialog, std::move(request))) SayPodcastText("Failed to fetch feed");
}

// Several added feeds may be under way at once; each is finished.
void OnFeedAdded(HWND dialog, PodcastRequest& request) {
    // A failed fetch adds no subscription. Its report is shown with the address, and credentials
    // refused for lack of https are explained aloud first.
    if (!request.ok) {
        SayPodcastText("Failed to fetch feed");
        if (request.report.errorText == kCredentialsNeedHttpsText)
            SpeakText(TranslateUtf8("User name and password are sent only over https"), true);
        ShowTextDialog(TranslateText("Podcast Fetch Failed"), FormatFetchReport(request.url, request.report));
        return;
    }
    const std::wstring name =
        request.channelTitle.empty() ? std::wstring(TranslateText("Unknown Podcast")) : request.channelTitle;
    const int id = AddPodcastSubscription(name, request.url, L"");
    if (id < 1) {
        SayPodcastText("Already subscribed or failed");
        return;
    }
    // Credentials are stored under the new subscription's id, so they can follow only after it was
    // added. If storing them fails, the subscription stays and the failure is logged; one filled
    // field, name or password, is enough to try.
    const bool credentials = !request.username.empty() || !request.password.empty();
    if (credentials && !SetPodcastCredentials(id, request.username, request.password))
        LogPrintf("podcasts", "the credentials of subscription %d could not be stored", id);
    RefreshSubscriptionsList(dialog);
    SayPodcastText("Podcast added");
}

void OnRequestDone(HWND dialog, LPARAM lParam) {
    // The message carries ownership of the request. Taking it over on the first line frees it on
    // every way out, the early return and an exception in a handler included.
    std::unique_ptr<PodcastRequest> request(reinterpret_cast<PodcastRequest*>(lParam));
    if (!request || request->opening != PodcastState().opening) return;  // for a dialog opened before
    switch (request->task) {
    case PodcastTask::LoadEpisodes: OnEpisodesLoaded(dialog, *request); break;
    case PodcastTask::Preview: OnPreviewLoaded(*request); break;
    case PodcastTask::Search: OnSearchDone(dialog, *request); break;
    case PodcastTask::AddFeed: OnFeedAdded(dialog, *request); break;
    case PodcastTask::Chapters: break;  // the main window's (OnPodcastRequestEnded)
    case PodcastTask::ImportTitles: break;  // the main window's
    }
}

// At the dialog's end: the answers still to come find no dialog (their
// workers drop them), those already queued are dropped here, and an import
// asks no further feed.
void ForgetRequests(HWND dialog) {
    PodcastDialogState& state = PodcastState();
    // The flag is shared with the import, which can go on reading it after the dialog has gone.
    if (state.importStop) *state.importStop = true;
    // With the serials at 0, no answer counts as awaited any more.
    state.pendingLoad = state.pendingSearch = state.pendingPlay = 0;
    MSG queued;
    // A queued message holds a bare pointer to its request. Windows discards the messages of a
    // destroyed window without freeing what they point to, so each is taken out and deleted here.
    // The filter leaves other messages in the queue.
    while (PeekMessageW(&queued, dialog, MSG_PODCAST_REQUEST_DONE, MSG_PODCAST_REQUEST_DONE, PM_REMOVE))
        delete reinterpret_cast<PodcastRequest*>(queued.lParam);
}

// Asks first, then deletes the subscription from the database and reloads the list. On a failed
// write the list stays as it is.
void Unsubscribe(HWND list) {
    HWND dialog = GetParent(list);
    PodcastDialogState& state = PodcastState();
    const int row = SelectedRow(list, state.subscriptions.size());
    if (row < 0) return;
    // A copy, not a reference: the message box below handles messages, and a feed added meanwhile
    // refreshes the subscriptions vector. The id asked about is then still the one deleted, even
    // if the rows have moved.
    const PodcastSubscription subscription = state.subscriptions[static_cast<size_t>(row)];
    const std::wstring question = std::wstring(TranslateText("Unsubscribe from \"")) + subscription.name + L"\"?";
    if (MessageBoxW(dialog, question.c_str(), TranslateText("Unsubscribe"), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    if (!DeletePodcastSubscription(subscription.id)) {
        SayDatabaseWriteFailed();
        return;
    }
    RefreshSubscriptionsList(dialog);
    SayPodcastText("Unsubscribed");
}

// Moves the selected subscription one place, with -1 for up and 1 for down; at either end nothing
// happens. The swapped order is saved first and the list then read back from the database, so what
// is shown is what was stored.
void MoveSubscription(HWND list, int direction) {
    HWND dialog = GetParent(list);
    PodcastDialogState& state = PodcastState();
    const int row = SelectedRow(list, state.subscriptions.size());
    if (row < 0) return;
    const int target = row + direction;
    if (target < 0 || static_cast<size_t>(target) >= state.subscriptions.size()) return;
    std::swap(state.subscriptions[static_cast<size_t>(row)], state.subscriptions[static_cast<size_t>(target)]);
    const bool saved = SavePodcastSubscriptionOrder(state.subscriptions);
    RefreshSubscriptionsList(dialog);
    if (!saved) {
        // Nothing moved: the reloaded list has the old order.
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
        SayDatabaseWriteFailed();
        return;
    }
    // The selection follows the moved subscription, so repeated key presses carry the same one
    // further.
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(target), 0);
    // The reloaded rows may be fewer (another change of the database).
    const std::vector<PodcastSubscription>& rows = state.subscriptions;
    if (static_cast<size_t>(target) >= rows.size()) return;
    // The new place is told by the neighbour above. Moving row 2 up gives target 1, spoken as
    // below row 0; at target 0 there is no row above to name.
    if (target == 0)
        SpeakWide(rows[0].name + TranslateText(" moved to top"), true);
    else
        SpeakWide(rows[static_cast<size_t>(target)].name + TranslateText(" moved below ") +
                      rows[static_cast<size_t>(target) - 1].name,
                  true);
}

bool ControlHeld() { return GetKeyState(VK_CONTROL) < 0; }
bool ShiftHeld() { return GetKeyState(VK_SHIFT) < 0; }

// F5 in either list does what the Refresh button does, as the hint says.
bool RefreshOnF5(HWND list, UINT message, WPARAM wParam) {
    if (message != WM_KEYDOWN || wParam != VK_F5 || ControlHeld() || ShiftHeld()) return false;
    // Sent as the button's own command, so key and button share one path through OnCommand.
    SendMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(IDC_PODCAST_REFRESH, BN_CLICKED), 0);
    return true;
}

// Adds Delete to unsubscribe, Control+Up and Control+Down to reorder, and F5 to the list; all else
// goes to the former procedure.
LRESULT CALLBACK SubscriptionsListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC previous = PodcastState().subscriptionsProc;
    // The dialog manager asks here, with the key's message in lParam, whether the control wants
    // the key. Claiming just these keys leaves Enter, Tab and Escape to the dialog.
    if (message == WM_GETDLGCODE && lParam) {
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg->message == WM_KEYDOWN &&
            (msg->wParam == VK_DELETE || ((msg->wParam == VK_UP || msg->wParam == VK_DOWN) && ControlHeld())))
            return DLGC_WANTALLKEYS;
    }
    if (RefreshOnF5(list, message, wParam)) return 0;
    if (message == WM_KEYDOWN) {
        if (wParam == VK_DELETE) {
            Unsubscribe(list);
            return 0;
        }
        if ((wParam == VK_UP || wParam == VK_DOWN) && ControlHeld()) {
            MoveSubscription(list, wParam == VK_UP ? -1 : 1);
            return 0;
        }
    }
    return CallWindowProcW(previous, list, message, wParam, lParam);
}

// Lets the keyboard pick scattered episodes: Control+Up and Control+Down move the caret without
// touching the selection, and Control+Space toggles the caret's row. It also reports caret changes
// so that the description follows.
LRESULT CALLBACK EpisodesListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC previous = PodcastState().episodesProc;
    if (RefreshOnF5(list, message, wParam)) return 0;
    // Asked only for keys: the list's own messages (LB_GETCOUNT among them)
    // come through here too, and a question sent from every one would ask
    // itself again without end.
    const bool controlOnly = (message == WM_KEYDOWN || message == WM_CHAR) && ControlHeld() && !ShiftHeld();
    const int count = message == WM_KEYDOWN && controlOnly ? ListCount(list) : 0;
    if (message == WM_KEYDOWN && controlOnly && count > 0) {
        const int caret = static_cast<int>(SendMessageW(list, LB_GETCARETINDEX, 0, 0));
        if (wParam == VK_UP || wParam == VK_DOWN) {
            int target = caret + (wParam == VK_UP ? -1 : 1);
            // Keeps the caret inside the list: with 10 rows and the caret on 9, Control+Down gives
            // 10, is set back to 9, equals the caret, and nothing is moved or announced.
            if (target < 0) target = 0;
            if (target > count - 1) target = count - 1;
            if (target != caret) {
                SendMessageW(list, LB_SETCARETINDEX, static_cast<WPARAM>(target), FALSE);
                // Tells screen readers which row has the focus now. Child ids start at 1, as 0
                // stands for the list itself, hence the row plus one.
                NotifyWinEvent(EVENT_OBJECT_FOCUS, list, OBJID_CLIENT, target + 1);
                NotifyEpisodeCaret(list);
            }
            return 0;
        }
        if (wParam == VK_SPACE) {
            if (caret >= 0 && caret < count) {
                // LB_GETSEL gives a positive value for a selected row, 0 for an unselected one and
                // LB_ERR for a failure, so a failure counts as unselected.
                const bool selected = SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(caret), 0) > 0;
                SendMessageW(list, LB_SETSEL, selected ? FALSE : TRUE, caret);
                NotifyWinEvent(EVENT_OBJECT_SELECTIONADD, list, OBJID_CLIENT, caret + 1);
                NotifyWinEvent(EVENT_OBJECT_STATECHANGE, list, OBJID_CLIENT, caret + 1);
            }
            return 0;
        }
    }
    // The space of Control+Space is not a search for items starting with " ".
    if (message == WM_CHAR && wParam == L' ' && controlOnly) return 0;
    const LRESULT result = CallWindowProcW(previous, list, message, wParam, lParam);
    // Comes after the former procedure, because the caret has its new row only once the list has
    // handled the key or click.
    if (message == WM_KEYDOWN || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) NotifyEpisodeCaret(list);
    return result;
}

LRESULT CALLBACK DescriptionEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC previous = PodcastState().descriptionProc;
    // The former procedure goes first: its answer to WM_GETDLGCODE is the one adjusted below, and
    // the caret can be set only after the new text or the focus is in place.
    LRESULT result = CallWindowProcW(previous, edit, message, wParam, lParam);
    // Tabbing in selects nothing; the caret starts at the top of the text.
    if (message == WM_GETDLGCODE) result &= ~static_cast<LRESULT>(DLGC_HASSETSEL);
    if (message == WM_SETFOCUS || message == WM_SETTEXT) {
        SendMessageW(edit, EM_SETSEL, 0, 0);
        SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    }
    return result;
}

// Installs a window procedure and returns the former one. The caller must store it in the state at
// once, since the new procedure reads it from there for the messages it passes on.
WNDPROC Subclass(HWND dialog, int id, WNDPROC procedure) {
    return reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(Item(dialog, id), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}

// Prepares the controls and brings the state back to its start. The state outlives the dialog, so
// what an earlier opening left behind must be cleared here.
void OnInitDialog(HWND dialog) {
    TranslateDialog(dialog);
    HWND tabs = Item(dialog, IDC_PODCAST_TABS);
    const wchar_t* names[] = {TranslateText("Subscriptions"), TranslateText("Search")};
    for (int i = 0; i < 2; ++i) {
        TCITEMW tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = const_cast<wchar_t*>(names[i]);
        SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&tab));
    }
    PodcastDialogState& state = PodcastState();
    for (int list : {IDC_PODCAST_SUBSCRIPTIONS, IDC_PODCAST_EPISODES, IDC_PODCAST_RESULTS})
        KeepFocusedRowSelected(Item(dialog, list));
    state.descriptionProc = Subclass(dialog, IDC_PODCAST_DESCRIPTION, DescriptionEditProc);
    state.subscriptionsProc = Subclass(dialog, IDC_PODCAST_SUBSCRIPTIONS, SubscriptionsListProc);
    state.episodesProc = Subclass(dialog, IDC_PODCAST_EPISODES, EpisodesListProc);
    SetAccessibleName(Item(dialog, IDC_PODCAST_DESCRIPTION), TranslateText("Episode description"));
    SetAccessibleName(Item(dialog, IDC_PODCAST_RESULTS), TranslateText("Search results"));
    // Loads the subscriptions from the database into both the state and the list.
    RefreshSubscriptionsList(dialog);
    state.episodes.clear();
    state.descriptions.clear();
    state.results.clear();
    state.currentSubscriptionId = -1;
    state.lastEpisodeCaret = -1;
    // Gives this opening a new number. Requests are stamped with it, and OnRequestDone drops an
    // answer stamped with an earlier one.
    ++state.opening;
    state.pendingLoad = state.pendingSearch = state.pendingPlay = 0;
    // A new flag for each opening: the old one may be shared with an import told to stop, and
    // resetting it would let that import go on.
    state.importStop = std::make_shared<std::atomic<bool>>(false);
    state.window = dialog;
    ShowPodcastTab(dialog, 0);
    SetFocus(Item(dialog, IDC_PODCAST_SUBSCRIPTIONS));
}

// In dialog units, as the template lays it out at its first size: the
// subscriptions take a third of what the width grows, the episodes the rest;
// the episodes list and the description share the height as at first.
void OnSize(HWND dialog) {
    const SIZE units = DialogClientUnits(dialog);
    const int W = units.cx, H = units.cy;
    // S is the width of the subscriptions list, X the left edge of the episodes, E the height of
    // their list. At W = 450 and H = 300: S = 300 / 3 + 50 = 150, X = 172, E = 190 * 130 / 190 =
    // 130. With W = 480, S grows by 10 and the episodes by 20.
    const int S = (W - 150) / 3 + 50, X = S + 22, E = (H - 110) * 130 / 190;
    auto place = [&](int id, int x, int y, int width, int height) { PlaceInDialogUnits(dialog, id, x, y, width, height); };
    place(IDC_PODCAST_TABS, 7, 7, W - 14, H - 35);
    place(IDC_PODCAST_SUBSCRIPTIONS, 14, 40, S, H - 100);
    place(IDC_PODCAST_EPISODES_LABEL, X, 28, 50, 10);
    place(IDC_PODCAST_EPISODES, X, 40, W - X - 14, E);
    // Starts 4 units below the episodes list, which ends at 40 + E, and ends at H - 60, level with
    // the subscriptions list. For H = 300 it runs from 174 to 240, above the buttons at 244.
    place(IDC_PODCAST_DESCRIPTION, X, E + 44, W - X - 14, H - E - 104);
    place(IDC_PODCAST_DOWNLOAD, X, H - 56, 50, 14);
    place(IDC_PODCAST_DOWNLOAD_ALL, X + 54, H - 56, 64, 14);
    place(IDC_PODCAST_EXPORT, X + 122, H - 56, 66, 14);
    place(IDC_PODCAST_REFRESH, X + 192, H - 56, 50, 14);
    place(IDC_PODCAST_SUBSCRIPTIONS_HINT, 14, H - 40, W - 28, 10);
    place(IDC_PODCAST_SEARCH_TEXT, 96, 28, W - 184, 14);
    place(IDC_PODCAST_SEARCH, W - 84, 27, 50, 14);
    place(IDC_PODCAST_RESULTS, 14, 48, W - 48, H - 125);
    place(IDC_PODCAST_SEARCH_HINT, 14, H - 72, 150, 10);
    place(IDC_PODCAST_SUBSCRIBE, 168, H - 74, 55, 14);
    place(IDC_PODCAST_IMPORT, 227, H - 74, 66, 14);
    place(IDC_PODCAST_ADD_URL, 297, H - 74, 70, 14);
    place(IDCANCEL, W - 64, H - 22, 50, 14);
    InvalidateRect(dialog, nullptr, TRUE);
}

// Enter arrives as IDOK wherever the focus is, so the focused control decides: open a
// subscription, play the selected episodes, search, or preview a result. Elsewhere it does
// nothing, and it does not close the dialog.
void OnEnter(HWND dialog) {
    HWND focus = GetFocus();
    if (focus == Item(dialog, IDC_PODCAST_SUBSCRIPTIONS)) {
        if (OpenSelectedSubscription(dialog)) FocusControl(dialog, IDC_PODCAST_EPISODES);
    } else if (focus == Item(dialog, IDC_PODCAST_EPISODES)) {
        PlaySelectedEpisodes(dialog);
    } else if (focus == Item(dialog, IDC_PODCAST_SEARCH_TEXT)) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_PODCAST_SEARCH, BN_CLICKED), 0);
    } else if (focus == Item(dialog, IDC_PODCAST_RESULTS)) {
        PreviewSelectedResult(dialog);
    }
}

// Double clicks differ from Enter in two lists: on an episode they play that row alone and not the
// whole selection, and on a search result they subscribe where Enter previews.
void OnCommand(HWND dialog, int id, int code) {
    switch (id) {
    case IDOK: OnEnter(dialog); break;
    case IDCANCEL: EndDialog(dialog, IDCANCEL); break;
    case IDC_PODCAST_SUBSCRIPTIONS:
        if (code == LBN_DBLCLK && OpenSelectedSubscription(dialog)) FocusControl(dialog, IDC_PODCAST_EPISODES);
        break;
    case IDC_PODCAST_EPISODES:
        if (code == LBN_DBLCLK) PlayCaretEpisode(dialog);
        break;
    case IDC_PODCAST_RESULTS:
        if (code == LBN_DBLCLK) SubscribeToSelectedResult(dialog);
        break;
    case IDC_PODCAST_REFRESH: RefreshSelectedSubscription(dialog); break;
    case IDC_PODCAST_SEARCH: SearchDirectory(dialog); break;
    case IDC_PODCAST_SUBSCRIBE: SubscribeToSelectedResult(dialog); break;
    case IDC_PODCAST_ADD_URL: AddFeedAddress(dialog); break;
    case IDC_PODCAST_DOWNLOAD: DownloadSelectedEpisodes(dialog); break;
    case IDC_PODCAST_DOWNLOAD_ALL: DownloadAllEpisodes(dialog); break;
    case IDC_PODCAST_IMPORT: ImportOpml(dialog); break;
    case IDC_PODCAST_EXPORT: ExportOpml(dialog); break;
    }
}

void ShowEpisodeDescription(HWND dialog, WPARAM index) {
    const PodcastDialogState& state = PodcastState();
    HWND edit = Item(dialog, IDC_PODCAST_DESCRIPTION);
    // Drawn once, at the start: under Wine, 32 000 characters set into the
    // shown field took 1.1 to 1.4 s on a busy machine, a third of that
    // with its drawing off.
    SendMessageW(edit, WM_SETREDRAW, FALSE, 0);
    // The index comes from a posted message and may be out of date: the feed can have been
    // reloaded since, and a caret of -1 becomes a huge value here. Either lies past the end and
    // clears the field.
    SetWindowTextW(edit, index < state.descriptions.size() ? state.descriptions[index].c_str() : L"");
    SendMessageW(edit, EM_SETSEL, 0, 0);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    SendMessageW(edit, WM_SETREDRAW, TRUE, 0);
    // Turning drawing on again does not repaint what changed meanwhile, so the field is marked for
    // painting.
    InvalidateRect(edit, nullptr, TRUE);
}

INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // FALSE keeps the focus OnInitDialog has set; TRUE would let the dialog manager move it to the
    // first control.
    case WM_INITDIALOG: OnInitDialog(dialog); return FALSE;
    case WM_GETMINMAXINFO:
        // The smallest window size in pixels, frame included, whereas OnSize counts in dialog
        // units.
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {400, 250};
        return TRUE;
    case WM_SIZE: OnSize(dialog); return TRUE;
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == IDC_PODCAST_TABS && header->code == TCN_SELCHANGE)
            ShowPodcastTab(dialog, static_cast<int>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
        return FALSE;
    }
    case MSG_SHOW_EPISODE_DESCRIPTION: ShowEpisodeDescription(dialog, wParam); return TRUE;
    case MSG_PODCAST_REQUEST_DONE: OnRequestDone(dialog, lParam); return TRUE;
    case WM_DESTROY:
        // Cleared first, so the state no longer names a window that is going away while the
        // requests are dropped and a list fill under way is stopped.
        PodcastState().window = nullptr;
        ForgetRequests(dialog);
        CancelListFill(Item(dialog, IDC_PODCAST_EPISODES));
        return FALSE;
    case WM_COMMAND: OnCommand(dialog, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    }
    return FALSE;
}

// Stops exceptions here, since they must not pass through the Windows code that calls this
// procedure. The failed message is logged and reported as not handled, and the dialog stays open.
INT_PTR CALLBACK PodcastsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return HandleMessage(dialog, message, wParam, lParam);
    } catch (...) {
        LogPrintf("podcasts", "a podcasts dialog message (0x%x) failed", message);
        return FALSE;
    }
}

} // namespace

// The main window's end of a chapters request; it works with or without the dialog. The request is
// owned from the first line and freed on each return. A serial other than the awaited one belongs
// to an episode played earlier and is ignored.
void OnPodcastRequestEnded(LPARAM lParam) {
    std::unique_ptr<PodcastRequest> request(reinterpret_cast<PodcastRequest*>(lParam));
    // An import's end brings nothing: its titles came one by one.
    if (!request || request->task != PodcastTask::Chapters || request->serial != PendingChapters) return;
    PendingChapters = 0;
    if (request->ok && !request->playlist.empty()) SetLateChapters(request->playlist.front(), request->chapters);
}

// Created at first use and never destroyed, so it remains valid during the program's exit and
// between two openings of the dialog.
PodcastDialogState& PodcastState() {
    static PodcastDialogState* const state = new PodcastDialogState();
    return *state;
}

void SayPodcastText(const char* key) { SpeakText(TranslateUtf8(key), true); }

// Stamps a request with the dialog's opening and a fresh serial, then hands it to a worker. The
// serial is returned for the caller to keep and compare with the answer; 0 means that nothing was
// started, and no answer will come.
unsigned StartPodcastDialogRequest(HWND dialog, std::unique_ptr<PodcastRequest> request) {
    PodcastDialogState& state = PodcastState();
    request->opening = state.opening;
    request->serial = ++state.lastSerial;
    // Skips 0 when the counter wraps, as 0 stands for "not started" and "none pending".
    if (request->serial == 0) request->serial = ++state.lastSerial;
    const unsigned serial = request->serial;
    return StartPodcastRequest(dialog, std::move(request)) ? serial : 0;
}

void SayPodcastCount(const char* format, int count) { SpeakWide(TranslateCount(format, count), true); }

void SayPodcastCounts(const char* format, int first, int second) {
    SpeakWide(TranslateCounts(format, first, second), true);
}

// Reads the subscriptions anew and fills the list in the same order, so that row i is
// subscriptions[i]; opening, moving and unsubscribing rely on this. References into the former
// vector are invalid afterwards.
void RefreshSubscriptionsList(HWND dialog) {
    PodcastDialogState& state = PodcastState();
    HWND list = Item(dialog, IDC_PODCAST_SUBSCRIPTIONS);
    state.subscriptions = GetPodcastSubscriptions();
    std::vector<std::wstring> lines;
    lines.reserve(state.subscriptions.size());
    for (const PodcastSubscription& subscription : state.subscriptions) lines.push_back(subscription.name);
    FillListBox(list, lines);
}

void ShowPodcastsDialog() {
    // Registers the tab control's window class; without it the dialog could not be created from a
    // template that contains one.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    // Modal: the call returns when the dialog is closed, while the main window is disabled as its
    // owner.
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PODCASTS), MainWindow, PodcastsDlgProc, 0);
}
