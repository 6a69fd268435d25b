#pragma once
// Playlist files, folders and the recent-files list. UI thread only, except
// where a function says otherwise.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "settings/playback_state.h"

// RecentFiles (at most 10 recently opened local files, newest first) is kept
// by the settings, which load and save it; changed here only by AddRecentFile.

// The extension is ".m3u", ".m3u8" or ".pls", in any case.
bool IsPlaylistFile(const std::wstring& path);
// The entries of one playlist file; empty when it cannot be read.
std::vector<std::wstring> ReadPlaylistFile(const std::wstring& path);

// One entry of a playlist file as written in it, before a folder entry is
// replaced by the folder's audio files (a whole drive can take a minute).
struct PlaylistFileEntry {
    std::wstring path;
    bool folder;  // names an existing folder
};
// The entries of one playlist file with their folders not yet scanned.
std::vector<PlaylistFileEntry> ReadPlaylistFileEntries(const std::wstring& path);
// Appends the entries to `playlist`, each folder as its audio files; stops
// (keeping what it has) once `stop` is set. Any thread; moves the paths out
// of `entries`.
void ExpandPlaylistFileEntries(std::vector<PlaylistFileEntry>& entries, std::vector<std::wstring>& playlist,
                               const std::atomic<bool>& stop);
// Appends a path given on the command line or handed over: a playlist file
// as its entries, anything else as typed.
void AppendExpandedPath(std::vector<std::wstring>& playlist, const std::wstring& path);
// Replaces `playlist` by the audio files of the path's folder, in name order,
// with the given file among them whatever its type; returns its index. When
// the folder cannot be listed the playlist is the file alone.
int LoadFolderOfFile(const std::wstring& path, std::vector<std::wstring>& playlist);
// Puts a local entry that has just opened at the front of RecentFiles.
void AddRecentFile(const std::wstring& entry);
// Refills the Recent Files submenu of the File menu (the first menu of `menuBar`).
void RebuildRecentMenu(HMENU menuBar);
// The entry that the submenu's item `index` showed when it was last filled,
// empty when it showed none (RecentFiles itself before the submenu was ever
// filled).
std::wstring RecentFileShownAt(int index);

// Makes `entries` the playlist and plays entry `index` of it; an empty list
// leaves the playlist and what plays alone (false).
bool ReplacePlaylistAndPlay(std::vector<std::wstring>&& entries, int index);

// The Open, Open URL and Add Folder commands: each replaces the playlist and
// plays it; a choice that gives no entries changes nothing.
void OpenFiles();
void ShowOpenUrlDialog();
void AddFolder();
// The playable entries named by the clipboard (files, or text lines that are
// paths or addresses); empty when there are none.
std::vector<std::wstring> ReadClipboardMedia();
