// Commands carried out by the dispatch itself: the plug-in report, the
// documents, clearing the YouTube cache, paste, shuffle, bookmarks, the seek
// step keys, recent files, presets and the subtitle file. UI thread only.
#include "common/program_folder.h"
#include "app/program/command_handlers.h"

#include <commdlg.h>
#include <shellapi.h>

#include <cstdio>
#include <vector>

#include "app/playing/audio_output.h"
#include "app/playing/audio_plugins.h"
#include "app/playing/chapters.h"
#include "app/playing/current_entry.h"
#include "app/playing/transport.h"
#include "app/playlists/playlist_files.h"
#include "app/program/main_window.h"
#include "app/program/text_helpers.h"
#include "audio/presets.h"
#include "resources/command_ids.h"
#include "settings/database.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"
#include "video/video_engine.h"
#include "youtube/youtube_cache.h"

// ---- Seek step ----

SeekStepAction ChooseSeekStepAction(int currentSeek, int direction, const bool enabled[12],
                                    size_t playlistSize, bool haveChapters) {
    // Only the sign of the direction counts, and zero means forward. The sign travels in the
    // returned amount, so callers need no separate direction.
    const double sign = direction < 0 ? -1.0 : 1.0;
    if (currentSeek == kChapterSeekStep) {
        if (!haveChapters) return {SeekMove::Nothing, 0.0};
        return {SeekMove::Chapter, sign};
    }
    const bool isRow = currentSeek >= 0 && currentSeek < kSeekStepCount;
    if (isRow && SeekSteps[currentSeek].isTracks) {
        if (playlistSize >= 2)
            return {SeekMove::Tracks, sign * static_cast<int>(SeekSteps[currentSeek].amount)};
        // A single item has no tracks to step over: the first switched-on
        // time step stands in.
        for (int i = 0; i < kSeekStepCount; ++i) {
            // Table order decides, not the size of the step. If the first two time rows are 5 and
            // 30 seconds and only the second is enabled, a backward step gives -30.
            if (enabled[i] && !SeekSteps[i].isTracks) return {SeekMove::Seconds, sign * SeekSteps[i].amount};
        }
        return {SeekMove::Nothing, 0.0};
    }
    // A time step; an index outside the table counts as 5 seconds.
    return {SeekMove::Seconds, sign * (isRow ? SeekSteps[currentSeek].amount : 5.0)};
}

void SeekByStep(int direction) {
    // The choice depends only on the values passed in; the playing state is touched in the switch
    // below.
    SeekStepAction action = ChooseSeekStepAction(Movement.CurrentSeek, direction, Movement.SeekEnabled,
                                                 CurrentPlaylist.size(), !Chapters.empty());
    switch (action.move) {
    case SeekMove::Nothing: break;
    case SeekMove::Chapter:
        // The amount is 1 or -1 here, so its sign is all that is needed.
        if (action.amount < 0) PreviousChapter();
        else NextChapter();
        break;
    case SeekMove::Tracks: JumpTracks(static_cast<int>(action.amount)); break;
    case SeekMove::Seconds: SeekRelative(action.amount); break;
    }
}

// ---- Paste ----

std::string PasteAnnouncement(size_t count) {
    return WideToUtf8(TranslateCount("%d items pasted", static_cast<long long>(count)));
}

void PasteFromClipboard() {
    std::vector<std::wstring> media;
    try {
        // Read before the playlist is touched, so a failed or empty paste leaves the current list
        // and its index as they were.
        media = ReadClipboardMedia();
    } catch (...) {
        // A clipboard that cannot be read pastes nothing.
        media.clear();
    }
    if (media.empty()) {
        SayTranslated("No media in clipboard");
        return;
    }
    CurrentPlaylist.clear();
    // The old index referred to the list just cleared.
    CurrentIndex = -1;
    CurrentPlaylist.insert(CurrentPlaylist.end(), media.begin(), media.end());
    PlayPlaylistItem(0, true);
    // The insert above copied the strings, so the list read from the clipboard still has its full
    // count here.
    SpeakText(PasteAnnouncement(media.size()), true);
}

// ---- Documents ----

std::wstring DocumentRelativePath(int command, const std::string& language) {
    if (command == CMD_README) return L"docs\\readme.txt";
    // Every command other than the readme gets a manual, and every language other than French gets
    // the English one.
    return language == "fr" ? L"docs\\manual_fr.html" : L"docs\\manual_en.html";
}

void OpenDocument(int command) {
    std::wstring path = ProgramFilePath(DocumentRelativePath(command, GetCurrentLanguage()));
    if (path.empty()) return;
    HINSTANCE result = ShellExecuteW(MainWindow, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a status number in the form of a handle; values above 32 mean success.
    if (reinterpret_cast<INT_PTR>(result) > 32) return;
    const bool readme = command == CMD_README;
    // Copies: a text missing from the tables lives in a buffer that the next
    // lookup overwrites.
    std::wstring text = TranslateText(readme
        ? "Could not open readme.txt. Make sure the docs folder is present alongside Quavelle.exe."
        : "Could not open the manual. Make sure the docs folder is present alongside Quavelle.exe.");
    std::wstring caption = TranslateText(readme ? "Readme" : "Manual");
    MessageBoxW(MainWindow, text.c_str(), caption.c_str(), MB_ICONWARNING);
}

// ---- Plug-ins, YouTube cache ----

void ShowLoadedPlugins() {
    std::wstring report = GetPluginReport();
    std::wstring caption = TranslateText("Loaded Plugins");
    MessageBoxW(MainWindow, report.c_str(), caption.c_str(), MB_ICONINFORMATION);
}

void ConfirmClearYouTubeCache() {
    const double megabytes = static_cast<double>(GetYouTubeCacheSize()) / 1048576.0;
    // The divisor is 1024 * 1024, so a size of 1572864 is shown as 1.5.
    const std::wstring size = TranslateFilled("%.1f MB", {DecimalText(megabytes, 1)});
    std::wstring question = std::wstring(TranslateText("Clear all cached YouTube audio?")) + L"\n\n" + size;
    // The size stands at the end, so an overlong translation loses that part first.
    if (question.size() > 255) question.resize(255);
    // Kept as a copy because it is used again after further text lookups.
    std::wstring caption = TranslateText("Clear YouTube cache");
    // Closing the box counts as No; only an explicit Yes goes on to the clearing.
    if (MessageBoxW(MainWindow, question.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    int removed = ClearYouTubeCache();
    std::wstring done = TranslateCount("Removed %d cached files.", removed);
    MessageBoxW(MainWindow, done.c_str(), caption.c_str(), MB_ICONINFORMATION);
}

// ---- Shuffle, bookmark ----

void ToggleShuffle() {
    Playback.Shuffle = !Playback.Shuffle;
    SayTranslated(Playback.Shuffle ? "Shuffle on" : "Shuffle off");
    // The setting changes and is saved even when there is no window or menu to carry the check
    // mark.
    if (HMENU menu = MainWindow ? GetMenu(MainWindow) : nullptr)
        CheckMenuItem(menu, CMD_SHUFFLE, MF_BYCOMMAND | (Playback.Shuffle ? MF_CHECKED : MF_UNCHECKED));
    SaveSettings();
}

void AddBookmarkHere() {
    // Only the entry that is really playing: while a YouTube item plays,
    // CurrentIndex still names the entry that played before it.
    const std::wstring* entry = GetCurrentEntry();
    if (!entry) return;
    // A copy, so the path stays the same whatever happens to the string behind the pointer during
    // the calls below.
    std::wstring path = *entry;
    // A negative result means that the bookmark was not stored.
    if (AddBookmark(path, GetPlaybackPosition()) >= 0) SayTranslated("Bookmark added");
    else SayTranslated("Bookmark could not be added");
}

// ---- Recent files, presets, subtitles ----

void PlayRecentFile(int index) {
    // What the item showed, not what RecentFiles holds at that place now.
    std::wstring file = RecentFileShownAt(index);
    // Empty also stands for an index outside the list, so such a command leaves the current
    // playlist untouched.
    if (file.empty()) return;
    CurrentPlaylist.clear();
    CurrentIndex = -1;
    // The name is a copy of its own, so clearing the playlist or reordering RecentFiles cannot
    // change what is played.
    CurrentPlaylist.push_back(file);
    PlayPlaylistItem(0, true);
}

void LoadPresetAt(int index) {
    std::vector<std::wstring> names;
    ReadPresetNames(names);
    // The names are read anew on each call, so an index taken from an earlier, longer list can lie
    // past the end.
    if (index < 0 || index >= static_cast<int>(names.size())) return;
    std::wstring name = names[index];
    // Spoken only after a successful load; a failure is silent.
    if (LoadPreset(name)) SpeakWide(TranslateText("Loaded preset ") + name, true);
}

void DeletePresetAt(int index) {
    std::vector<std::wstring> names;
    ReadPresetNames(names);
    // The same bounds rule as for loading: with three names, indexes 0 to 2 pass and 3 returns
    // without deleting.
    if (index < 0 || index >= static_cast<int>(names.size())) return;
    // Copied out by value, so the announcement still has the name after the preset is gone.
    std::wstring name = names[index];
    if (DeletePreset(name)) SpeakWide(TranslateText("Deleted preset ") + name, true);
}

void ChooseSubtitleFile() {
    if (MediaMode != 2) return;
    // The dialog reads this buffer as the initial file name, so it must start with a terminator.
    wchar_t path[260] = {};
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = MainWindow;
    // The dialog structure only points into this string, so it has to live until GetOpenFileNameW
    // returns. Names and patterns alternate, separated by null characters.
    const std::wstring filter = TranslateFilterNames(L"Subtitle Files\0*.srt;*.ass;*.ssa;*.sub;*.vtt\0All Files\0*.*\0");
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = path;
    // Counted in characters and equal to the buffer's length; a longer path makes the call fail,
    // and no subtitle is loaded.
    dialog.nMaxFile = 260;
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    // Cancelling returns zero as well, which leaves the subtitles as they are.
    if (GetOpenFileNameW(&dialog)) LoadSubtitleFile(path);
}
