#pragma once
// Private window messages and timers of the main window. Every private
// message is posted, never sent; WM_USER is 1024, WM_APP 32768.
#include <windows.h>

// Posted to the main window.
constexpr UINT MSG_STREAM_TITLE_CHANGED = WM_USER + 3;   // audio library thread: a new stream title
constexpr UINT MSG_YOUTUBE_CACHE_READY = WM_USER + 5;    // lParam: a std::wstring* (new) with the video id, owned by the receiver
constexpr UINT MSG_STREAM_DOWNLOADED = WM_USER + 7;      // audio library thread: a network stream is fully downloaded
constexpr UINT MSG_STREAM_STALLED = WM_USER + 12;        // audio library thread: wParam 0 an address's output stalled, 1 resumed; lParam its watch token
constexpr UINT MSG_NETWORK_STREAM_ENDED = WM_USER + 13;  // end sync, before its CMD_NEXT: lParam the ended address's watch token
constexpr UINT MSG_STARTUP_SCAN_DONE = WM_USER + 8;      // start-up worker: the command-line playlist's folders are scanned
constexpr UINT MSG_SPATIAL_FAULT = WM_USER + 9;          // mixing thread: the 3D DSP wParam faulted; lParam packs code, step, stage
constexpr UINT MSG_SPATIAL_ERROR = WM_USER + 11;          // the effect chain: 3D audio could not be prepared; its box comes now
constexpr UINT MSG_TRAY_CALLBACK = WM_USER + 10;         // the shell: lParam is the mouse message on the tray icon
constexpr UINT MSG_DOWNLOAD_FINISHED = WM_USER + 101;    // download worker: wParam job id, lParam non-zero = success
constexpr UINT MSG_UPDATE_CHECK_RESULT = WM_USER + 200;  // release check: lParam is a heap UpdateCheckReport, owned by the receiver
constexpr UINT MSG_INSTALL_UPDATE = WM_USER + 201;       // update download finished: install it
constexpr UINT MSG_YOUTUBE_PLAY_DOWNLOADED = WM_APP + 20; // YouTube worker: wParam is the serial of a play's ended download
constexpr UINT MSG_YTDLP_CHECK_DONE = WM_APP + 21;       // YouTube worker: lParam is a heap YtdlpCheck, the receiver's
constexpr UINT MSG_URL_SOURCE_READY = WM_APP + 22;       // address worker: lParam is a heap UrlSource, the receiver's
constexpr UINT MSG_YOUTUBE_DOWNLOAD_DONE = WM_APP + 23;  // YouTube worker: wParam is the serial of a user download that ended
constexpr UINT MSG_PODCAST_REQUEST_ENDED = WM_APP + 24;  // podcast worker, a request that outlives the dialog: lParam is a heap PodcastRequest, the receiver's
constexpr UINT MSG_PODCAST_IMPORT_TITLE = WM_APP + 25;   // OPML import worker: lParam is a heap ImportedTitle, the receiver's

// Posted to dialogs.
constexpr UINT MSG_PLAYLIST_FOLLOW = WM_USER + 4;        // to the playlist manager
constexpr UINT MSG_YOUTUBE_MORE_RESULTS = WM_USER + 6;   // to the YouTube dialog
constexpr UINT MSG_UPDATE_PROGRESS = WM_USER + 100;      // to the update progress dialog
constexpr UINT MSG_UPDATE_DOWNLOAD_DONE = WM_USER + 101;  // to the update progress dialog
constexpr UINT MSG_UPDATE_DOWNLOAD_FAILED = WM_USER + 102;
constexpr UINT MSG_COUNTRIES_LOADED = WM_APP + 11;       // to the radio dialog
constexpr UINT MSG_SHOW_EPISODE_DESCRIPTION = WM_APP + 12; // to the podcasts dialog

// Timers of the main window.
constexpr UINT_PTR TIMER_STATUS = 400;          // every 250 ms while a position moves: status bar refresh (app/status/status_timer.h)
constexpr UINT_PTR TIMER_PENDING_FILES = 401;   // one-shot: play files handed over by second instances
constexpr UINT_PTR TIMER_SCHEDULER = 402;       // every 60 s: due scheduled events
constexpr UINT_PTR TIMER_SCHEDULED_STOP = 403;  // one-shot: end of a scheduled event
constexpr UINT_PTR TIMER_HIDE_CURSOR = 410;     // one-shot: hide the cursor over fullscreen video
constexpr UINT_PTR TIMER_PERIODIC_SAVE = 420;   // every 60 s: the changed state to the disk
constexpr UINT_PTR TIMER_STREAM_STALL = 430;    // one-shot: an address's output stalled for the network time-out

constexpr UINT STATUS_TIMER_MS = 250;
constexpr UINT SCHEDULER_TIMER_MS = 60000;
constexpr UINT PENDING_FILES_DELAY_MS = 300;
constexpr UINT HIDE_CURSOR_DELAY_MS = 3000;
constexpr UINT PERIODIC_SAVE_MS = 60000;
