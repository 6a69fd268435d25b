// The Podcasts dialog's Download, Download All, Import OPML and Export OPML
// buttons: everything that takes episodes or subscriptions to files, or
// brings subscriptions in from one.
#include <windows.h>

#include <commdlg.h>

#include <memory>

#include "app/program/main_window.h"
#include "online/download_manager.h"
#include "online/episode_files.h"
#include "online/podcast_fetch.h"
#include "online/podcast_opml.h"
#include "online/podcasts_dialog.h"
#include "online/podcasts_internal.h"
#include "resources/podcasts_ids.h"
#include "settings/localization.h"
#include "settings/settings.h"

namespace {

// Size in characters, terminating zero included, of the path buffers handed to the open and save
// dialogs.
constexpr DWORD kPathChars = 260;

// True for a folder as well as for a file. PlanEpisodeDownloads gets this function as its test for
// names already taken on disk.
bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The download folder, ending with "\", with the feed's sub-folder (made
// here) when downloads are organised by feed and a subscription is loaded.
std::wstring DownloadFolder() {
    // The path must not be empty, because back() on an empty string is undefined; DownloadEpisodes
    // checks this before it calls here.
    std::wstring folder = Downloads.Path;
    if (folder.back() != L'\\') folder += L'\\';
    const PodcastDialogState& state = PodcastState();
    if (!Downloads.OrganizeByFeed || state.currentSubscriptionId < 0) return folder;
    for (const PodcastSubscription& row : state.subscriptions) {
        if (row.id != state.currentSubscriptionId) continue;
        const std::wstring sub = SanitizeEpisodeFileName(row.name);
        // A name that leaves nothing after sanitizing gets no sub-folder, so its episodes go
        // straight into the download folder.
        if (sub.empty()) break;
        folder += sub + L"\\";
        // The call fails when the folder is already there, which is just as good, so its result is
        // not looked at.
        CreateDirectoryW(folder.c_str(), nullptr);
        break;
    }
    return folder;
}

// Download (all = false) and Download All.
void DownloadEpisodes(HWND dialog, bool all) {
    const PodcastDialogState& state = PodcastState();
    std::vector<int> indices;
    if (all) {
        if (state.episodes.empty()) {
            SayPodcastText("No episodes loaded");
            return;
        }
        // The indices are positions in state.episodes. The other branch takes them from the list
        // box, so line i of the list has to stand for episode i.
        for (size_t i = 0; i < state.episodes.size(); ++i) indices.push_back(static_cast<int>(i));
    } else {
        HWND list = GetDlgItem(dialog, IDC_PODCAST_EPISODES);
        const LRESULT count = SendMessageW(list, LB_GETSELCOUNT, 0, 0);
        // The count is LB_ERR (-1) for a list box without multiple selection, so only a positive
        // one may size the buffer that LB_GETSELITEMS fills.
        if (count > 0) {
            indices.resize(static_cast<size_t>(count));
            const LRESULT got = SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count),
                                             reinterpret_cast<LPARAM>(indices.data()));
            // Cut to what was really copied; an error leaves the vector empty and ends in the
            // message below.
            indices.resize(got > 0 ? static_cast<size_t>(got) : 0);
        }
        if (indices.empty()) {
            SayPodcastText("No episode selected");
            return;
        }
    }
    if (Downloads.Path.empty()) {
        SayPodcastText("Please set a downloads folder in Options");
        return;
    }

    // DownloadFolder runs only after the empty-path check above, and may create the feed's
    // sub-folder even if nothing is queued in the end.
    const DownloadPlan plan = PlanEpisodeDownloads(state.episodes, indices, DownloadFolder(), PathExists);
    // The numbers said are those of the downloads that really run: the
    // manager leaves out an address it is already fetching.
    int queued = 0;
    const bool single = !all && plan.batch.size() == 1;
    if (single)
        queued = GetDownloadManager()->EnqueueDownload(plan.batch[0].url, plan.batch[0].path) ? 1 : 0;
    else if (!plan.batch.empty())
        queued = GetDownloadManager()->EnqueueDownloadBatch(plan.batch);
    // What the plan left out plus what the manager refused. With plan.skipped 1, a batch of 4 and
    // 3 queued, this is 1 + 4 - 3 = 2, said as "Downloading 3 episodes, 2 skipped".
    const int skipped = plan.skipped + static_cast<int>(plan.batch.size()) - queued;
    if (queued == 0)
        SayPodcastText(NothingQueuedText(plan, queued, all));
    else if (single)
        SayPodcastText("Downloading");
    else if (skipped > 0)
        SayPodcastCounts("Downloading %d episodes, %d skipped", queued, skipped);
    else
        SayPodcastCount("Downloading %d episodes", queued);
}

} // namespace

void DownloadSelectedEpisodes(HWND dialog) { DownloadEpisodes(dialog, false); }
void DownloadAllEpisodes(HWND dialog) { DownloadEpisodes(dialog, true); }

void ImportOpml(HWND dialog) {
    wchar_t path[kPathChars] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    // Pairs of name and pattern separated by zero characters, the list ending with two. The string
    // is a named local because ofn keeps only a pointer to it while the dialog is open.
    const std::wstring filter = TranslateFilterNames(L"OPML Files (*.opml;*.xml)\0*.opml;*.xml\0All Files (*.*)\0*.*\0");
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = path;
    ofn.nMaxFile = kPathChars;
    ofn.lpstrTitle = TranslateText("Import OPML");
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // Also false when the user cancels, so that ends without a message.
    if (!GetOpenFileNameW(&ofn)) return;

    std::vector<OpmlEntry> entries = ParseOpmlFile(path);
    if (entries.empty()) {
        SayPodcastText("No feeds found in file");
        return;
    }
    SayPodcastText("Importing feeds");
    // Every entry is stored at once, so closing the dialog loses none; the
    // untitled ones are asked for their titles on a worker, and each title
    // is filled in when it comes (OnPodcastImportTitle).
    auto request = std::make_unique<PodcastRequest>();
    request->task = PodcastTask::ImportTitles;
    int imported = 0, skipped = 0;
    for (const OpmlEntry& entry : entries) {
        // Only http(s) outlines become subscriptions; the others count as
        // skipped and are never fetched.
        if (!IsImportableFeedAddress(entry.feedUrl)) {
            ++skipped;
            continue;
        }
        // The same spelling is stored and later fetched for the title.
        const std::wstring address = LowerCaseScheme(entry.feedUrl);
        const std::wstring title = entry.title.empty() ? std::wstring(TranslateText("Unknown Podcast")) : entry.title;
        const int id = AddPodcastSubscription(title, address, L"");
        // An id below 1 means that nothing was stored; the entry counts as skipped and no title is
        // asked for.
        if (id < 1) {
            ++skipped;
            continue;
        }
        ++imported;
        if (!entry.title.empty()) continue;
        // entries and entryIds run in parallel: item i of one belongs to item i of the other, so
        // both grow together, and only once the id is known.
        request->entries.push_back({L"", address});
        request->entryIds.push_back(id);
    }
    // Shows the new rows at once, the untitled ones under "Unknown Podcast" until their titles
    // come.
    RefreshSubscriptionsList(dialog);
    if (skipped > 0)
        SayPodcastCounts("Imported %d feeds, %d skipped", imported, skipped);
    else
        SayPodcastCount("Imported %d feeds", imported);
    // Without an untitled entry there is nothing to fetch. This test has to come before the
    // request is moved away below.
    if (request->entries.empty() || !MainWindow) return;
    // Titles go to the main window, not to the dialog, so they still arrive after the dialog has
    // closed.
    request->titleReceiver = MainWindow;
    StartPodcastRequest(MainWindow, std::move(request), MSG_PODCAST_REQUEST_ENDED);
}

// Takes ownership of the ImportedTitle that lParam points to and frees it on every path, so each
// message must carry its own heap object, which the sender no longer touches. A null pointer is
// ignored.
void OnPodcastImportTitle(LPARAM lParam) {
    std::unique_ptr<ImportedTitle> found(reinterpret_cast<ImportedTitle*>(lParam));
    if (!found || !RenamePodcastSubscription(found->subscriptionId, found->title)) return;
    // The new name is already stored here; the list is redrawn only while the dialog is open.
    if (PodcastState().window) RefreshSubscriptionsList(PodcastState().window);
}

void ExportOpml(HWND dialog) {
    const PodcastDialogState& state = PodcastState();
    if (state.subscriptions.empty()) {
        SayPodcastText("No subscriptions to export");
        return;
    }
    // Serves both ways: the suggested name going in, the chosen path coming out.
    wchar_t path[kPathChars] = L"podcasts.opml";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    const std::wstring filter = TranslateFilterNames(L"OPML Files (*.opml)\0*.opml\0All Files (*.*)\0*.*\0");
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = path;
    ofn.nMaxFile = kPathChars;
    // Appended when the user types a name without an extension.
    ofn.lpstrDefExt = L"opml";
    ofn.lpstrTitle = TranslateText("Export OPML");
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&ofn)) return;

    std::vector<OpmlEntry> rows;
    // Gathered after the save dialog closes, so the file holds the subscriptions as they are then,
    // and the number said at the end is that of the rows written.
    for (const PodcastSubscription& s : state.subscriptions) rows.push_back({s.name, s.feed_url});
    switch (WriteOpmlFile(path, rows)) {
    case OpmlWriteResult::CannotCreate: SayPodcastText("Failed to create file"); return;
    case OpmlWriteResult::WriteFailed: SayPodcastText("Failed to write file"); return;
    case OpmlWriteResult::Written: SayPodcastCount("Exported %d subscriptions", static_cast<int>(rows.size()));
    }
}
