// The YouTube dialog: search, result list, paging (by button and by
// selecting the last row), playing and downloading. UI thread, except
// LoadMoreThread. Every announcement is translated and interrupts. Searches,
// pages, listings and downloads run on workers (youtube_dialog_tasks.h and
// LoadMoreThread); closing the dialog ends their yt-dlp runs.
#include "youtube/youtube_dialog.h"

#include <cstdio>
#include <memory>

#include "app/dialogs/list_fill.h"
#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "common/dialog_units.h"
#include "common/list_focus.h"
#include "resources/youtube_dialog_ids.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"
#include "youtube/youtube_cache.h"
#include "youtube/youtube_dialog_tasks.h"
#include "youtube/youtube_playback.h"
#include "youtube/youtube_search.h"
#include "youtube/youtube_state.h"
#include "youtube/youtube_url.h"
#include "youtube/youtube_workers.h"
#include "youtube/ytdlp_listing.h"
#include "youtube/ytdlp_runner.h"

HWND YouTubeDialog = nullptr;
std::vector<YouTubeResult> YouTubeResults;
std::wstring YouTubeNextPageToken;
std::wstring YouTubeQuery;
std::wstring YouTubePlaylistId;
bool YouTubeListIsPlaylist = false;
int YtdlpSearchCount = 0;
std::atomic<bool> YouTubeLoadMoreBusy{false};

namespace {

// Everything LoadMoreThread needs for a page, and where it leaves its
// answer: the request goes over to the worker and comes back in its message.
// Copies, not the dialog's state, so the worker shares nothing with the UI.
struct LoadMoreRequest {
    HWND dialog = nullptr;
    bool fromButton = false;  // said even when nothing was added; the selection is not restored
    int selection = -1;
    unsigned list = 0;  // the list it was asked for (ListGeneration)
    bool listIsPlaylist = false;
    std::wstring playlistId;
    std::wstring query;
    std::wstring pageToken;
    std::vector<std::wstring> listedIds;
    int ytdlpCount = 0;
    std::wstring apiKey;
    // Shared with the dialog, which sets it to end the page's yt-dlp run.
    std::shared_ptr<std::atomic<bool>> cancel;
    // Filled by the worker.
    std::vector<YouTubeResult> results;
    std::wstring nextToken;
    int ytdlpCountOut = 0;
};

// A finished request waits here until the dialog, a later load or the
// dialog's destruction takes it: exactly one of them gets it (an atomic
// exchange) and frees it, so a message lost with a closing dialog leaks
// nothing and leaves the busy flag clear.
std::atomic<LoadMoreRequest*> FinishedLoad{nullptr};
// Bumped for every new list (a search, a playlist, a new dialog): results of
// a load asked for an earlier list are dropped. UI thread.
unsigned ListGeneration = 0;
// The control that had the focus when the dialog was last deactivated. UI thread.
HWND FocusBeforeDeactivation = nullptr;
// The cancel flag of the page load under way. UI thread.
std::shared_ptr<std::atomic<bool>> LoadMoreCancel;
// The search or listing the list waits for, and the downloads under way;
// the dialog's shares of them. UI thread.
std::shared_ptr<YouTubeTask> PendingSearch;
std::vector<std::shared_ptr<YouTubeTask>> PendingDownloads;
unsigned LastTaskSerial = 0;

void Say(const char* text) { SpeakText(TranslateUtf8(text), true); }

// The count patterns are our own translations, each with one "%d".
void SayCount(const char* pattern, size_t count) {
    SpeakWide(TranslateCount(pattern, static_cast<long long>(count)), true);
}

std::vector<std::wstring> ListedIds() {
    std::vector<std::wstring> ids;
    ids.reserve(YouTubeResults.size());
    for (const YouTubeResult& row : YouTubeResults) ids.push_back(row.videoId);
    return ids;
}

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

void FillResultList(HWND dialog) {
    HWND list = Item(dialog, IDC_YOUTUBE_RESULTS);
    std::vector<std::wstring> lines;
    lines.reserve(YouTubeResults.size());
    for (const YouTubeResult& row : YouTubeResults) {
        std::wstring text = row.title;
        if (!row.channel.empty()) text += L" - " + row.channel;
        if (!row.duration.empty()) text += L" [" + row.duration + L"]";
        lines.push_back(std::move(text));
    }
    FillListBox(list, lines);
    EnableWindow(Item(dialog, IDC_YOUTUBE_LOAD_MORE), !YouTubeNextPageToken.empty());
}

void AppendRows(std::vector<YouTubeResult>& rows) {
    for (YouTubeResult& row : rows) YouTubeResults.push_back(std::move(row));
}

// Takes a finished page load, if there is one: applies it when it belongs to
// this dialog's current list (`dialog` null drops it), frees it and clears
// the busy flag.
void TakeFinishedLoad(HWND dialog) {
    LoadMoreRequest* request = FinishedLoad.exchange(nullptr);
    if (!request) return;
    if (dialog && request->dialog == dialog && request->list == ListGeneration) {
        size_t added = request->results.size();
        YouTubeNextPageToken = request->nextToken;
        YtdlpSearchCount = request->ytdlpCountOut;
        AppendRows(request->results);
        FillResultList(dialog);
        if (!request->fromButton)
            SendMessageW(Item(dialog, IDC_YOUTUBE_RESULTS), LB_SETCURSEL, static_cast<WPARAM>(request->selection), 0);
        if (added > 0 || request->fromButton) SayCount("%d more loaded", added);
    }
    delete request;
    LoadMoreCancel.reset();
    YouTubeLoadMoreBusy.exchange(false);
}

void LoadMoreThread(void* argument) {
    auto* request = static_cast<LoadMoreRequest*>(argument);
    if (request->listIsPlaylist) {
        LoadYouTubePlaylist(request->playlistId, request->results, request->nextToken, request->cancel.get());
    } else {
        int count = request->ytdlpCount;
        YouTubeSearch(request->query, request->results, request->nextToken, request->pageToken, request->listedIds,
                      count, request->apiKey, request->cancel.get());
        request->ytdlpCountOut = count;
    }
    // Once published the request may be taken and freed at any moment.
    HWND dialog = request->dialog;
    FinishedLoad.store(request);
    if (!PostMessageW(dialog, MSG_YOUTUBE_MORE_RESULTS, 0, reinterpret_cast<LPARAM>(request))) {
        if (LoadMoreRequest* mine = FinishedLoad.exchange(nullptr)) {
            delete mine;
            YouTubeLoadMoreBusy.exchange(false);
        }
    }
}

// A page load on LoadMoreThread: the automatic one (selection: the row to
// select again) or the button's.
void StartLoadMore(HWND dialog, int selection, bool fromButton) {
    YouTubeLoadMoreBusy.exchange(true);
    Say("Loading more");
    auto* request = new LoadMoreRequest;
    request->dialog = dialog;
    request->fromButton = fromButton;
    request->selection = selection;
    request->list = ListGeneration;
    request->listIsPlaylist = YouTubeListIsPlaylist;
    request->playlistId = YouTubePlaylistId;
    request->query = YouTubeQuery;
    request->pageToken = YouTubeNextPageToken;
    request->listedIds = ListedIds();
    request->ytdlpCount = YtdlpSearchCount;
    request->ytdlpCountOut = YtdlpSearchCount;
    request->apiKey = YouTubeApiKey;
    request->cancel = std::make_shared<std::atomic<bool>>(false);
    LoadMoreCancel = request->cancel;
    if (!StartYouTubeWorker(LoadMoreThread, request)) {
        delete request;
        LoadMoreCancel.reset();
        YouTubeLoadMoreBusy.exchange(false);
    }
}

void StartAutoLoadMore(HWND dialog, int selection) {
    TakeFinishedLoad(dialog);  // one that finished and whose message is still on its way
    if (YouTubeLoadMoreBusy.load() || YouTubeNextPageToken.empty()) return;
    StartLoadMore(dialog, selection, false);
}

void LoadMoreResults(HWND dialog) {
    TakeFinishedLoad(dialog);
    if (YouTubeNextPageToken.empty()) return;
    // The load under way fetches this very page.
    if (YouTubeLoadMoreBusy.load()) {
        Say("Loading more");
        return;
    }
    StartLoadMore(dialog, -1, true);
}

// Ends the yt-dlp run of the search or listing the list waits for; its
// answer is no longer wanted.
void DropPendingSearch() {
    if (PendingSearch) PendingSearch->cancel.store(true);
    PendingSearch.reset();
}

bool StartTask(HWND dialog, const std::shared_ptr<YouTubeTask>& task) {
    task->serial = ++LastTaskSerial;
    return StartYouTubeTask(dialog, task);
}

void StartListTask(HWND dialog, YouTubeTaskKind kind) {
    auto task = std::make_shared<YouTubeTask>();
    task->kind = kind;
    task->list = ListGeneration;
    task->query = YouTubeQuery;
    task->apiKey = YouTubeApiKey;
    task->playlistId = YouTubePlaylistId;
    if (StartTask(dialog, task)) {
        PendingSearch = task;
        return;
    }
    // No worker: as a search or listing that found nothing.
    FillResultList(dialog);
    Say(kind == YouTubeTaskKind::Playlist ? "Playlist loaded" : "No results or search failed");
}

void FinishListTask(HWND dialog, YouTubeTask& task) {
    if (task.list != ListGeneration) return;
    YouTubeResults = std::move(task.results);
    YouTubeNextPageToken = task.nextToken;
    if (task.kind == YouTubeTaskKind::Playlist) {
        FillResultList(dialog);
        Say("Playlist loaded");
        return;
    }
    YtdlpSearchCount = task.ytdlpCount;
    FillResultList(dialog);
    if (task.succeeded) SayCount("%d results", YouTubeResults.size());
    else Say("No results or search failed");
}

void FinishDownload(YouTubeTask& task) {
    if (!task.succeeded) {
        Say("Download failed");
        return;
    }
    size_t slash = task.path.find_last_of(L'\\');
    std::wstring text = TranslateText("Downloaded: ");
    text += slash == std::wstring::npos ? task.path : task.path.substr(slash + 1);
    SpeakWideChars(text.c_str(), true);
}

void OnTaskDone(HWND dialog, unsigned serial) {
    if (PendingSearch && PendingSearch->serial == serial) {
        std::shared_ptr<YouTubeTask> task = std::move(PendingSearch);
        FinishListTask(dialog, *task);
        return;
    }
    // A search replaced by a newer one: dropped.
}

// Opening video may activate the main window (it is shown and resized):
// the user stays where they were in the dialog.
void PlayKeepingFocus(HWND dialog, const std::wstring& id, const std::wstring& title) {
    HWND focus = GetFocus();
    PlayYouTubeItem(id, title);
    if (IsWindow(dialog) && focus && IsChild(dialog, focus) && GetFocus() != focus) {
        SetActiveWindow(dialog);
        SetFocus(focus);
    }
}

void SearchFromDialog(HWND dialog) {
    wchar_t buffer[512] = {};
    GetDlgItemTextW(dialog, IDC_YOUTUBE_SEARCH, buffer, 512);
    const std::wstring text = buffer;
    if (text.empty()) return;
    DropPendingSearch();
    ++ListGeneration;
    YouTubeQuery = text;
    YouTubeResults.clear();
    YouTubeNextPageToken.clear();
    YouTubeListIsPlaylist = false;

    std::wstring id;
    bool isPlaylist = false, isChannel = false;
    if (MentionsYouTube(text) && ParseYouTubeUrl(text, id, isPlaylist, isChannel)) {
        if (isPlaylist) {
            YouTubeListIsPlaylist = true;
            YouTubePlaylistId = id;
            FillResultList(dialog);
            StartListTask(dialog, YouTubeTaskKind::Playlist);
            return;
        }
        if (!isChannel) {
            FillResultList(dialog);
            PlayKeepingFocus(dialog, id, L"");
            return;
        }
    }
    Say("Searching");
    FillResultList(dialog);
    StartListTask(dialog, YouTubeTaskKind::Search);
}

int SelectedRow(HWND dialog) {
    LRESULT selection = SendMessageW(Item(dialog, IDC_YOUTUBE_RESULTS), LB_GETCURSEL, 0, 0);
    if (selection < 0 || selection >= static_cast<LRESULT>(YouTubeResults.size())) return -1;
    return static_cast<int>(selection);
}

void PlaySelectedItem(HWND dialog) {
    int row = SelectedRow(dialog);
    if (row >= 0) {
        const YouTubeResult& item = YouTubeResults[static_cast<size_t>(row)];
        PlayKeepingFocus(dialog, item.videoId, item.title);
    }
}

void DownloadSelectedItem(HWND dialog) {
    int row = SelectedRow(dialog);
    if (row < 0) return;
    const YouTubeResult item = YouTubeResults[static_cast<size_t>(row)];
    if (item.videoId.empty()) {
        Say("Cannot download this item");
        return;
    }
    Say("Downloading");
    auto task = std::make_shared<YouTubeTask>();
    task->kind = YouTubeTaskKind::Download;
    task->videoId = item.videoId;
    task->title = item.title;
    // The main window hears how it ended: the dialog may be gone by then.
    task->serial = ++LastTaskSerial;
    if (MainWindow && StartYouTubeTask(MainWindow, task, MSG_YOUTUBE_DOWNLOAD_DONE)) PendingDownloads.push_back(task);
    else Say("Download failed");
}

void OnListNotify(HWND dialog, WORD code) {
    if (code == LBN_DBLCLK) {
        PlaySelectedItem(dialog);
    } else if (code == LBN_SELCHANGE) {
        HWND list = Item(dialog, IDC_YOUTUBE_RESULTS);
        LRESULT selection = SendMessageW(list, LB_GETCURSEL, 0, 0);
        LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        if (selection >= 0 && count == selection + 1) StartAutoLoadMore(dialog, static_cast<int>(selection));
    }
}

// In dialog units, as the template lays it out at its first size.
void OnSize(HWND dialog) {
    const SIZE units = DialogClientUnits(dialog);
    const int width = units.cx, height = units.cy;
    PlaceInDialogUnits(dialog, IDC_YOUTUBE_SEARCH, 7, 22, width - 14, 14);
    PlaceInDialogUnits(dialog, IDC_YOUTUBE_RESULTS, 7, 54, width - 14, height - 80);
    PlaceInDialogUnits(dialog, IDC_YOUTUBE_LOAD_MORE, 7, height - 20, 60, 14);
    PlaceInDialogUnits(dialog, IDC_YOUTUBE_DOWNLOAD, 73, height - 20, 70, 14);
    PlaceInDialogUnits(dialog, IDCANCEL, width - 57, height - 20, 50, 14);
    InvalidateRect(dialog, nullptr, TRUE);
}

void OnDestroy(HWND dialog) {
    YouTubeDialog = nullptr;
    // Every search or listing the dialog started ends with it; downloads go
    // on until they end or the player closes.
    DropPendingSearch();
    if (LoadMoreCancel) LoadMoreCancel->store(true);
    LoadMoreCancel.reset();
    // A finished load goes with the dialog; its message, if still queued,
    // carries nothing that needs freeing any more.
    TakeFinishedLoad(nullptr);
    MSG queued;
    while (PeekMessageW(&queued, dialog, MSG_YOUTUBE_MORE_RESULTS, MSG_YOUTUBE_MORE_RESULTS, PM_REMOVE)) {}
}

INT_PTR HandleYouTubeDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        TranslateDialog(dialog);
        YouTubeDialog = dialog;
        KeepFocusedRowSelected(Item(dialog, IDC_YOUTUBE_RESULTS));
        YouTubeResults.clear();
        YouTubeNextPageToken.clear();
        ++ListGeneration;
        TakeFinishedLoad(nullptr);
        FocusBeforeDeactivation = Item(dialog, IDC_YOUTUBE_SEARCH);
        SetFocus(FocusBeforeDeactivation);
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            // Enter may be handled after another window took the activation:
            // it then goes where the focus was when the dialog lost it.
            HWND focus = GetFocus();
            if (!focus || !IsChild(dialog, focus)) focus = FocusBeforeDeactivation;
            if (focus == Item(dialog, IDC_YOUTUBE_SEARCH)) SearchFromDialog(dialog);
            else if (focus == Item(dialog, IDC_YOUTUBE_RESULTS)) PlaySelectedItem(dialog);
            return TRUE;
        }
        case IDCANCEL:
            DestroyWindow(dialog);
            YouTubeDialog = nullptr;
            return TRUE;
        case IDC_YOUTUBE_RESULTS: OnListNotify(dialog, HIWORD(wParam)); return FALSE;
        case IDC_YOUTUBE_LOAD_MORE: LoadMoreResults(dialog); return FALSE;
        case IDC_YOUTUBE_DOWNLOAD: DownloadSelectedItem(dialog); return FALSE;
        default: return FALSE;
        }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(dialog, focus)) FocusBeforeDeactivation = focus;
        }
        return FALSE;
    case MSG_YOUTUBE_MORE_RESULTS: TakeFinishedLoad(dialog); return TRUE;
    case MSG_YOUTUBE_TASK_DONE: OnTaskDone(dialog, static_cast<unsigned>(wParam)); return TRUE;
    case WM_SIZE: OnSize(dialog); return TRUE;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize.x = 400;
        info->ptMinTrackSize.y = 300;
        return TRUE;
    }
    case WM_DESTROY: OnDestroy(dialog); return FALSE;
    default: return FALSE;
    }
}

INT_PTR CALLBACK YouTubeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return HandleYouTubeDialogMessage(dialog, message, wParam, lParam);
    } catch (...) {
        return FALSE;  // out of memory: the message is dropped, the dialog stays
    }
}

}  // namespace

HWND GetYouTubeDialog() { return YouTubeDialog; }

void OpenYouTubeDialog(HWND owner) {
    if (YouTubeDialog) {
        SetForegroundWindow(YouTubeDialog);
        return;
    }
    if (!IsYtdlpAvailable()) {
        std::wstring text = TranslateText("yt-dlp is not configured. Please set the yt-dlp path in Options > YouTube tab.");
        std::wstring caption = TranslateText("YouTube");
        MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
        return;
    }
    HWND dialog =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_YOUTUBE), owner, YouTubeDialogProc, 0);
    YouTubeDialog = dialog;
    if (dialog) ShowWindow(dialog, SW_SHOW);
}

void OnYouTubeDownloadDone(unsigned serial) {
    for (auto it = PendingDownloads.begin(); it != PendingDownloads.end(); ++it) {
        if ((*it)->serial != serial) continue;
        std::shared_ptr<YouTubeTask> task = *it;
        PendingDownloads.erase(it);
        FinishDownload(*task);
        return;
    }
}

void CancelYouTubeDownloads() {
    for (const std::shared_ptr<YouTubeTask>& task : PendingDownloads) task->cancel.store(true);
    PendingDownloads.clear();
}

void ResetYouTubeState() {
    RemoveLegacyTempFiles();
    YouTubeResults.clear();
    YouTubeNextPageToken.clear();
    YouTubeQuery.clear();
    YouTubePlaylistId.clear();
}
