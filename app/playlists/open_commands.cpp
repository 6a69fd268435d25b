// The Open and Add Folder commands.
#include "app/playlists/playlist_files.h"

#include <objbase.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>

#include "app/playing/transport.h"
#include "app/playlists/folder_scan.h"
#include "app/playlists/playlist_parsing.h"
#include "app/program/main_window.h"
#include "app/program/text_helpers.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"

namespace {

// Lets the user pick files or a folder and starts playing the result. OpenFiles and AddFolder each
// gather a complete list of entries first and then hand it to ReplacePlaylistAndPlay, which swaps
// it in for the current playlist and opens one entry. Cancelling a dialog, or a choice that yields
// no entries, therefore leaves the playlist and what is playing untouched.
constexpr DWORD kOpenBufferChars = 32768;

// The filters of the Open dialog, each name and pattern ended by a NUL.
const wchar_t kOpenFilters[] =
    L"All Supported\0"
    L"*.mp3;*.mp2;*.mp1;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.m4r;*.mp4;*.wma;*.wmv;*.aac;*.opus;*.aiff;*.aif;"
    L"*.ape;*.wv;*.alac;*.mid;*.midi;*.rmi;*.kar;*.dff;*.dsf;*.cda;*.mod;*.s3m;*.xm;*.it;*.mtm;*.umx;*.mkv;*.avi;"
    L"*.mov;*.webm;*.flv;*.ts;*.m2ts;*.vob;*.ogv;*.3gp;*.mpg;*.mpeg;*.m4v;*.divx;*.rmvb;*.m3u;*.m3u8;*.pls\0"
    L"Audio Files\0"
    L"*.mp3;*.mp2;*.mp1;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.m4r;*.mp4;*.wma;*.aac;*.opus;*.aiff;*.aif;*.ape;"
    L"*.wv;*.alac;*.mid;*.midi;*.rmi;*.kar;*.dff;*.dsf;*.cda;*.mod;*.s3m;*.xm;*.it;*.mtm;*.umx\0"
    L"Video Files\0"
    L"*.mp4;*.mkv;*.avi;*.mov;*.webm;*.wmv;*.flv;*.ts;*.m2ts;*.vob;*.ogv;*.3gp;*.mpg;*.mpeg;*.m4v;*.divx;*.rmvb\0"
    L"Playlists\0*.m3u;*.m3u8;*.pls\0"
    L"All Files (*.*)\0*.*\0";

}  // namespace

bool ReplacePlaylistAndPlay(std::vector<std::wstring>&& entries, int index) {
    // An unreadable playlist or a folder without audio keeps what was there.
    if (entries.empty()) return false;
    CurrentPlaylist = std::move(entries);
    CurrentIndex = -1;
    // An index outside the new list falls back to the first entry: with 3 entries, 2 is kept while
    // 3 and -1 become 0.
    PlayPlaylistItem(index >= 0 && index < static_cast<int>(CurrentPlaylist.size()) ? index : 0, true);
    return true;
}

void OpenFiles() {
    // The dialog takes the buffer's initial contents as the proposed file name; the zero fill
    // means none is proposed.
    std::wstring buffer(kOpenBufferChars, L'\0');
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = MainWindow;
    // The structure keeps only a pointer into this string, so it must stay alive until the dialog
    // returns.
    const std::wstring filters = TranslateFilterNames(kOpenFilters);
    ofn.lpstrFilter = filters.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = kOpenBufferChars;
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    if (!GetOpenFileNameW(&ofn)) return;

    // One file: its full path. Several: the folder, then each name, each
    // ended by a NUL, the list by a second one.
    std::vector<std::wstring> parts;
    // Each step skips a name and its NUL, and the empty string at the end stops the loop. A folder
    // followed by a.mp3 and b.mp3 gives three parts; a single file gives one.
    for (const wchar_t* p = buffer.c_str(); *p; p += wcslen(p) + 1) parts.emplace_back(p);
    if (parts.empty()) return;

    std::vector<std::wstring> entries;
    int index = 0;
    // Only LoadFolderOfFile sets `index`, since the chosen file may stand anywhere among its
    // neighbours; the other cases start at the first entry.
    if (parts.size() == 1) {
        const std::wstring& path = parts[0];
        if (IsPlaylistFile(path))
            entries = ReadPlaylistFile(path);
        else if (Playback.LoadFolder)
            index = LoadFolderOfFile(path, entries);
        else
            entries.push_back(path);
    } else {
        // Part 0 is the folder, so names start at 1. A playlist among them is expanded in place,
        // between the files before and after it.
        for (size_t i = 1; i < parts.size(); ++i) AppendExpandedPath(entries, JoinFolderAndName(parts[0], parts[i]));
    }
    ReplacePlaylistAndPlay(std::move(entries), index);
}

void AddFolder() {
    // The folder browser is a shell object: it needs COM on this thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    BROWSEINFOW info = {};
    info.hwndOwner = MainWindow;
    info.lpszTitle = TranslateText("Select folder to add to playlist");
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON;
    std::wstring folder;
    if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info)) {
        wchar_t path[MAX_PATH] = {};
        if (SHGetPathFromIDListW(item, path)) folder = path;
        // The item list returned by the browser belongs to the caller and is released whether or
        // not it converted to a path.
        CoTaskMemFree(item);
    }
    // Every successful CoInitializeEx needs its own CoUninitialize, including S_FALSE, which
    // reports that COM was already initialised on this thread. A failed call must not be balanced.
    if (SUCCEEDED(com)) CoUninitialize();
    if (folder.empty()) return;

    std::vector<std::wstring> files;
    ScanFolder(folder, files, 0);
    // Sorts the full paths across all subfolders, replacing the order ScanFolder gave. This
    // comparison is case-sensitive, so B.mp3 comes before a.mp3 in the same folder.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        SayTranslated("No audio files found");
        return;
    }
    // Taken before the move, because the list's contents are handed over and the count is still
    // needed for the announcement.
    const size_t count = files.size();
    ReplacePlaylistAndPlay(std::move(files), 0);
    SpeakWide(TranslateCount("%d files loaded", static_cast<long long>(count)), true);
}
