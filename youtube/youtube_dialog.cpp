// The YouTube dialog: search, result list, paging (by button and by
// selecting the last row), playing and downloading. UI thread, except
// LoadMoreThread. Every announcement is translated and interrupts.
#include "youtube/youtube_dialog.h"

#include "app/messages.h"
#include "resources/youtube_dialog_ids.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"
#include "youtube/youtube_cache.h"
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

// One automatic page load, from the UI thread to LoadMoreThread and back.
// The worker reads and writes only this record.
struct LoadMoreRequest {
    HWND dialog = nullptr;
    int selection = -1;
    unsigned list = 0;  // the list it was asked for (ListGeneration)
    bool listIsPlaylist = false;
    std::wstring playlistId;
    std::wstring query;
    std::wstring pageToken;
    std::vector<std::wstring> listedIds;
    int ytdlpCount = 0;
    std::wstring apiKey;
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

void Say(const char* text) { SpeakText(TranslateUtf8(text), true); }

void SayCount(const char* pattern, size_t count) {
    std::string text = TranslateUtf8(pattern);
    size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
    SpeakUtf8(text.c_str(), true);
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
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const YouTubeResult& row : YouTubeResults) {
        std::wstring text = row.title;
        if (!row.channel.empty()) text += L" - " + row.channel;
        if (!row.duration.empty()) text += L" [" + row.duration + L"]";
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    EnableWindow(Item(dialog, IDC_YOUTUBE_LOAD_MORE), !YouTubeNextPageToken.empty());
}

void AppendRows(std::vector<YouTubeResult>& rows) {
    for (YouTubeResult& row : rows) YouTubeResults.push_back(std::move(row));
}

// Takes a finished automatic load, if there is one: applies it when it
// belongs to this dialog's current list (`dialog` null drops it), frees it
// and clears the busy flag.
void TakeFinishedLoad(HWND dialog) {
    LoadMoreRequest* request = FinishedLoad.exchange(nullptr);
    if (!request) return;
    if (dialog && request->dialog == dialog && request->list == ListGeneration) {
        size_t added = request->results.size();
        YouTubeNextPageToken = request->nextToken;
        YtdlpSearchCount = request->ytdlpCountOut;
        AppendRows(request->results);
        FillResultList(dialog);
        SendMessageW(Item(dialog, IDC_YOUTUBE_RESULTS), LB_SETCURSEL, static_cast<WPARAM>(request->selection), 0);
        if (added > 0) SayCount("%d more loaded", added);
    }
    delete request;
    YouTubeLoadMoreBusy.exchange(false);
}

void LoadMoreThread(void* argument) {
    auto* request = static_cast<LoadMoreRequest*>(argument);
    if (request->listIsPlaylist) {
        LoadYouTubePlaylist(request->playlistId, request->results, request->nextToken);
    } else {
        int count = request->ytdlpCount;
        YouTubeSearch(request->query, request->results, request->nextToken, request->pageToken, request->listedIds,
                      count, request->apiKey);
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

void StartAutoLoadMore(HWND dialog, int selection) {
    TakeFinishedLoad(dialog);  // one that finished and whose message is still on its way
    if (YouTubeLoadMoreBusy.load() || YouTubeNextPageToken.empty()) return;
    YouTubeLoadMoreBusy.exchange(true);
    Say("Loading more");
    auto* request = new LoadMoreRequest;
    request->dialog = dialog;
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
    if (!StartYouTubeWorker(LoadMoreThread, request)) {
        delete request;
        YouTubeLoadMoreBusy.exchange(false);
    }
}

void LoadMoreResults(HWND dialog) {
    if (YouTubeNextPageToken.empty()) return;
    Say("Loading more");
    // The automatic load under way fetches this very page.
    if (YouTubeLoadMoreBusy.load()) return;
    std::vector<YouTubeResult> rows;
    std::wstring token;
    if (YouTubeListIsPlaylist)
        LoadYouTubePlaylist(YouTubePlaylistId, rows, token);
    else
        YouTubeSearch(YouTubeQuery, rows, token, YouTubeNextPageToken, ListedIds(), YtdlpSearchCount, YouTubeApiKey);
    YouTubeNextPageToken = token;
    size_t added = rows.size();
    AppendRows(rows);
    FillResultList(dialog);
    SayCount("%d more loaded", added);
}

// Opening video may activate the main window (it is shown and resized):
// the user stays where they were in the dialog.
void PlayKeepingFocus(HWND dialog, const std::wstring& id) {
    HWND focus = GetFocus();
    PlayYouTubeItem(id);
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
            LoadYouTubePlaylist(id, YouTubeResults, YouTubeNextPageToken);
            FillResultList(dialog);
            Say("Playlist loaded");
            return;
        }
        if (!isChannel) {
            FillResultList(dialog);
            PlayKeepingFocus(dialog, id);
            return;
        }
    }
    Say("Searching");
    bool found = YouTubeSearch(text, YouTubeResults, YouTubeNextPageToken, std::wstring(), ListedIds(),
                               YtdlpSearchCount, YouTubeApiKey);
    FillResultList(dialog);
    if (found) SayCount("%d results", YouTubeResults.size());
    else Say("No results or search failed");
}

int SelectedRow(HWND dialog) {
    LRESULT selection = SendMessageW(Item(dialog, IDC_YOUTUBE_RESULTS), LB_GETCURSEL, 0, 0);
    if (selection < 0 || selection >= static_cast<LRESULT>(YouTubeResults.size())) return -1;
    return static_cast<int>(selection);
}

void PlaySelectedItem(HWND dialog) {
    int row = SelectedRow(dialog);
    if (row >= 0) PlayKeepingFocus(dialog, YouTubeResults[static_cast<size_t>(row)].videoId);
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
    std::wstring path;
    if (!DownloadYouTubeAudio(item.videoId, item.title, path)) {
        Say("Download failed");
        return;
    }
    size_t slash = path.find_last_of(L'\\');
    std::wstring text = TranslateText("Downloaded: ");
    text += slash == std::wstring::npos ? path : path.substr(slash + 1);
    SpeakWideChars(text.c_str(), true);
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

void OnSize(HWND dialog, int width, int height) {
    auto place = [&](int id, int x, int y, int w, int h) {
        SetWindowPos(Item(dialog, id), nullptr, x, y, w, h, SWP_NOZORDER);
    };
    place(IDC_YOUTUBE_SEARCH, 7, 22, width - 14, 14);
    place(IDC_YOUTUBE_RESULTS, 7, 54, width - 14, height - 90);
    place(IDC_YOUTUBE_LOAD_MORE, 7, height - 30, 60, 14);
    place(IDC_YOUTUBE_DOWNLOAD, 73, height - 30, 70, 14);
    place(IDCANCEL, width - 57, height - 30, 50, 14);
    InvalidateRect(dialog, nullptr, TRUE);
}

void OnDestroy(HWND dialog) {
    YouTubeDialog = nullptr;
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
    case WM_SIZE: OnSize(dialog, LOWORD(lParam), HIWORD(lParam)); return TRUE;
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

void ResetYouTubeState() {
    RemoveLegacyTempFiles();
    YouTubeResults.clear();
    YouTubeNextPageToken.clear();
    YouTubeQuery.clear();
    YouTubePlaylistId.clear();
}
