#pragma once
// The playlist named on the command line. It is built before the window
// exists; once the window is shown its first item plays. When its playlist
// files name folders (a whole drive takes a minute to scan), those are
// scanned on a worker after the window is shown: "Loading" is said at the
// start and the number of files at the end, when the first item plays. UI
// thread, except the worker.
#include <windows.h>

#include <string>
#include <vector>

#include "app/playlists/playlist_files.h"

// Before the window: a list without folders goes straight into
// CurrentPlaylist; one with folders waits for StartStartupPlaylist.
void SetStartupPlaylist(std::vector<PlaylistFileEntry>&& entries);
// Once the window is shown: plays CurrentPlaylist from its start item (with
// [Playback] LoadFolder, a single file within its folder), or begins the
// scan, whose worker posts MSG_STARTUP_SCAN_DONE to `hwnd`.
void StartStartupPlaylist(HWND hwnd);
// The start-up playlist waits for its scan: CurrentPlaylist is empty meanwhile.
bool StartupScanPending();
// A path handed over while the scan runs joins the end of the start-up
// playlist, as it would have joined a playlist that needed no scan.
void JoinStartupPlaylist(const std::wstring& path);
// MSG_STARTUP_SCAN_DONE: the scanned list becomes the playlist and plays,
// and its size is said, unless something else has taken the playlist
// meanwhile. An empty list restores the saved playlist instead.
void OnStartupScanDone();
// Shutdown: a scan still running gives up; returns once its worker ended.
void StopStartupScan();
